#include "common/dialogsink.h"
#include "common/testdb.h"
#include "common/typing.h"
#include "data/dm1.h"
#include "refbooks/form7.h"
#include "refbooks/form9.h"
#include "refbooks/gridbooks.h"
#include "ui/application.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
#include "ui/dblookupcombobox.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

using B = ui::DBNavigator::Button;

namespace {

using Dialogs = DialogSink;

void fillBooks(TestDb& tdb)
{
    tdb.execOther(QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (1, 'Минфин'), (2, 'Прокуратура');"
                                 "INSERT INTO Tip (Id, Tip) VALUES (1, 'Письмо'), (2, 'Приказ'), (5, 'Телеграмма');"
                                 "INSERT INTO Isp_in (Id, Isp) VALUES (1, 'Иванов И.И.'), (2, 'Петров П.П.');"
                                 "INSERT INTO Rez (Id, Rez) VALUES (1, 'Директор');"
                                 "INSERT INTO Rez2 (Id, Rez) VALUES (1, 'Зам. директора');"
                                 "INSERT INTO Client (Id, Name, Adres) VALUES (1, 'ООО Ромашка', 'Москва'), (4, 'АО Лютик', 'Тверь');"));
}

void fillCards(TestDb& tdb)
{
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Tip, Avtor, Isp) VALUES "
                                 "('1', 1, 2, 2), ('2', 2, 1, 1), ('3', 1, 2, 2), ('4', 5, 2, 2)"));
}

// Every stored value of the incoming register, to see that nothing in it was touched.
QString registerSnapshot(TestDb& tdb)
{
    QStringList rows;
    for (qint64 id = 1; id <= 4; ++id)
        rows << QString::number(tdb.scalarOther(QStringLiteral("SELECT Tip * 10000 + Avtor * 100 + Isp FROM Doc_in WHERE Id = %1").arg(id)));
    return rows.join(',');
}

QWidget* focused(QWidget* fallback)
{
    QWidget* w = QApplication::focusWidget();
    return w ? w : fallback;
}

// Types text key by key into whatever has the focus (a grid hands its first key to the cell
// editor it opens); Cyrillic letters too, which QTest::keyClicks cannot send.
void typeKeys(QWidget* fallback, const QString& text) { typeIntoFocus(fallback, text); }
void pressKey(QWidget* fallback, Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(focused(fallback), key, mods); }

void clickButton(RefBookWindow& w, B b)
{
    QToolButton* btn = w.navigator()->button(b);
    QVERIFY2(btn->isVisible() && btn->isEnabled(), qPrintable(ui::DBNavigator::defaultName(b)));
    QTest::mouseClick(btn, Qt::LeftButton);
}

void clickCell(ui::DBGrid* grid, qint64 row, int col)
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(row, col).center());
}

