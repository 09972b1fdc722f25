// The list of lines under a header: the current line moved by keys and clicks and kept in
// view, the columns widened by their header's edges, a column fitted to its text showing it
// whole in any font, only the lines shown asked of the model, and what assistive tools read.
#include "uitest.h"

#include "ui/linelist.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// rows x 3 columns, "r<row>c<column>"; counts what it was asked for
class Lines : public QAbstractTableModel {
public:
    explicit Lines(int rows) : m_rows(rows) {}
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        highest = qMax(highest, i.row());
        ++asked;
        return text ? text(i.row(), i.column()) : QStringLiteral("r%1c%2").arg(i.row()).arg(i.column());
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        static const QStringList names{QStringLiteral("Когда"), QStringLiteral("Кто"), QStringLiteral("Что")};
        return o == Qt::Horizontal && role == Qt::DisplayRole ? QVariant(names.value(s)) : QVariant();
    }
    void setRows(int rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    std::function<QString(int, int)> text;
    mutable int highest = -1;
    mutable int asked = 0;

private:
    int m_rows;
};

// a list of `rows` lines in a window of its own, on the screen
struct Window {
    QWidget window;
    Lines model;
    ui::LineList* list = new ui::LineList(&window);
    explicit Window(int rows, int height = 240) : model(rows)
    {
        auto* lay = new QVBoxLayout(&window);
        lay->addWidget(list);
        list->setModel(&model);
        list->setColumnWidth(0, 120);
        list->setColumnWidth(1, 80);
        window.resize(420, height);
        window.show();
        QApplication::setActiveWindow(&window);
        list->setFocus();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window was not shown");
    }
};

} // namespace

class TestLineList : public QObject {
    Q_OBJECT
private slots:
    void init() { uiHooks().clear(); }
    void keysMoveTheCurrentLineAndKeepItInView_data();
    void keysMoveTheCurrentLineAndKeepItInView();
    void aClickMakesALineCurrentTheWheelScrolls();
    void headerEdgesWidenColumns();
    void aFittedColumnShowsItsTextWhole_data();
    void aFittedColumnShowsItsTextWhole();
    void onlyTheLinesShownAreAskedFor();
    void aNewModelLeavesNoLineCurrent();
    void assistiveToolsReadATable();
};

void TestLineList::keysMoveTheCurrentLineAndKeepItInView_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");  // -2: a page on; -3: a page back from the end
    QTest::newRow("down") << 0 << int(Qt::Key_Down) << 1;
    QTest::newRow("up at the top") << 0 << int(Qt::Key_Up) << 0;
    QTest::newRow("down at the end") << 99 << int(Qt::Key_Down) << 99;
    QTest::newRow("end") << 0 << int(Qt::Key_End) << 99;
    QTest::newRow("home") << 60 << int(Qt::Key_Home) << 0;
    QTest::newRow("page down") << 0 << int(Qt::Key_PageDown) << -2;
    QTest::newRow("page up") << 99 << int(Qt::Key_PageUp) << -3;
}

void TestLineList::keysMoveTheCurrentLineAndKeepItInView()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    Window w(100);
    ui::LineList* l = w.list;
    const int page = l->visibleLineCount() - 1;
    QVERIFY(page > 2);
    if (to == -2)
        to = page;
    if (to == -3)
        to = 99 - page;
    l->setCurrentRow(from);
    QSignalSpy moved(l, &ui::LineList::currentRowChanged);
    QTest::keyClick(l, Qt::Key(key));
    QCOMPARE(l->currentRow(), to);
    QCOMPARE(moved.size(), from == to ? 0 : 1);
    // in view, wholly
    const QRect r = l->cellRect(to, 0);
    QVERIFY(!r.isEmpty());
    QVERIFY(l->linesRect().contains(r));
    QCOMPARE(r.height(), l->lineHeight());
}

