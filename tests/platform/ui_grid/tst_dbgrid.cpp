#include "uifixture.h"

#include "common/testdb.h"

#include "db/datasource.h"
#include "db/field.h"
#include "db/table.h"
#include "ui/dbgrid.h"
#include "ui/maskedit.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using db::DataSetState;

namespace {
const QString kDateMask = QStringLiteral("90\\.90\\.\\2\\000;1;_");
const QStringList kStatuses = {QStringLiteral("Контроль"), QStringLiteral("Исполнено")};
}

// A register of a few cards in a grid with the five columns of the register views.
struct GridFixture {
    TestDb tdb;
    QObject module;  // the data module the grid is bound to by name
    db::Table doc;
    db::DataSource source;
    ui::DBGrid grid;
    DialogCatcher dialogs;

    explicit GridFixture(int cards = 5, bool bulk = false)
    {
        if (bulk)
            tdb.execOther(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                         "INSERT INTO Doc_in (Regnom, Date, Kontrol) SELECT i, '2004-03-05', "
                                         "CASE WHEN i % 3 = 0 THEN 'Контроль' END FROM n")
                              .arg(cards));
        else
            for (int i = 1; i <= cards; ++i)
                tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Date, Kontrol) VALUES ('%1', '2004-03-0%1', %2)")
                                  .arg(i)
                                  .arg(i % 2 ? QStringLiteral("'Контроль'") : QStringLiteral("NULL")));
        doc.setObjectName(QStringLiteral("T_in"));
        doc.setDatabaseName(QStringLiteral("Doc"));
        doc.setTableName(QStringLiteral("Doc_in"));
        doc.open();
        for (const char* f : {"Date", "Date_isp", "Data_isp"})
            doc.fieldByName(QString::fromLatin1(f))->setEditMask(kDateMask);
        source.setObjectName(QStringLiteral("DS1"));
        source.setParent(&module);
        source.setDataSet(&doc);
        grid.addColumn(QStringLiteral("Date"), QStringLiteral("Дата документа"));
        grid.addColumn(QStringLiteral("Regnom"), QStringLiteral("Рег №"));
        grid.addColumn(QStringLiteral("Date_isp"), QStringLiteral("Дата исполнения"));
        grid.addColumn(QStringLiteral("Kontrol"), QStringLiteral("Контроль"), -1, kStatuses);
        grid.addColumn(QStringLiteral("Data_isp"), QStringLiteral("Исполнен"));
        grid.setDataSourceName(QStringLiteral("DS1"));
        ui::bindControls(&grid, &module);
        grid.resize(600, 300);
        grid.show();
        grid.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&grid));
        grid.setFocus();
    }
    QString regnom() const { return doc.fieldByName(QStringLiteral("Regnom"))->asString(); }
    QPoint cell(qint64 row, int column) { return grid.cellRect(row, column).center(); }
    void click(qint64 row, int column) { QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell(row, column)); }
    qint64 stored(const QString& where) { return tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE ") + where); }
};

class TestDBGrid : public QObject {
    Q_OBJECT
private slots:
    void showsRowsAndFollowsTheTable();
    void clickingARowMovesTheTable();
    void typingEditsAndLeavingTheRowPosts_data();
    void typingEditsAndLeavingTheRowPosts();
    void maskedDateRefusesHalfTypedDate();
    void pickListOffersItsValues();
    void downOnLastRowAppends();
    void recordInsertedElsewhereStandsAtTheCurrentRow();
    void ctrlDeleteAsks_data();
    void ctrlDeleteAsks();
    void eachKeyOfTheGrid_data();
    void eachKeyOfTheGrid();
    void doubleClickAfterTheRowBecameCurrent();
    void refusedMoveKeepsTheRowAndSendsNoDoubleClick();
    void drawHookSeesTheRowsOwnValues_data();
    void drawHookSeesTheRowsOwnValues();
    void scrollsALargeTableWithoutReadingIt();
    void searchJumpShowsTheRowsAroundBeforeCounting_data();
    void searchJumpShowsTheRowsAroundBeforeCounting();
    void numberColumnsTakeOnlyNumbers_data();
    void numberColumnsTakeOnlyNumbers();
    void readAsATableByAssistiveTools();
    void assistiveToolsReadAndSelectRowsOfALargeTable();
};