void showEditor(QWidget& w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

// A row with this name, by the grid's display rows; -1 when none.
qint64 rowOf(ui::DBGrid* grid, const QString& name)
{
    db::Table* t = qobject_cast<db::Table*>(grid->dataSet());
    const QVector<db::Row> rows = t->rowsAfter(nullptr, 1000);
    db::Field* f = grid->columnField(1);
    for (int i = 0; i < rows.size(); ++i)
        if (f->textOf(rows[i].value(f->column())) == name)
            return i;
    return -1;
}

std::unique_ptr<RefBookWindow> makeEditor(const QString& cls)
{
    if (cls == QLatin1String("TForm4")) return std::make_unique<TForm4>();
    if (cls == QLatin1String("TForm5")) return std::make_unique<TForm5>();
    if (cls == QLatin1String("TForm6")) return std::make_unique<TForm6>();
    if (cls == QLatin1String("TForm8")) return std::make_unique<TForm8>();
    if (cls == QLatin1String("TForm22")) return std::make_unique<TForm22>();
    if (cls == QLatin1String("TForm9")) return std::make_unique<TForm9>();
    if (cls == QLatin1String("TForm7")) return std::make_unique<TForm7>();
    return {};
}

// Centres of rectangles of odd and even widths differ by half a pixel, rounded either way.
// A card's drop-down over a reference book, as the incoming card has it.
void bindCardLookup(ui::DBLookupComboBox& box, TDM1& dm, const QString& field, db::DataSource* book, const QString& nameField)
{
    box.setDataSource(dm.DS1);
    box.setDataField(field);
    box.setListSource(book);
    box.setKeyField(QStringLiteral("Id"));
    box.setListField(nameField);
}

bool near(int a, int b) { return qAbs(a - b) <= 1; }
bool near(QPoint a, QPoint b) { return near(a.x(), b.x()) && near(a.y(), b.y()); }

QString accessibleName(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

} // namespace

class TstRefBooks : public QObject {
    Q_OBJECT
private slots:
    void init() { RefBookWindow::setLauncher(nullptr); }

    void editorsHaveTheirFrameButtonsAndCaptions_data();
    void editorsHaveTheirFrameButtonsAndCaptions();
    void editorIsCentredOverTheLauncher();

    void newTypeIsOfferedAtOnceByTheCardsDropDown();
    void renamingAnExecutorRenamesItOnEveryCard();
    void deletingAReferencedAuthorLeavesTheCards_data();
    void deletingAReferencedAuthorLeavesTheCards();

    void codes_data();
    void codes();
    void clientCodeComesFromTheTableWhenLeftEmpty();

    void closingWithAPendingRow_data();
    void closingWithAPendingRow();

    void constantsEditorShowsTheRowTheTableStandsOn();
};

void TstRefBooks::editorsHaveTheirFrameButtonsAndCaptions_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<QStringList>("titles");  // grid columns or box labels
    QTest::addColumn<QString>("source");
    QTest::addColumn<QSet<B>>("buttons");
    const QSet<B> five{B::Insert, B::Delete, B::Edit, B::Post, B::Cancel};
    const QSet<B> nine{B::First, B::Prior, B::Next, B::Last, B::Insert, B::Delete, B::Edit, B::Post, B::Cancel};
    QTest::newRow("authors") << "TForm4" << "Авторы" << QSize(280, 173) << false << QStringList{"Код", "Авторы документа"} << "T_a" << five;
    QTest::newRow("types") << "TForm5" << "Типы документов" << QSize(231, 168) << false << QStringList{"Код", "Тип документа"} << "T_tip" << five;
    QTest::newRow("executors") << "TForm6" << "Исполнители" << QSize(269, 168) << false << QStringList{"Код", "ФИО исполнителя"} << "T_isp" << five;
    QTest::newRow("resolution 1") << "TForm8" << "Авторы первой резолюции" << QSize(271, 159) << false
                                  << QStringList{"Код", "Автор резолюции"} << "T_rez" << five;
    QTest::newRow("resolution 2") << "TForm22" << "Авторы второй резолюции" << QSize(273, 160) << true
                                  << QStringList{"Код", "Автор резолюции"} << "T_rez1" << five;
    QTest::newRow("clients") << "TForm9" << "Клиентов" << QSize(335, 168) << false
                             << QStringList{"Код", "Название", "Адрес", "Руководитель", "Телефон №"} << "T_cl" << nine;
    QTest::newRow("constants") << "TForm7" << "Константы" << QSize(297, 171) << false
                               << QStringList{"Ведомство", "Место", "Название", "Руководитель", "Ответственный"} << "T_const" << five;
}

