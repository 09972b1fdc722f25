#include "registerwindow.h"

#include "db/dberror.h"
#include "db/field.h"
#include "db/table.h"
#include "ui/application.h"

#include "db/datasource.h"
#include "ui/dbnavigator.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Whether the control with the focus takes typed text (Insert is then no command).
bool focusInText()
{
    QWidget* w = QApplication::focusWidget();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return !e->isReadOnly();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        return !e->isReadOnly();
    if (auto* e = qobject_cast<QTextEdit*>(w))
        return !e->isReadOnly();
    return qobject_cast<QAbstractSpinBox*>(w) != nullptr;
}

} // namespace

RegisterWindow::RegisterWindow(QWidget* parent)
    : ui::DocumentWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                     | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setNavigatorHints(cardNavigatorHints());
    setNavigatorKeyTexts(cardNavigatorKeyTexts());
}

const QStringList& RegisterWindow::cardNavigatorKeyTexts()
{
    static const QStringList texts = {QString(), QString(), QString(), QString(), QStringLiteral("Ctrl+N или Insert"), QString(), QString(),
                                      QStringLiteral("Ctrl+S или Ctrl+Enter"), QStringLiteral("Escape дважды"), QString()};
    return texts;
}

void RegisterWindow::addCardCommands(QMenu* menu)
{
    menu->addSeparator();
    const auto add = [&](const char* name, const QString& text, const QList<QKeySequence>& keys, void (RegisterWindow::*command)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcuts(keys);
        handle(a, &QAction::triggered, command);
        return a;
    };
    add("NewCard", QStringLiteral("Новая карточка"), {QKeySequence(Qt::CTRL | Qt::Key_N)}, &RegisterWindow::newCard);
    // Insert too, where it types nothing
    auto* insert = new QAction(this);
    insert->setObjectName(QStringLiteral("NewCardInsert"));
    insert->setShortcut(QKeySequence(Qt::Key_Insert));
    addAction(insert);
    handle(insert, &QAction::triggered, &RegisterWindow::insertKey);
    add("SaveCard", QStringLiteral("Записать карточку"),
        {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
        &RegisterWindow::saveCard);
    // two Escapes are watched by the window itself: the first may restore a box's text
    add("CancelCard", QStringLiteral("Отменить изменения\tEsc, Esc"), {}, &RegisterWindow::cancelCard);
    add("PrintCard", QStringLiteral("Печать карточки"), {QKeySequence(Qt::CTRL | Qt::Key_P)}, &RegisterWindow::printCard);
}

void RegisterWindow::addSearchCommand(QMenu* menu)
{
    menu->addSeparator();
    QAction* a = menu->addAction(QStringLiteral("Поиск документов..."));
    a->setObjectName(QStringLiteral("SearchDocuments"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    handle(a, &QAction::triggered, &RegisterWindow::showSearch);
}

void RegisterWindow::showSearch() { ui::showModeless(m_links.search); }

void RegisterWindow::bringForwardOn(db::Table* table, qint64 id, QWidget* view)
{
    table->checkBrowseMode();
    if (!table->locate(QStringLiteral("Id"), id))
        throw db::DbError(QStringLiteral("Карточки больше нет: её удалили или перенесли после поиска"));
    showView(view);
    ui::showModeless(this);
}

void RegisterWindow::insertKey()
{
    if (!focusInText())
        newCard();
}

void RegisterWindow::saveCard()
{
    if (ui::DBNavigator* nav = viewNavigator(); nav && nav->dataSource() && nav->dataSource()->dataSet()
        && nav->dataSource()->dataSet()->editing())
        nav->btnClick(ui::DBNavigator::Post);
}

void RegisterWindow::cancelCard()
{
    if (ui::DBNavigator* nav = viewNavigator(); nav && nav->dataSource() && nav->dataSource()->dataSet()
        && nav->dataSource()->dataSet()->editing())
        nav->btnClick(ui::DBNavigator::Cancel);
}

void RegisterWindow::newCard()
{
    if (ui::DBNavigator* nav = viewNavigator())
        nav->btnClick(ui::DBNavigator::Insert);
}

void RegisterWindow::takeKeyboardFocus(const QList<QWidget*>& buttons)
{
    for (QWidget* b : buttons)
        b->setFocusPolicy(Qt::TabFocus);
}

const QStringList& RegisterWindow::cardNavigatorHints()
{
    static const QStringList hints = {QStringLiteral("Первая"),        QStringLiteral("Предыдущая"), QStringLiteral("Следующая"),
                                      QStringLiteral("Последняя"),     QStringLiteral("Новая"),      QStringLiteral("Удалить"),
                                      QStringLiteral("Редактировать"), QStringLiteral("Записать"),   QStringLiteral("Отменить"),
                                      QStringLiteral("Восстановить")};
    return hints;
}

void RegisterWindow::setOuterSize(const QSize& outer) { resize(outer - usualFrame()); }

void RegisterWindow::setProgramDateFormat() { db::setShortDateFormat(QStringLiteral("dd.MM.yyyy")); }

void RegisterWindow::setupDatePicker(QDateEdit* picker)
{
    picker->setDate(QDate::currentDate());
    picker->setAccessibleName(QStringLiteral("Дата"));
    // a picker that would run past the tool bar's right edge moves left until it fits
    if (QWidget* bar = picker->parentWidget()) {
        const int over = picker->geometry().right() + 1 - bar->width();
        if (over > 0)
            picker->move(qMax(0, picker->x() - over), picker->y());
    }
}

void RegisterWindow::showHelp() { ui::showModeless(m_links.help); }
void RegisterWindow::showAbout() { ui::showModeless(m_links.about); }

void RegisterWindow::showEditor(QWidget* editor)
{
    if (editor)
        ui::showModal(editor);
}

void RegisterWindow::orderForSearch(db::Table* table, const QString& index)
{
    table->checkBrowseMode();
    table->setIndexName(index);
}

void RegisterWindow::searchBy(db::Table* table, const QString& index, const QString& text)
{
    table->checkBrowseMode();
    if (table->indexName().isEmpty())
        table->setIndexName(index);
    table->findNearest(text);
}

void RegisterWindow::saveForPrint(db::Table* table)
{
    if (!table->editing())
        return;
    table->updateRecord();
    // an untouched card prints as it is, and a new one is not stored empty
    if (table->modified())
        table->post();
}