void TestLineList::aClickMakesALineCurrentTheWheelScrolls()
{
    Window w(100);
    ui::LineList* l = w.list;
    l->setCurrentRow(0);
    QSignalSpy moved(l, &ui::LineList::currentRowChanged);
    QTest::mouseClick(l, Qt::LeftButton, {}, l->cellRect(3, 2).center());
    QCOMPARE(l->currentRow(), 3);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.first(), (QVariantList{3, 0}));
    // a click below the last line or on the header moves nothing
    QTest::mouseClick(l, Qt::LeftButton, {}, l->headerRect(1).center());
    QCOMPARE(l->currentRow(), 3);
    QVERIFY(l->verticalScrollBar()->isVisible());
    QWheelEvent down(l->cellRect(1, 1).center(), l->mapToGlobal(l->cellRect(1, 1).center()), {}, QPoint(0, -120), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(l, &down);
    QVERIFY(l->firstVisibleRow() > 0);
    QCOMPARE(l->verticalScrollBar()->value(), l->firstVisibleRow());
    QCOMPARE(l->cellText(l->rowAt(l->linesRect().top()), 0), QStringLiteral("r%1c0").arg(l->firstVisibleRow()));
    // lines that fit need no scroll bar
    Window few(3);
    QVERIFY(!few.list->verticalScrollBar()->isVisible());
    const int current = few.list->currentRow();
    QTest::mouseClick(few.list, Qt::LeftButton, {}, QPoint(few.list->width() / 2, few.list->linesRect().bottom() - 2));
    QCOMPARE(few.list->currentRow(), current);
}

void TestLineList::headerEdgesWidenColumns()
{
    Window w(5);
    ui::LineList* l = w.list;
    const int before = l->columnWidth(0), other = l->columnWidth(1);
    const QPoint edge(l->headerRect(0).right() + 1, l->headerRect(0).center().y());
    QTest::mousePress(l, Qt::LeftButton, {}, edge);
    QTest::mouseMove(l, edge + QPoint(40, 0));
    QTest::mouseRelease(l, Qt::LeftButton, {}, edge + QPoint(40, 0));
    QCOMPARE(l->columnWidth(0), before + 40);
    QCOMPARE(l->columnWidth(1), other);
    QCOMPARE(l->headerRect(1).left(), l->headerRect(0).right() + 1);
    // the last column takes what is left
    QCOMPARE(l->columnWidth(0) + l->columnWidth(1) + l->columnWidth(2), l->linesRect().width());
    // a press inside a header widens nothing
    const QPoint inside = l->headerRect(1).center();
    QTest::mousePress(l, Qt::LeftButton, {}, inside);
    QTest::mouseMove(l, inside + QPoint(30, 0));
    QTest::mouseRelease(l, Qt::LeftButton, {}, inside + QPoint(30, 0));
    QCOMPARE(l->columnWidth(1), other);
}

void TestLineList::aFittedColumnShowsItsTextWhole_data()
{
    QTest::addColumn<int>("points");
    QTest::newRow("small") << 7;
    QTest::newRow("usual") << 10;
    QTest::newRow("large") << 16;
}

void TestLineList::aFittedColumnShowsItsTextWhole()
{
    // as wide as the item views of the toolkit ask for the widest of the texts, on one line
    QFETCH(int, points);
    Window w(12);
    ui::LineList* l = w.list;
    QFont f = l->font();
    f.setPointSize(points);
    w.window.setFont(f);
    w.model.text = [](int row, int column) {
        // every digit in turn
        return column == 0 ? QStringLiteral("00.00.0000 00:00:00").replace(QLatin1Char('0'), QChar(u'0' + row % 10))
                           : QStringLiteral("a text longer than its column is cut, and stays on its line");
    };
    l->fitColumnTo(0, QStringLiteral("00.00.0000 00:00:00"));
    QTreeView oracle;
    oracle.setRootIsDecorated(false);
    oracle.setFont(f);
    oracle.setModel(&w.model);
    const auto needed = [&] { return static_cast<QAbstractItemView&>(oracle).sizeHintForColumn(0); };
    QVERIFY2(l->columnWidth(0) >= needed(), qPrintable(QStringLiteral("%1 < %2").arg(l->columnWidth(0)).arg(needed())));
    QVERIFY(l->columnWidth(0) < needed() + QFontMetrics(f).horizontalAdvance(QLatin1Char('0')) * 2);
    QVERIFY(l->lineHeight() < 2 * QFontMetrics(f).lineSpacing());
    QVERIFY(l->lineHeight() >= QFontMetrics(f).height());
    // also after the font changes again
    f.setPointSize(points + 6);
    w.window.setFont(f);
    oracle.setFont(f);
    QVERIFY(l->columnWidth(0) >= needed());
}