void TstRefBooks::editorsHaveTheirFrameButtonsAndCaptions()
{
    QFETCH(QString, cls);
    QFETCH(QString, caption);
    QFETCH(QSize, size);
    QFETCH(bool, resizable);
    QFETCH(QStringList, titles);
    QFETCH(QString, source);
    QFETCH(QSet<B>, buttons);
    TestDb tdb;
    fillBooks(tdb);
    TDM1 dm;
    auto w = makeEditor(cls);
    showEditor(*w);
    QCOMPARE(w->windowTitle(), caption);
    QCOMPARE(w->size(), size);
    QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(w->dataSet()->objectName(), source);

    for (int i = 0; i < ui::DBNavigator::ButtonCount; ++i) {
        QToolButton* b = w->navigator()->button(B(i));
        QCOMPARE(b->isVisible(), buttons.contains(B(i)));
        QVERIFY(b->toolTip().isEmpty());
        if (b->isVisible())
            QVERIFY(!accessibleName(b).isEmpty());
    }

    if (auto* g = qobject_cast<GridBookWindow*>(w.get())) {
        QCOMPARE(g->DBGrid1->columnCount(), 2);
        QCOMPARE((QStringList{g->DBGrid1->column(0).title, g->DBGrid1->column(1).title}), titles);
        QCOMPARE(g->DBGrid1->columnField(0)->fieldName(), QStringLiteral("Id"));
        // both columns fit the grid: nothing to scroll sideways
        QVERIFY(g->DBGrid1->header()->length() <= g->DBGrid1->viewport()->width());
        QVERIFY(!accessibleName(g->DBGrid1).isEmpty());
    } else {
        const auto edits = w->findChildren<ui::DBEdit*>();
        QCOMPARE(edits.size(), titles.size());
        for (ui::DBEdit* e : edits) {
            // announced by its label's caption, and bound to a field of the table
            QVERIFY(titles.contains(accessibleName(e)));
            QVERIFY2(e->field(), qPrintable(e->dataField()));
        }
        QStringList labels;
        for (QLabel* l : w->findChildren<QLabel*>()) {
            QVERIFY(l->buddy());
            labels << l->text();
        }
        QCOMPARE(labels.size(), titles.size());
    }

    const QRect navBefore = w->navigator()->geometry();
    w->resize(size + QSize(60, 40));
    if (resizable) {
        QCOMPARE(w->size(), size + QSize(60, 40));
        QCOMPARE(w->navigator()->geometry(), navBefore);
        QCOMPARE(static_cast<GridBookWindow*>(w.get())->DBGrid1->size(), QSize(257, 113));
    } else {
        QCOMPARE(w->size(), size);
        QCOMPARE(w->minimumSize(), w->maximumSize());
    }
}

void TstRefBooks::editorIsCentredOverTheLauncher()
{
    TestDb tdb;
    TDM1 dm;
    TForm5 types;
    TForm4 authors;
    QWidget launcher;
    launcher.setFixedSize(323, 164);
    launcher.move(200, 150);
    launcher.show();
    QVERIFY(QTest::qWaitForWindowExposed(&launcher));
    RefBookWindow::setLauncher(&launcher);

    types.show();
    QVERIFY(near(types.frameGeometry().center(), launcher.frameGeometry().center()));
    types.close();

    // at its place in the top left corner, a taller editor is kept on the screen rather than
    // pushed above its top edge
    launcher.move(0, 0);
    authors.show();
    QVERIFY(near(authors.frameGeometry().center().x(), launcher.frameGeometry().center().x()));
    QCOMPARE(authors.frameGeometry().top(), authors.screen()->availableGeometry().top());
    authors.close();

    RefBookWindow::setLauncher(nullptr);
    types.show();
    QVERIFY(near(types.frameGeometry().center(), types.screen()->availableGeometry().center()));
}

void TstRefBooks::newTypeIsOfferedAtOnceByTheCardsDropDown()
{
    TestDb tdb;
    fillBooks(tdb);
    fillCards(tdb);
    TDM1 dm;
    Dialogs dialogs;
    ui::DBLookupComboBox cardType;
    cardType.setDataSourceName(QStringLiteral("DS1"));
    cardType.setDataField(QStringLiteral("Tip"));
    cardType.setListSourceName(QStringLiteral("DS3"));
    cardType.setKeyField(QStringLiteral("Id"));
    cardType.setListField(QStringLiteral("Tip"));
    cardType.resolve(&dm);
    cardType.show();
    cardType.showPopup();  // the list is read once before the editor is used
    cardType.hidePopup();
    QCOMPARE(cardType.findText(QStringLiteral("Распоряжение")), -1);

    TForm5 form;
    bool driven = false;
    QTimer::singleShot(0, &form, [&] {
        showEditor(form);
        clickButton(form, B::Insert);
        form.DBGrid1->setFocus();
        pressKey(form.DBGrid1, Qt::Key_Right);  // the code is left to the table
        typeKeys(form.DBGrid1, QStringLiteral("Распоряжение"));
        clickButton(form, B::Post);
        driven = true;
        form.close();
    });
    ui::showModal(&form);
    QVERIFY(driven);
    QVERIFY(dialogs.errors.isEmpty());
    QVERIFY(!form.isVisible());

    cardType.showPopup();
    const int i = cardType.findText(QStringLiteral("Распоряжение"));
    cardType.hidePopup();
    QVERIFY(i >= 0);
    QCOMPARE(cardType.itemData(i).toInt(), 6);
    dm.T_in->first();
    QVERIFY(cardType.pick(6));
    QCOMPARE(cardType.text(), QStringLiteral("Распоряжение"));
    QCOMPARE(dm.T_inTip->asInteger(), 6);
}