void TestDBGrid::showsRowsAndFollowsTheTable()
{
    GridFixture f;
    QCOMPARE(f.grid.rowCount(), 5);
    QCOMPARE(f.grid.currentRow(), 0);
    f.doc.next();
    f.doc.next();
    QCOMPARE(f.grid.currentRow(), 2);
    f.doc.last();
    QCOMPARE(f.grid.currentRow(), 4);
    // rows added by another program copy appear when the table is read again
    f.tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('6')"));
    f.doc.refresh();
    QCOMPARE(f.grid.rowCount(), 6);
    QCOMPARE(f.grid.currentRow(), 4);
    // columns take the fields' display widths
    QVERIFY(f.grid.columnWidth(1) >= 10 * f.grid.fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

void TestDBGrid::clickingARowMovesTheTable()
{
    GridFixture f;
    f.click(3, 1);
    QCOMPARE(f.regnom(), QStringLiteral("4"));
    QCOMPARE(f.grid.currentRow(), 3);
    QCOMPARE(f.grid.currentColumn(), 1);
    QTest::keyClick(&f.grid, Qt::Key_Up);
    QCOMPARE(f.regnom(), QStringLiteral("3"));
    QTest::keyClick(&f.grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.regnom(), QStringLiteral("5"));
    QVERIFY(f.dialogs.errors.isEmpty());
}

void TestDBGrid::typingEditsAndLeavingTheRowPosts_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Enter, then Down") << "enter-down" << true;
    QTest::newRow("Down from the editor") << "down" << true;
    QTest::newRow("click on another row") << "click" << true;
    QTest::newRow("Escape twice") << "escape" << false;
}

void TestDBGrid::typingEditsAndLeavingTheRowPosts()
{
    QFETCH(QString, how);
    QFETCH(bool, saved);
    GridFixture f;
    f.click(1, 1);
    QTest::keyClicks(&f.grid, "X7");
    QVERIFY(f.grid.isEditorOpen());
    QCOMPARE(f.doc.state(), DataSetState::Edit);
    if (how == "enter-down") {
        QTest::keyClick(f.grid.editor(), Qt::Key_Return);
        QVERIFY(!f.grid.isEditorOpen());
        QCOMPARE(f.doc.state(), DataSetState::Edit);  // written into the record, not yet saved
        QCOMPARE(f.regnom(), QStringLiteral("X7"));
        QCOMPARE(f.stored("Regnom = 'X7'"), 0);
        QTest::keyClick(&f.grid, Qt::Key_Down);
    } else if (how == "down")
        QTest::keyClick(f.grid.editor(), Qt::Key_Down);
    else if (how == "click")
        f.click(4, 0);
    else {
        QTest::keyClick(f.grid.editor(), Qt::Key_Escape);
        QTest::keyClick(&f.grid, Qt::Key_Escape);
    }
    QCOMPARE(f.doc.state(), DataSetState::Browse);
    QCOMPARE(f.stored("Regnom = 'X7'"), saved ? 1 : 0);
    QCOMPARE(f.stored("Regnom = '2'"), saved ? 0 : 1);
    QVERIFY(f.dialogs.errors.isEmpty());
}

void TestDBGrid::maskedDateRefusesHalfTypedDate()
{
    GridFixture f;
    f.click(0, 0);
    QTest::keyClicks(&f.grid, "12");
    auto* editor = qobject_cast<ui::MaskEdit*>(f.grid.editor());
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("12.__.20__"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(f.dialogs.errors, QStringList{QStringLiteral("Invalid input value.  Use escape key to abandon changes.")});
    QVERIFY(f.grid.isEditorOpen());
    QCOMPARE(f.doc.state(), DataSetState::Edit);

    // moving away is refused the same way and keeps the row
    QTest::keyClick(editor, Qt::Key_Down);
    QCOMPARE(f.dialogs.errors.size(), 2);
    QCOMPARE(f.grid.currentRow(), 0);
    QCOMPARE(f.regnom(), QStringLiteral("1"));

    // the refusal put the cursor on the first missing digit: completing the date is taken
    QTest::keyClicks(editor, "304");
    QTest::keyClick(editor, Qt::Key_Down);
    QCOMPARE(f.dialogs.errors.size(), 2);
    QCOMPARE(f.grid.currentRow(), 1);
    QCOMPARE(f.stored("Regnom = '1' AND Date = '2004-03-12'"), 1);
}

void TestDBGrid::pickListOffersItsValues()
{
    GridFixture f;
    f.click(1, 3);
    QTest::keyClick(&f.grid, Qt::Key_F2);
    auto* combo = qobject_cast<QComboBox*>(f.grid.editor());
    QVERIFY(combo);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    QCOMPARE(items, kStatuses);
    // pick the second value from the list with the keyboard
    QTest::keyClick(combo->lineEdit(), Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY(combo->view()->isVisible());
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QTRY_VERIFY(!combo->view()->isVisible());
    QCOMPARE(combo->currentText(), QStringLiteral("Исполнено"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Up);
    QCOMPARE(f.grid.currentRow(), 0);
    QCOMPARE(f.stored("Regnom = '2' AND Kontrol = 'Исполнено'"), 1);
}

void TestDBGrid::downOnLastRowAppends()
{
    GridFixture f;
    QTest::keyClick(&f.grid, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&f.grid, Qt::Key_Down);
    QCOMPARE(f.doc.state(), DataSetState::Insert);
    QCOMPARE(f.grid.rowCount(), 6);
    QCOMPARE(f.grid.currentRow(), 5);
    // Down on the untouched new record adds no second one; Up drops it
    QTest::keyClick(&f.grid, Qt::Key_Down);
    QCOMPARE(f.grid.rowCount(), 6);
    QTest::keyClick(&f.grid, Qt::Key_Up);
    QCOMPARE(f.doc.state(), DataSetState::Browse);
    QCOMPARE(f.grid.rowCount(), 5);
    QCOMPARE(f.regnom(), QStringLiteral("5"));
    QCOMPARE(f.stored("1"), 5);

    // typed into, it is saved when Down asks for the next new record
    QTest::keyClick(&f.grid, Qt::Key_Down);
    f.grid.setCurrentColumn(1);
    QTest::keyClicks(&f.grid, "N1");
    QTest::keyClick(f.grid.editor(), Qt::Key_Down);
    QCOMPARE(f.stored("Regnom = 'N1'"), 1);
    QCOMPARE(f.doc.state(), DataSetState::Insert);
    QCOMPARE(f.grid.rowCount(), 7);
    QCOMPARE(f.grid.currentRow(), 6);
    QVERIFY(f.dialogs.errors.isEmpty());
}

void TestDBGrid::recordInsertedElsewhereStandsAtTheCurrentRow()
{
    GridFixture f;
    f.click(2, 1);
    f.doc.insert();  // as a navigator does
    QCOMPARE(f.grid.rowCount(), 6);
    QCOMPARE(f.grid.currentRow(), 2);
    QStringList drawn;
    f.grid.setDrawColumnCellHook([&](QPainter*, const QRect&, int column, db::Field*, const QStyleOptionViewItem&, bool) {
        if (column == 1)
            drawn << f.regnom();
    });
    f.grid.grab();
    QCOMPARE(drawn, (QStringList{"1", "2", "", "3", "4", "5"}));
    f.doc.cancel();
    QCOMPARE(f.grid.rowCount(), 5);
    QCOMPARE(f.grid.currentRow(), 2);
    QCOMPARE(f.regnom(), QStringLiteral("3"));
}

void TestDBGrid::ctrlDeleteAsks_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("left");
    QTest::newRow("OK deletes") << true << 4;
    QTest::newRow("Cancel keeps") << false << 5;
}

void TestDBGrid::ctrlDeleteAsks()
{
    QFETCH(bool, answer);
    QFETCH(int, left);
    GridFixture f;
    f.dialogs.answer = answer;
    f.click(2, 1);
    QTest::keyClick(&f.grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(f.dialogs.questions, QStringList{QStringLiteral("Delete record?")});
    QCOMPARE(f.stored("1"), left);
    QCOMPARE(f.stored("Regnom = '3'"), answer ? 0 : 1);
    QCOMPARE(f.grid.rowCount(), left);
    QCOMPARE(f.regnom(), answer ? QStringLiteral("4") : QStringLiteral("3"));
}

// Every key the grid binds, pressed on the grid or in its open cell editor on the third of five
// cards, and what it leaves: where the cursor stands, the editor, the record's state and the
// rows. Keys the grid leaves alone in a place (Left in the editor, Alt+Up) are here too: they
// must reach the widget that owns them.
void TestDBGrid::eachKeyOfTheGrid_data()
{
    QTest::addColumn<bool>("inEditor");  // pressed in the cell editor opened with F2
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("editorOpen");
    QTest::addColumn<DataSetState>("state");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("regnom");  // of the current record
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;
    const auto B = DataSetState::Browse, E = DataSetState::Edit, I = DataSetState::Insert;
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    // clang-format off
    row("Up")                  << false << 2 << int(Qt::Key_Up) << none  << 1 << 1 << false << B << 5 << "2";
    row("Shift+Up moves too")  << false << 2 << int(Qt::Key_Up) << shift << 1 << 1 << false << B << 5 << "2";
    row("Alt+Up is not ours")  << false << 2 << int(Qt::Key_Up) << alt   << 2 << 1 << false << B << 5 << "3";
    row("Up in the editor")    << true  << 2 << int(Qt::Key_Up) << none  << 1 << 1 << false << B << 5 << "2";
    row("Down")                << false << 2 << int(Qt::Key_Down) << none << 3 << 1 << false << B << 5 << "4";
    row("Down on the last row appends") << false << 4 << int(Qt::Key_Down) << none << 5 << 1 << false << I << 6 << "";
    row("Down in the editor")  << true  << 2 << int(Qt::Key_Down) << none << 3 << 1 << false << B << 5 << "4";
    row("Page Down")           << false << 2 << int(Qt::Key_PageDown) << none << 4 << 1 << false << B << 5 << "5";
    row("Page Down in the editor") << true << 2 << int(Qt::Key_PageDown) << none << 4 << 1 << false << B << 5 << "5";
    row("Page Up")             << false << 2 << int(Qt::Key_PageUp) << none << 0 << 1 << false << B << 5 << "1";
    row("Page Up in the editor") << true << 2 << int(Qt::Key_PageUp) << none << 0 << 1 << false << B << 5 << "1";
    row("Home: first column")  << false << 2 << int(Qt::Key_Home) << none << 2 << 0 << false << B << 5 << "3";
    row("Home in the editor is the editor's") << true << 2 << int(Qt::Key_Home) << none << 2 << 1 << true << E << 5 << "3";
    row("Ctrl+Home: first row") << false << 2 << int(Qt::Key_Home) << ctrl << 0 << 1 << false << B << 5 << "1";
    row("Ctrl+Home in the editor") << true << 2 << int(Qt::Key_Home) << ctrl << 0 << 1 << false << B << 5 << "1";
    row("End: last column")    << false << 2 << int(Qt::Key_End) << none << 2 << 4 << false << B << 5 << "3";
    row("End in the editor is the editor's") << true << 2 << int(Qt::Key_End) << none << 2 << 1 << true << E << 5 << "3";
    row("Ctrl+End: last row")  << false << 2 << int(Qt::Key_End) << ctrl << 4 << 1 << false << B << 5 << "5";
    row("Ctrl+End in the editor") << true << 2 << int(Qt::Key_End) << ctrl << 4 << 1 << false << B << 5 << "5";
    row("Left")                << false << 2 << int(Qt::Key_Left) << none << 2 << 0 << false << B << 5 << "3";
    row("Left in the editor is the editor's") << true << 2 << int(Qt::Key_Left) << none << 2 << 1 << true << E << 5 << "3";
    row("Right")               << false << 2 << int(Qt::Key_Right) << none << 2 << 2 << false << B << 5 << "3";
    row("Right in the editor is the editor's") << true << 2 << int(Qt::Key_Right) << none << 2 << 1 << true << E << 5 << "3";
    row("Tab in the editor: next column") << true << 2 << int(Qt::Key_Tab) << none << 2 << 2 << false << E << 5 << "3";
    row("Shift+Tab in the editor: column before") << true << 2 << int(Qt::Key_Backtab) << shift << 2 << 0 << false << E << 5 << "3";
    row("Return opens the editor") << false << 2 << int(Qt::Key_Return) << none << 2 << 1 << true << E << 5 << "3";
    row("Return in the editor closes it") << true << 2 << int(Qt::Key_Return) << none << 2 << 1 << false << E << 5 << "3";
    row("Enter opens the editor") << false << 2 << int(Qt::Key_Enter) << none << 2 << 1 << true << E << 5 << "3";
    row("Enter in the editor closes it") << true << 2 << int(Qt::Key_Enter) << none << 2 << 1 << false << E << 5 << "3";
    row("F2 opens the editor") << false << 2 << int(Qt::Key_F2) << none << 2 << 1 << true << E << 5 << "3";
    row("F2 in the editor keeps it") << true << 2 << int(Qt::Key_F2) << none << 2 << 1 << true << E << 5 << "3";
    row("Escape in the browsed grid") << false << 2 << int(Qt::Key_Escape) << none << 2 << 1 << false << B << 5 << "3";
    row("Escape in the editor ends the editing") << true << 2 << int(Qt::Key_Escape) << none << 2 << 1 << false << B << 5 << "3";
    row("Ctrl+Delete deletes") << false << 2 << int(Qt::Key_Delete) << ctrl << 2 << 1 << false << B << 4 << "4";
    row("Ctrl+Delete in the editor deletes") << true << 2 << int(Qt::Key_Delete) << ctrl << 2 << 1 << false << B << 4 << "4";
    row("Delete alone deletes nothing") << false << 2 << int(Qt::Key_Delete) << none << 2 << 1 << false << B << 5 << "3";
    row("Insert: a new record here") << false << 2 << int(Qt::Key_Insert) << none << 2 << 1 << false << I << 6 << "";
    row("Shift+Insert inserts nothing") << false << 2 << int(Qt::Key_Insert) << shift << 2 << 1 << false << B << 5 << "3";
    row("Insert in the editor: the key goes on to the grid") << true << 2 << int(Qt::Key_Insert) << none << 2 << 1 << false << I << 6 << "";
    row("a character starts editing") << false << 2 << int(Qt::Key_X) << shift << 2 << 1 << true << E << 5 << "3";
    row("Ctrl with a character does not") << false << 2 << int(Qt::Key_X) << ctrl << 2 << 1 << false << B << 5 << "3";
    // clang-format on
}

void TestDBGrid::eachKeyOfTheGrid()
{
    QFETCH(bool, inEditor);
    QFETCH(int, startRow);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, editorOpen);
    QFETCH(DataSetState, state);
    QFETCH(int, rows);
    QFETCH(QString, regnom);
    GridFixture f;
    f.click(startRow, 1);
    QCOMPARE(f.grid.currentRow(), startRow);
    QWidget* target = &f.grid;
    if (inEditor) {
        QTest::keyClick(&f.grid, Qt::Key_F2);
        QVERIFY(f.grid.isEditorOpen());
        target = f.grid.editor();
    }
    const auto mods = Qt::KeyboardModifiers(modifiers);
    if (key == Qt::Key_X)
        QTest::keyClick(target, mods & Qt::ShiftModifier ? 'X' : 'x', mods);
    else
        QTest::keyClick(target, Qt::Key(key), mods);
    QCOMPARE(f.grid.currentRow(), row);
    QCOMPARE(f.grid.currentColumn(), column);
    QCOMPARE(f.grid.isEditorOpen(), editorOpen);
    QCOMPARE(f.doc.state(), state);
    QCOMPARE(f.grid.rowCount(), rows);
    QCOMPARE(f.regnom(), regnom);
    const bool deletes = rows < 5;
    QCOMPARE(f.dialogs.questions, deletes ? QStringList{QStringLiteral("Delete record?")} : QStringList{});
    QCOMPARE(f.stored("1"), deletes ? 4 : 5);
    if (editorOpen && key == Qt::Key_X)
        QCOMPARE(qobject_cast<QLineEdit*>(f.grid.editor())->text(), QStringLiteral("X"));
    QVERIFY(f.dialogs.errors.isEmpty());
}

void TestDBGrid::doubleClickAfterTheRowBecameCurrent()
{
    GridFixture f;
    QSignalSpy spy(&f.grid, &ui::DBGrid::doubleClicked);
    QString seen;
    connect(&f.grid, &ui::DBGrid::doubleClicked, &f.grid, [&] { seen = f.regnom(); });
    QTest::mouseDClick(f.grid.viewport(), Qt::LeftButton, {}, f.cell(3, 2));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(seen, QStringLiteral("4"));
}

void TestDBGrid::refusedMoveKeepsTheRowAndSendsNoDoubleClick()
{
    GridFixture f;
    f.click(0, 1);
    QTest::keyClicks(&f.grid, "Z");
    QTest::keyClick(f.grid.editor(), Qt::Key_Return);
    // another program copy changes the card meanwhile: the post must fail, not overwrite it
    f.tdb.execOther(QStringLiteral("UPDATE Doc_in SET Regnom = 'other' WHERE Regnom = '1'"));
    QSignalSpy spy(&f.grid, &ui::DBGrid::doubleClicked);
    QTest::mouseDClick(f.grid.viewport(), Qt::LeftButton, {}, f.cell(2, 1));
    QVERIFY(!f.dialogs.errors.isEmpty());
    QVERIFY(f.dialogs.errors.first().contains(QStringLiteral("changed by another user")));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(f.grid.currentRow(), 0);
    QCOMPARE(f.doc.state(), DataSetState::Edit);
    QCOMPARE(f.regnom(), QStringLiteral("Z"));
    QCOMPARE(f.stored("Regnom = 'other'"), 1);
}

void TestDBGrid::drawHookSeesTheRowsOwnValues_data()
{
    QTest::addColumn<bool>("focused");
    QTest::newRow("grid has the focus") << true;
    QTest::newRow("focus elsewhere") << false;
}

void TestDBGrid::drawHookSeesTheRowsOwnValues()
{
    QFETCH(bool, focused);
    GridFixture f;
    QLineEdit other(f.grid.window());
    f.click(2, 3);
    if (!focused) {
        other.show();
        other.setFocus();
        QTRY_VERIFY(other.hasFocus());
    }
    struct Seen {
        QString regnom, text;
        bool focusedCell;
    };
    QMap<QPair<int, int>, Seen> seen;
    const int rowHeight = f.grid.cellRect(1, 0).top() - f.grid.cellRect(0, 0).top();
    f.grid.setDrawColumnCellHook([&](QPainter*, const QRect& r, int column, db::Field* field, const QStyleOptionViewItem&, bool focusedCell) {
        seen[{r.top() / rowHeight, column}] = {f.regnom(), field->asString(), focusedCell};
    });
    f.grid.grab();
    QCOMPARE(seen.size(), 5 * 5);
    for (int row = 0; row < 5; ++row) {
        const Seen regnomCell = seen.value({row, 1});
        const Seen statusCell = seen.value({row, 3});
        QCOMPARE(regnomCell.regnom, QString::number(row + 1));  // the data set shows the drawn row
        QCOMPARE(statusCell.text, row % 2 ? QString() : QStringLiteral("Контроль"));
        for (int c = 0; c < 5; ++c) {
            const Seen s = seen.value({row, c});
            QCOMPARE(s.focusedCell, focused && row == 2 && c == 3);
        }
    }
    QCOMPARE(f.regnom(), QStringLiteral("3"));  // and the cursor did not move
}

void TestDBGrid::scrollsALargeTableWithoutReadingIt()
{
    const int cards = 50000;
    GridFixture f(cards, true);
    const int page = f.grid.visibleRowCount();
    QVERIFY(page > 3);
    QCOMPARE(f.grid.rowCount(), cards);
    f.grid.grab();

    // to the end and back: steps from a row the grid holds never count rows or skip by offset
    QTest::keyClick(&f.grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.regnom(), QString::number(cards));
    f.grid.grab();
    const qint64 jumps = f.grid.positionLookups();
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(&f.grid, Qt::Key_PageUp);
        f.grid.grab();
    }
    QCOMPARE(f.regnom(), QString::number(cards - 60 * page));
    QCOMPARE(f.grid.currentRow(), cards - 1 - 60 * page);
    QCOMPARE(f.grid.positionLookups(), jumps);
    QTest::keyClick(&f.grid, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(f.regnom(), QStringLiteral("1"));
    f.grid.grab();
    QVERIFY2(f.grid.rowsRead() < 3000, qPrintable(QString::number(f.grid.rowsRead())));

    // a scroll-bar jump reads around where it lands and shows the rows there
    QString drawn;
    f.grid.setDrawColumnCellHook([&](QPainter*, const QRect& r, int column, db::Field*, const QStyleOptionViewItem&, bool) {
        if (column == 1 && r.top() == 0)
            drawn = f.regnom();
    });
    f.grid.verticalScrollBar()->setValue(25000);
    f.grid.grab();
    QCOMPARE(drawn, QStringLiteral("25001"));
    QCOMPARE(f.regnom(), QStringLiteral("1"));  // the view moved, the current record did not

    // page by page: every row is read about once
    const qint64 before = f.grid.rowsRead();
    QTest::keyClick(&f.grid, Qt::Key_Home, Qt::ControlModifier);
    f.grid.grab();
    const qint64 lookupsBefore = f.grid.positionLookups();
    for (int i = 0; i < 100; ++i) {
        QTest::keyClick(&f.grid, Qt::Key_PageDown);
        f.grid.grab();
    }
    QCOMPARE(f.regnom(), QString::number(1 + 100 * page));
    const qint64 read = f.grid.rowsRead() - before;
    QCOMPARE(f.grid.positionLookups(), lookupsBefore);
    QVERIFY2(read <= 100 * page + 8 * page, qPrintable(QStringLiteral("%1 rows read for %2").arg(read).arg(100 * page)));

    // a walk over the table by the program itself is followed
    f.doc.last();
    QCOMPARE(f.grid.currentRow(), cards - 1);
}

void TestDBGrid::searchJumpShowsTheRowsAroundBeforeCounting_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("found");
    QTest::addColumn<bool>("counted");  // an end of the table in sight: the place is known at once
    QTest::newRow("middle") << "25" << "25" << false;
    QTest::newRow("between keys") << "29995" << "3" << false;
    QTest::newRow("first") << "" << "1" << true;
    QTest::newRow("near the end") << "997" << "997" << true;
    QTest::newRow("past every key") << "A" << "999" << true;
}

// A search far into a table larger than the count limit shows the found row among its
// neighbours without counting the rows before it; the scroll bar's place follows a moment
// later, and stepping on from the estimate shows the right rows all the way to either end.
void TestDBGrid::searchJumpShowsTheRowsAroundBeforeCounting()
{
    QFETCH(QString, typed);
    QFETCH(QString, found);
    QFETCH(bool, counted);
    const int cards = 3000;  // more than the rows a grid keeps around what it shows
    GridFixture f(cards, true);
    f.grid.setCountLimit(100);
    f.doc.setIndexName(QStringLiteral("reg"));
    QStringList keys;  // the register in number order: text order of the numbers
    for (int i = 1; i <= cards; ++i)
        keys << QString::number(i);
    keys.sort();
    const int page = f.grid.visibleRowCount();
    QVERIFY(page > 4);
    f.grid.grab();
    const qint64 lookups = f.grid.positionLookups();
    f.doc.findNearest(typed);
    f.grid.centerCurrentRow();
    f.grid.grab();
    QCOMPARE(f.regnom(), found);
    QCOMPARE(f.grid.positionLookups(), lookups);
    QCOMPARE(f.grid.positionsCounted(), counted);
    const qint64 at = keys.indexOf(found);
    const auto shown = [&](qint64 row) { return f.grid.cellDisplayText(row, 1); };
    qint64 cur = f.grid.currentRow();
    QCOMPARE(shown(cur), found);
    if (counted)
        QCOMPARE(cur, at);
    // the neighbours on screen, in order, and the found row in the middle where there is room
    for (qint64 r = f.grid.topRow(); r < qMin<qint64>(f.grid.topRow() + page, f.grid.rowCount()); ++r)
        QCOMPARE(shown(r), keys.value(int(at + r - cur)));
    if (at >= page && at < cards - page)
        QCOMPARE(cur - f.grid.topRow(), qint64((page - 1) / 2));

    // a moment later the place is counted: the rows stay where they are on screen
    const qint64 onScreen = cur - f.grid.topRow();
    QTRY_VERIFY(f.grid.positionsCounted());
    QCOMPARE(f.grid.currentRow(), at);
    QCOMPARE(f.grid.currentRow() - f.grid.topRow(), onScreen);
    QCOMPARE(f.grid.verticalScrollBar()->value(), int(f.grid.topRow()));

    // stepping on from an estimate, up to the first row and down to the last
    for (int key : {int(Qt::Key_PageUp), int(Qt::Key_PageDown)}) {
        f.doc.first();
        f.grid.grab();
        f.doc.findNearest(typed);
        f.grid.centerCurrentRow();
        f.grid.grab();
        if (found != keys.first())
            QCOMPARE(f.grid.positionsCounted(), counted);
        for (int i = 0; i < cards / page + 2; ++i) {
            QTest::keyClick(&f.grid, Qt::Key(key));
            f.grid.grab();
            cur = f.grid.currentRow();
            QCOMPARE(shown(cur), f.regnom());
            QCOMPARE(shown(f.grid.topRow()), keys.value(int(keys.indexOf(f.regnom()) - (cur - f.grid.topRow()))));
        }
        QCOMPARE(f.regnom(), key == Qt::Key_PageUp ? keys.first() : keys.last());
        QCOMPARE(f.grid.currentRow(), key == Qt::Key_PageUp ? 0 : cards - 1);
    }
    QCOMPARE(f.grid.rowCount(), cards);

    // a scroll-bar jump away from an estimate and back finds the found row where it really is
    f.doc.first();
    f.grid.grab();
    f.doc.findNearest(typed);
    f.grid.centerCurrentRow();
    f.grid.grab();
    f.grid.verticalScrollBar()->setValue(f.grid.verticalScrollBar()->maximum() / 2);
    f.grid.grab();
    QVERIFY(f.grid.positionsCounted());
    QCOMPARE(f.grid.currentRow(), at);
    QCOMPARE(f.regnom(), found);
    f.grid.verticalScrollBar()->setValue(int(qMax<qint64>(0, at - 2)));
    f.grid.grab();
    QCOMPARE(shown(at), found);
    QCOMPARE(shown(f.grid.topRow()), keys.value(int(f.grid.topRow())));

    // from an estimate, the first and the last row are the table's own: by the keys and by
    // the ends of the scroll bar
    enum By { Key, Bar, Program };
    for (const By by : {Key, Bar, Program})
        for (const bool toEnd : {false, true}) {
            f.doc.first();
            f.grid.grab();
            f.doc.findNearest(typed);
            f.grid.centerCurrentRow();
            f.grid.grab();
            if (by == Key)
                QTest::keyClick(&f.grid, toEnd ? Qt::Key_End : Qt::Key_Home, Qt::ControlModifier);
            else if (by == Bar)
                f.grid.verticalScrollBar()->setValue(toEnd ? f.grid.verticalScrollBar()->maximum() : 0);
            else if (toEnd)
                f.doc.last();
            else
                f.doc.first();
            f.grid.grab();
            const qint64 row = toEnd ? cards - 1 : 0;
            if (by != Bar) {
                QCOMPARE(f.regnom(), keys.value(int(row)));
                QCOMPARE(f.grid.currentRow(), row);
            }
            QVERIFY(f.grid.cellRect(row, 1).isValid());
            QCOMPARE(shown(row), keys.value(int(row)));
            QCOMPARE(shown(f.grid.topRow()), keys.value(int(f.grid.topRow())));
        }
}

void TestDBGrid::numberColumnsTakeOnlyNumbers_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("stored");  // SQL text of the stored value
    QTest::newRow("code: digits alone") << "Tip" << "4x-2.5" << "425" << "425";
    QTest::newRow("code: a letter first starts nothing") << "Tip" << "a7" << "7" << "7";
    QTest::newRow("text takes anything") << "Regnom" << "a-1" << "a-1" << "a-1";
}

void TestDBGrid::numberColumnsTakeOnlyNumbers()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    GridFixture f(2);
    const int col = f.grid.addColumn(field);
    f.grid.setCurrentColumn(col);
    QTest::keyClick(&f.grid, typed.at(0).toLatin1());
    if (!f.grid.isEditorOpen())
        QCOMPARE(f.doc.state(), DataSetState::Browse);  // refused before anything began
    for (QChar c : typed.mid(1))
        QTest::keyClick(f.grid.isEditorOpen() ? f.grid.editor() : static_cast<QWidget*>(&f.grid), c.toLatin1());
    QVERIFY(f.grid.isEditorOpen());
    QCOMPARE(f.grid.cellDisplayText(0, col), f.doc.fieldByName(field)->asString());
    QCOMPARE(qobject_cast<QLineEdit*>(f.grid.editor())->text(), shown);
    QTest::keyClick(f.grid.editor(), Qt::Key_Down);
    QCOMPARE(f.doc.state(), DataSetState::Browse);
    QCOMPARE(f.stored(QStringLiteral("%1 = '%2'").arg(field, stored)), 1);
    QVERIFY(f.dialogs.errors.isEmpty());
}

