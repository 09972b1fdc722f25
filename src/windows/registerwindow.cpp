#include "registerwindow.h"

#include "db/field.h"
#include "db/table.h"
#include "ui/application.h"

#include <QDate>
#include <QDateEdit>

RegisterWindow::RegisterWindow(QWidget* parent)
    : ui::DocumentWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                     | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setNavigatorHints(cardNavigatorHints());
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