void TstRefBooks::renamingAnExecutorRenamesItOnEveryCard()
{
    TestDb tdb;
    fillBooks(tdb);
    fillCards(tdb);
    TDM1 dm;
    Dialogs dialogs;
    ui::DBLookupComboBox cardExecutor;
    bindCardLookup(cardExecutor, dm, QStringLiteral("Isp"), dm.DS4, QStringLiteral("Isp"));
    const QString before = registerSnapshot(tdb);

    TForm6 form;
    showEditor(form);
    const qint64 row = rowOf(form.DBGrid1, QStringLiteral("Петров П.П."));
    QVERIFY(row >= 0);
    clickCell(form.DBGrid1, row, 1);
    typeKeys(form.DBGrid1, QStringLiteral("Петрова А.П."));
    pressKey(form.DBGrid1, Qt::Key_Return);
    clickButton(form, B::Post);
    QVERIFY(form.close());
    QVERIFY(dialogs.errors.isEmpty());

    QStringList shown;
    for (dm.T_in->first(); !dm.T_in->eof(); dm.T_in->next())
        shown << cardExecutor.text();
    QCOMPARE(shown, (QStringList{"Петрова А.П.", "Иванов И.И.", "Петрова А.П.", "Петрова А.П."}));
    QCOMPARE(registerSnapshot(tdb), before);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Isp_in")), 2);
}

void TstRefBooks::deletingAReferencedAuthorLeavesTheCards_data()
{
    QTest::addColumn<bool>("fromGrid");  // Ctrl+Delete in the grid, else the navigator's button
    QTest::addColumn<bool>("answer");
    QTest::newRow("grid, OK") << true << true;
    QTest::newRow("navigator, OK") << false << true;
    QTest::newRow("grid, Cancel") << true << false;
    QTest::newRow("navigator, Cancel") << false << false;
}