void TestDBGrid::readAsATableByAssistiveTools()
{
    // the grid speaks as a table view does: headers, cells with their texts, the current
    // record as the one selected row
    GridFixture f(3);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&f.grid);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::Table);
    QAccessibleTableInterface* t = a->tableInterface();
    QVERIFY(t);
    QCOMPARE(t->rowCount(), 3);
    QCOMPARE(t->columnCount(), 5);
    QCOMPARE(t->columnDescription(1), QStringLiteral("Рег №"));
    QCOMPARE(a->childCount(), 4 * 5);  // a row of headers, then the rows
    QCOMPARE(a->child(1)->role(), QAccessible::ColumnHeader);
    QCOMPARE(a->child(1)->text(QAccessible::Name), QStringLiteral("Рег №"));

    QAccessibleInterface* cell = t->cellAt(2, 1);
    QVERIFY(cell);
    QCOMPARE(cell->role(), QAccessible::Cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("3"));
    QCOMPARE(t->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("01.03.2004"));
    QCOMPARE(t->cellAt(1, 3)->text(QAccessible::Name), QString());
    QCOMPARE(t->cellAt(2, 3)->text(QAccessible::Name), QStringLiteral("Контроль"));
    QCOMPARE(a->indexOfChild(cell), 3 * 5 + 1);
    QCOMPARE(a->child(3 * 5 + 1), cell);
    QAccessibleTableCellInterface* ci = cell->tableCellInterface();
    QVERIFY(ci);
    QCOMPARE(ci->rowIndex(), 2);
    QCOMPARE(ci->columnIndex(), 1);
    QCOMPARE(ci->columnHeaderCells().value(0)->text(QAccessible::Name), QStringLiteral("Рег №"));
    QVERIFY(cell->rect().isValid());
    QCOMPARE(a->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);

    QCOMPARE(t->selectedRows(), QList<int>{0});
    QVERIFY(t->isRowSelected(0));
    QVERIFY(t->cellAt(0, 0)->state().selected);
    QVERIFY(!cell->state().selected);
    f.click(2, 1);
    QCOMPARE(t->selectedRows(), QList<int>{2});
    QVERIFY(cell->state().selected);
    QVERIFY(cell->state().focused);
    QCOMPARE(a->focusChild(), cell);
    QCOMPARE(t->selectedCellCount(), 5);

    // what is typed into the current row is what the tool reads there
    QTest::keyClick(&f.grid, Qt::Key_F2);
    QVERIFY(f.grid.isEditorOpen());
    typeText(f.grid.editor(), QStringLiteral("77"));
    QTest::keyClick(f.grid.editor(), Qt::Key_Return);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("77"));
}

void TestDBGrid::assistiveToolsReadAndSelectRowsOfALargeTable()
{
    GridFixture f(20000, true);
    QAccessibleTableInterface* t = QAccessible::queryAccessibleInterface(&f.grid)->tableInterface();
    QCOMPARE(t->rowCount(), 20000);
    QCOMPARE(t->cellAt(15000, 1)->text(QAccessible::Name), QStringLiteral("15001"));
    QCOMPARE(t->cellAt(2, 1)->text(QAccessible::Name), QStringLiteral("3"));
    QVERIFY(t->selectRow(12345));
    QCOMPARE(f.regnom(), QStringLiteral("12346"));
    QCOMPARE(t->selectedRows(), QList<int>{12345});
    QVERIFY(t->cellAt(12345, 0)->state().selected);
    QVERIFY(!t->unselectRow(12345));  // there is always a current record
    QVERIFY(f.dialogs.errors.isEmpty());
}

QTEST_MAIN(TestDBGrid)
#include "tst_dbgrid.moc"