void TestLineList::onlyTheLinesShownAreAskedFor()
{
    Window w(100000);
    w.model.highest = -1;
    w.list->grab();
    QVERIFY(w.model.highest >= w.list->visibleLineCount() - 1);
    QVERIFY2(w.model.highest <= w.list->visibleLineCount() + 1, qPrintable(QString::number(w.model.highest)));
    w.list->setCurrentRow(50000);
    w.model.highest = -1;
    w.model.asked = 0;
    w.list->grab();
    QVERIFY(w.model.highest == 50000 || w.model.highest == 50001);  // and the line cut at the bottom
    QVERIFY(w.model.asked <= 3 * (w.list->visibleLineCount() + 1));
}

void TestLineList::aNewModelLeavesNoLineCurrent()
{
    Window w(50);
    w.list->setCurrentRow(40);
    QSignalSpy moved(w.list, &ui::LineList::currentRowChanged);
    w.model.setRows(10);
    QCOMPARE(w.list->currentRow(), -1);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(w.list->firstVisibleRow(), 0);
    QVERIFY(!w.list->verticalScrollBar()->isVisible());
    QCOMPARE(w.list->cellText(9, 2), QStringLiteral("r9c2"));
    QCOMPARE(w.list->cellText(10, 2), QString());
    QTest::keyClick(w.list, Qt::Key_Down);
    QCOMPARE(w.list->currentRow(), 0);
}

void TestLineList::assistiveToolsReadATable()
{
    Window w(30);
    ui::LineList* l = w.list;
    l->setAccessibleName(QStringLiteral("События"));
    l->setCurrentRow(2);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::Table);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("События"));
    QAccessibleTableInterface* t = a->tableInterface();
    QVERIFY(t);
    QCOMPARE(t->rowCount(), 30);
    QCOMPARE(t->columnCount(), 3);
    QCOMPARE(t->columnDescription(0), QStringLiteral("Когда"));
    QCOMPARE(a->childCount(), 31 * 3);
    QAccessibleInterface* head = a->child(2);
    QCOMPARE(head->role(), QAccessible::ColumnHeader);
    QCOMPARE(head->text(QAccessible::Name), QStringLiteral("Что"));
    for (auto [row, column] : {std::pair{0, 0}, {2, 1}, {29, 2}}) {
        QAccessibleInterface* cell = t->cellAt(row, column);
        QVERIFY(cell);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(cell->text(QAccessible::Name), l->cellText(row, column));
        QCOMPARE(a->indexOfChild(cell), (row + 1) * 3 + column);
        QCOMPARE(cell->tableCellInterface()->columnHeaderCells().value(0), a->child(column));
    }
    QCOMPARE(t->selectedRows(), QList<int>{2});
    QVERIFY(t->cellAt(2, 0)->state().selected);
    QVERIFY(t->cellAt(2, 0)->state().focused);
    QVERIFY(!t->cellAt(29, 0)->state().selected);
    QVERIFY(t->cellAt(29, 0)->state().invisible);  // scrolled out
    // a tool picks a line
    QVERIFY(t->selectRow(25));
    QCOMPARE(l->currentRow(), 25);
    QVERIFY(!t->cellAt(25, 1)->state().invisible);
    QCOMPARE(a->focusChild(), t->cellAt(25, 0));
    const QRect shown = t->cellAt(25, 1)->rect();
    QCOMPARE(a->childAt(shown.center().x(), shown.center().y()), t->cellAt(25, 1));
}

UI_TEST_MAIN(TestLineList)
#include "tst_linelist.moc"