void TstRefBooks::deletingAReferencedAuthorLeavesTheCards()
{
    QFETCH(bool, fromGrid);
    QFETCH(bool, answer);
    TestDb tdb;
    fillBooks(tdb);
    fillCards(tdb);
    TDM1 dm;
    Dialogs dialogs;
    dialogs.answer = answer;
    ui::DBLookupComboBox cardAuthor;
    bindCardLookup(cardAuthor, dm, QStringLiteral("Avtor"), dm.DS2, QStringLiteral("Avtor"));
    const QString before = registerSnapshot(tdb);

    TForm4 form;
    showEditor(form);
    const qint64 row = rowOf(form.DBGrid1, QStringLiteral("Прокуратура"));
    clickCell(form.DBGrid1, row, 1);
    if (fromGrid)
        pressKey(form.DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
    else
        clickButton(form, B::Delete);
    QCOMPARE(dialogs.questions, QStringList{QStringLiteral("Delete record?")});
    QVERIFY(dialogs.errors.isEmpty());
    QVERIFY(form.close());

    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Avtor WHERE Id = 2")), answer ? 0 : 1);
    QCOMPARE(registerSnapshot(tdb), before);
    dm.T_in->first();  // card 1 is by author 2
    QCOMPARE(dm.T_inAvtor->asInteger(), 2);
    QCOMPARE(cardAuthor.text(), answer ? QString() : QStringLiteral("Прокуратура"));
    dm.T_in->next();
    QCOMPARE(cardAuthor.text(), QStringLiteral("Минфин"));
}

void TstRefBooks::codes_data()
{
    QTest::addColumn<QString>("code");    // typed into the code column; empty: left to the table
    QTest::addColumn<bool>("byMoving");   // posted by moving to another row, else by the navigator
    QTest::addColumn<int>("stored");      // the code the new type gets; 0: refused
    QTest::addColumn<QString>("message"); // what the refusal says
    QTest::newRow("empty code gets the next free one") << "" << false << 6 << "";
    QTest::newRow("empty code, saved by moving") << "" << true << 6 << "";
    QTest::newRow("typed code is kept") << "40" << false << 40 << "";
    QTest::newRow("typed code below the others") << "3" << true << 3 << "";
    QTest::newRow("code a card cannot hold") << "40000" << false << 0 << "outside the range";
    QTest::newRow("duplicate code") << "2" << false << 0 << "Key violation";
    QTest::newRow("duplicate code, moving") << "5" << true << 0 << "Key violation";
}

void TstRefBooks::codes()
{
    QFETCH(QString, code);
    QFETCH(bool, byMoving);
    QFETCH(int, stored);
    QFETCH(QString, message);
    TestDb tdb;
    fillBooks(tdb);
    TDM1 dm;
    Dialogs dialogs;
    const QString sameCode = QStringLiteral("SELECT count(*) FROM Tip WHERE Id = %1 AND Tip <> 'Акт'").arg(code.isEmpty() ? QStringLiteral("0") : code);
    const qint64 sameCodeBefore = tdb.scalarOther(sameCode);
    TForm5 form;
    showEditor(form);
    clickCell(form.DBGrid1, 2, 0);  // the last type, so the new row goes below it
    pressKey(form.DBGrid1, Qt::Key_Down);
    QCOMPARE(dm.T_tip->state(), db::DataSetState::Insert);
    if (!code.isEmpty())
        typeKeys(form.DBGrid1, code);
    pressKey(form.DBGrid1, code.isEmpty() ? Qt::Key_Right : Qt::Key_Tab);
    typeKeys(form.DBGrid1, QStringLiteral("Акт"));
    if (byMoving)
        pressKey(form.DBGrid1, Qt::Key_Up);
    else
        clickButton(form, B::Post);

    if (stored) {
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join('|')));
        QCOMPARE(dm.T_tip->state(), db::DataSetState::Browse);
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT Id FROM Tip WHERE Tip = 'Акт'")), stored);
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Tip")), 4);
        return;
    }
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY2(dialogs.errors.first().contains(message), qPrintable(dialogs.errors.first()));
    // refused: still the new row in editing, with what was typed, and the other row untouched
    QCOMPARE(dm.T_tip->state(), db::DataSetState::Insert);
    QCOMPARE(form.DBGrid1->currentRow(), 3);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Tip")), 3);
    QCOMPARE(tdb.scalarOther(sameCode), sameCodeBefore);
    QCOMPARE(dm.T_tip->fieldByName(QStringLiteral("Tip"))->asString(), QStringLiteral("Акт"));

    // corrected, it is saved
    clickCell(form.DBGrid1, 3, 0);
    typeKeys(form.DBGrid1, QStringLiteral("9"));
    pressKey(form.DBGrid1, Qt::Key_Return);
    clickButton(form, B::Post);
    QCOMPARE(dialogs.errors.size(), 1);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT Id FROM Tip WHERE Tip = 'Акт'")), 9);
}

void TstRefBooks::clientCodeComesFromTheTableWhenLeftEmpty()
{
    TestDb tdb;
    fillBooks(tdb);
    TDM1 dm;
    Dialogs dialogs;
    TForm9 form;
    showEditor(form);
    clickButton(form, B::Insert);
    QTest::mouseClick(form.findChild<ui::DBEdit*>(QStringLiteral("DBEdit2")), Qt::LeftButton);
    typeKeys(&form, QStringLiteral("ИП Сидоров"));
    clickButton(form, B::Post);
    QVERIFY(dialogs.errors.isEmpty());
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT Id FROM Client WHERE Name = 'ИП Сидоров'")), 5);
    // the box shows the code the table gave
    QCOMPARE(form.findChild<ui::DBEdit*>(QStringLiteral("DBEdit1"))->text(), QStringLiteral("5"));
}

void TstRefBooks::closingWithAPendingRow_data()
{
    QTest::addColumn<bool>("grid");      // the types grid, else the clients card
    QTest::addColumn<QString>("code");   // typed code
    QTest::addColumn<QString>("name");   // typed name; empty: the new row is left untouched
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("rows");       // rows of the table once closed (or refused)
    QTest::newRow("grid: changed row is saved") << true << "" << "Акт" << true << 4;
    QTest::newRow("grid: untouched new row is dropped") << true << "" << "" << true << 3;
    QTest::newRow("grid: refused save keeps it open") << true << "1" << "Акт" << false << 3;
    QTest::newRow("card: changed row is saved") << false << "7" << "ИП Сидоров" << true << 3;
    QTest::newRow("card: untouched new row is dropped") << false << "" << "" << true << 2;
    QTest::newRow("card: refused save keeps it open") << false << "4" << "ИП Сидоров" << false << 2;
}

void TstRefBooks::closingWithAPendingRow()
{
    QFETCH(bool, grid);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(bool, closes);
    QFETCH(int, rows);
    TestDb tdb;
    fillBooks(tdb);
    TDM1 dm;
    Dialogs dialogs;
    std::unique_ptr<RefBookWindow> form = grid ? std::unique_ptr<RefBookWindow>(new TForm5) : std::unique_ptr<RefBookWindow>(new TForm9);
    const QString table = grid ? QStringLiteral("Tip") : QStringLiteral("Client");
    showEditor(*form);
    clickButton(*form, B::Insert);
    if (grid) {
        auto* g = static_cast<GridBookWindow*>(form.get())->DBGrid1;
        g->setFocus();
        if (!code.isEmpty())
            typeKeys(g, code);
        if (!name.isEmpty()) {
            pressKey(g, code.isEmpty() ? Qt::Key_Right : Qt::Key_Tab);
            typeKeys(g, name);  // still in the cell's editor when the window is closed
        }
    } else {
        auto* idBox = form->findChild<ui::DBEdit*>(QStringLiteral("DBEdit1"));
        auto* nameBox = form->findChild<ui::DBEdit*>(QStringLiteral("DBEdit2"));
        if (!code.isEmpty()) {
            QTest::mouseClick(idBox, Qt::LeftButton);
            typeKeys(idBox, code);
        }
        if (!name.isEmpty()) {
            QTest::mouseClick(nameBox, Qt::LeftButton);
            typeKeys(nameBox, name);  // the box has not been left
        }
    }

    QCOMPARE(form->close(), closes);
    QCOMPARE(form->isVisible(), !closes);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM %1").arg(table)), rows);
    if (closes) {
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join('|')));
        QCOMPARE(form->dataSet()->state(), db::DataSetState::Browse);
        return;
    }
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY2(dialogs.errors.first().contains(QStringLiteral("Key violation")), qPrintable(dialogs.errors.first()));
    // nothing typed is lost: the row is still in editing with the name
    QCOMPARE(form->dataSet()->state(), db::DataSetState::Insert);
    QCOMPARE(form->dataSet()->fieldByName(grid ? QStringLiteral("Tip") : QStringLiteral("Name"))->asString(), name);
    // cancelled, the window closes
    clickButton(*form, B::Cancel);
    QVERIFY(form->close());
    QCOMPARE(dialogs.errors.size(), 1);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM %1").arg(table)), rows);
}

void TstRefBooks::constantsEditorShowsTheRowTheTableStandsOn()
{
    TestDb tdb;
    tdb.execOther(QStringLiteral("UPDATE Constant SET Vedom = 'Минздрав', Name = 'Больница 1';"
                                 "INSERT INTO Constant (Vedom, Name) VALUES ('Минобр', 'Школа 2'), ('Минкульт', 'Музей 3')"));
    TDM1 dm;
    Dialogs dialogs;
    TForm7 form;
    auto* vedom = form.findChild<ui::DBEdit*>(QStringLiteral("DBEdit1"));
    auto* name = form.findChild<ui::DBEdit*>(QStringLiteral("DBEdit3"));
    QCOMPARE(vedom->dataField(), QStringLiteral("Vedom"));

    // the first row at start
    showEditor(form);
    QCOMPARE(vedom->text(), QStringLiteral("Минздрав"));
    QVERIFY(form.close());

    // wherever the table was moved to
    dm.T_const->next();
    showEditor(form);
    QCOMPARE(name->text(), QStringLiteral("Школа 2"));

    // after a delete, the row that followed
    clickButton(form, B::Delete);
    QCOMPARE(dialogs.questions, QStringList{QStringLiteral("Delete record?")});
    QCOMPARE(name->text(), QStringLiteral("Музей 3"));

    // after an insert, the new row, also for the reports once the editor is closed
    clickButton(form, B::Insert);
    QTest::mouseClick(name, Qt::LeftButton);
    typeKeys(name, QStringLiteral("Архив 4"));
    QVERIFY(form.close());
    QVERIFY(dialogs.errors.isEmpty());
    QCOMPARE(dm.T_const->fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("Архив 4"));
    showEditor(form);
    QCOMPARE(name->text(), QStringLiteral("Архив 4"));
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Constant")), 3);
}

QTEST_MAIN(TstRefBooks)
#include "tst_refbooks.moc"
