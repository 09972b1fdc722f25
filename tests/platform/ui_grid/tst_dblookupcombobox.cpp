#include "uifixture.h"

#include "common/testdb.h"

#include "db/datasource.h"
#include "db/field.h"
#include "db/table.h"
#include "ui/dblookupcombobox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QToolTip>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using db::DataSetState;

namespace {
// The authors list in its key order: two names begin with "Ив", one is written in lower case.
const QList<QPair<int, QString>> kAuthors = {
    {1, QStringLiteral("Иванов")}, {2, QStringLiteral("Петров")}, {3, QStringLiteral("Сидоров")},
    {5, QStringLiteral("Пушкин")}, {7, QStringLiteral("иволгин")},
};
}

// A register whose cards refer to authors by code, and one lookup box over the authors.
struct LookupFixture {
    TestDb tdb;
    QObject module;  // the data module the box is bound to by name
    db::Table doc, authors;
    db::DataSource docSource, authorSource;
    ui::DBLookupComboBox box;
    DialogCatcher dialogs;
    qint64 now = 100000;

    explicit LookupFixture(const QList<QVariant>& codes)
    {
        for (const auto& a : kAuthors)
            tdb.execOther(QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (%1, '%2')").arg(a.first).arg(a.second));
        int n = 0;
        for (const QVariant& c : codes)
            tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Avtor) VALUES ('%1', %2)")
                              .arg(++n)
                              .arg(c.isNull() ? QStringLiteral("NULL") : c.toString()));
        open(doc, "Doc_in", docSource);
        open(authors, "Avtor", authorSource);
        box.setClock([this] { return now; });
        docSource.setObjectName(QStringLiteral("DS1"));
        docSource.setParent(&module);
        authorSource.setObjectName(QStringLiteral("DS2"));
        authorSource.setParent(&module);
        box.setListSourceName(QStringLiteral("DS2"));
        box.setKeyField(QStringLiteral("Id"));
        box.setListField(QStringLiteral("Avtor"));
        box.setDataSourceName(QStringLiteral("DS1"));
        box.setDataField(QStringLiteral("Avtor"));
        ui::bindControls(&box, &module);
    }
    static void open(db::Table& t, const char* name, db::DataSource& s)
    {
        t.setObjectName(QString::fromLatin1(name));
        t.setDatabaseName(QStringLiteral("Doc"));
        t.setTableName(QString::fromLatin1(name));
        t.open();
        s.setDataSet(&t);
    }
    int listId() const { return authors.fieldByName(QStringLiteral("Id"))->asInteger(); }
    QVariant docCode() const { return doc.fieldByName(QStringLiteral("Avtor"))->value(); }
    void showBox()
    {
        box.resize(200, box.sizeHint().height());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setFocus();
    }
};

class TestDBLookupComboBox : public QObject {
    Q_OBJECT
private slots:
    void positionsListOnEveryRecordMove_data();
    void positionsListOnEveryRecordMove();
    void newRecordShowsNothingAndCancelReturns();
    void pickWithMouseSetsFieldAndMovesList();
    void keyboardStepsThroughTheList();
    void incrementalSearch_data();
    void incrementalSearch();
    void readOnlyPositionsButNeverChangesTheRecord();
    void listOnlyBoxHoldsPickedName();
    void renamedEntryIsShownAtOnce();
    void dropsDownAFewRowsWithAScrollBar_data();
    void dropsDownAFewRowsWithAScrollBar();
    void longNamesAreCutAtTheEndWithTheFullNameInTheirHint();
    void announcesTheNameOfTheCurrentCard();
    void assistiveToolsWalkAndPickTheEntries_data();
    void assistiveToolsWalkAndPickTheEntries();
};

void TestDBLookupComboBox::positionsListOnEveryRecordMove_data()
{
    QTest::addColumn<QVariant>("firstCode");
    QTest::addColumn<QVariant>("secondCode");
    QTest::addColumn<int>("expectedListId");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedScrolls");

    // the list is moved to Id 2 by hand before the register moves to its second card
    QTest::newRow("known code") << QVariant(1) << QVariant(3) << 3 << QStringLiteral("Сидоров") << 1;
    QTest::newRow("empty code moves nothing") << QVariant(1) << QVariant() << 2 << QString() << 0;
    QTest::newRow("unknown code moves nothing") << QVariant(1) << QVariant(99) << 2 << QString() << 0;
    QTest::newRow("same code is not looked up again") << QVariant(5) << QVariant(5) << 2 << QStringLiteral("Пушкин") << 0;
}

void TestDBLookupComboBox::positionsListOnEveryRecordMove()
{
    QFETCH(QVariant, firstCode);
    QFETCH(QVariant, secondCode);
    QFETCH(int, expectedListId);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedScrolls);

    // the box is never shown: positioning follows the record, not the painting
    LookupFixture f({firstCode, secondCode});
    QVERIFY(!f.box.isVisible());
    QCOMPARE(f.listId(), firstCode.toInt());
    QVERIFY(f.authors.locate(QStringLiteral("Id"), 2));
    ScrollCounter counter(&f.authorSource);

    f.doc.next();
    QCOMPARE(f.listId(), expectedListId);
    QCOMPARE(f.box.text(), expectedText);
    QCOMPARE(counter.scrolls, expectedScrolls);
    QVERIFY(f.dialogs.errors.isEmpty());
}

void TestDBLookupComboBox::newRecordShowsNothingAndCancelReturns()
{
    LookupFixture f({3, 1});
    f.doc.next();
    QCOMPARE(f.listId(), 1);
    f.doc.insert();
    QCOMPARE(f.box.text(), QString());
    QCOMPARE(f.listId(), 1);  // the list stays on the card that was current before
    QVERIFY(f.authors.locate(QStringLiteral("Id"), 5));
    f.doc.cancel();
    QCOMPARE(f.box.text(), QStringLiteral("Иванов"));
    QCOMPARE(f.listId(), 1);

    // a card posted with another code moves the list to it
    f.doc.edit();
    f.doc.fieldByName(QStringLiteral("Avtor"))->setValue(7);
    f.doc.post();
    QCOMPARE(f.listId(), 7);
    QCOMPARE(f.box.text(), QStringLiteral("иволгин"));
}

void TestDBLookupComboBox::pickWithMouseSetsFieldAndMovesList()
{
    LookupFixture f({1});
    f.box.setDropDownRows(8);
    f.showBox();
    QTest::keyClick(&f.box, Qt::Key_F4);  // a popup opened by a click ignores a release that follows at once
    QAbstractItemView* view = f.box.view();
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(f.box.count(), kAuthors.size());
    QCOMPARE(f.box.maxVisibleItems(), 8);
    QCOMPARE(f.box.itemText(0), QStringLiteral("Иванов"));  // the list's own order
    QCOMPARE(f.box.currentIndex(), 0);                        // on the held code

    const QModelIndex sidorov = view->model()->index(2, 0);
    const QPoint at = view->visualRect(sidorov).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(!view->isVisible());

    QCOMPARE(f.doc.state(), DataSetState::Edit);
    QCOMPARE(f.docCode(), QVariant(3));
    QCOMPARE(f.listId(), 3);
    QCOMPARE(f.box.text(), QStringLiteral("Сидоров"));
    f.doc.post();
    QCOMPARE(f.tdb.scalarOther(QStringLiteral("SELECT Avtor FROM Doc_in")), 3);
}

void TestDBLookupComboBox::keyboardStepsThroughTheList()
{
    LookupFixture f({2});
    f.showBox();
    QTest::keyClick(&f.box, Qt::Key_Down);
    QCOMPARE(f.docCode(), QVariant(3));
    QCOMPARE(f.listId(), 3);
    QTest::keyClick(&f.box, Qt::Key_Up);
    QTest::keyClick(&f.box, Qt::Key_Up);
    QTest::keyClick(&f.box, Qt::Key_Up);  // stays on the first entry
    QCOMPARE(f.docCode(), QVariant(1));
    QCOMPARE(f.box.text(), QStringLiteral("Иванов"));
    QCOMPARE(f.doc.state(), DataSetState::Edit);
}

void TestDBLookupComboBox::incrementalSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("pausesMs");  // before each letter but the first
    QTest::addColumn<QString>("expected");

    QTest::newRow("one letter") << QStringLiteral("п") << QList<int>{} << QStringLiteral("Петров");
    QTest::newRow("letters add up") << QStringLiteral("пу") << QList<int>{500} << QStringLiteral("Пушкин");
    QTest::newRow("any case, first in list order") << QStringLiteral("ИВ") << QList<int>{10} << QStringLiteral("Иванов");
    QTest::newRow("lower-case entry found by capitals") << QStringLiteral("ИВО") << QList<int>{10, 1999} << QStringLiteral("иволгин");
    QTest::newRow("pause starts a new search") << QStringLiteral("пс") << QList<int>{2000} << QStringLiteral("Сидоров");
    QTest::newRow("no match keeps the pick") << QStringLiteral("пж") << QList<int>{10} << QStringLiteral("Петров");
}

void TestDBLookupComboBox::incrementalSearch()
{
    QFETCH(QString, typed);
    QFETCH(QList<int>, pausesMs);
    QFETCH(QString, expected);

    LookupFixture f({1});
    f.showBox();
    for (int i = 0; i < typed.size(); ++i) {
        if (i > 0)
            f.now += pausesMs.value(i - 1);
        typeText(&f.box, typed.mid(i, 1));
    }
    QCOMPARE(f.box.text(), expected);
    QCOMPARE(f.authors.fieldByName(QStringLiteral("Avtor"))->asString(), expected);
    QCOMPARE(f.doc.state(), DataSetState::Edit);
}

void TestDBLookupComboBox::readOnlyPositionsButNeverChangesTheRecord()
{
    LookupFixture f({1, 5});
    f.box.setReadOnly(true);
    f.showBox();
    QTest::keyClick(&f.box, Qt::Key_Down);
    typeText(&f.box, QStringLiteral("с"));
    QTest::mouseClick(&f.box, Qt::LeftButton);
    QVERIFY(!f.box.view()->isVisible());
    QCOMPARE(f.doc.state(), DataSetState::Browse);
    QCOMPARE(f.docCode(), QVariant(1));
    f.doc.next();
    QCOMPARE(f.listId(), 5);
    QCOMPARE(f.box.text(), QStringLiteral("Пушкин"));
}

void TestDBLookupComboBox::listOnlyBoxHoldsPickedName()
{
    TestDb tdb;
    for (const char* n : {"Орлова", "Белов", "Орлова", "Ахматова"})
        tdb.execOther(QStringLiteral("INSERT INTO Isp_in (Isp) VALUES ('%1')").arg(QString::fromUtf8(n)));
    db::Table isp;
    db::DataSource src;
    LookupFixture::open(isp, "Isp_in", src);
    isp.last();
    DialogCatcher dialogs;
    ui::DBLookupComboBox box;
    qint64 now = 0;
    box.setClock([&now] { return now; });
    box.setListSource(&src);
    box.setKeyField(QStringLiteral("Isp"));
    box.setListField(QStringLiteral("Isp"));
    QCOMPARE(box.text(), QString());
    QCOMPARE(isp.fieldByName(QStringLiteral("Isp"))->asString(), QStringLiteral("Ахматова"));  // nothing moved

    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy picked(&box, &ui::DBLookupComboBox::picked);
    typeText(&box, QStringLiteral("о"));
    QCOMPARE(box.text(), QStringLiteral("Орлова"));
    QCOMPARE(box.keyValue().toString(), QStringLiteral("Орлова"));
    QCOMPARE(picked.count(), 1);
    // the first row with that name is the list's current row
    QCOMPARE(isp.fieldByName(QStringLiteral("Id"))->asInteger(), 1);
    QVERIFY(dialogs.errors.isEmpty());
}

void TestDBLookupComboBox::renamedEntryIsShownAtOnce()
{
    LookupFixture f({2});
    QCOMPARE(f.box.text(), QStringLiteral("Петров"));
    // the list is renamed on another row's editor: the name is read again, the list not moved
    f.authors.first();
    QVERIFY(f.authors.locate(QStringLiteral("Id"), 2));
    f.authors.edit();
    f.authors.fieldByName(QStringLiteral("Avtor"))->setAsString(QStringLiteral("Петрова"));
    f.authors.post();
    QCOMPARE(f.box.text(), QStringLiteral("Петрова"));
    QCOMPARE(f.doc.state(), DataSetState::Browse);
}

void TestDBLookupComboBox::dropsDownAFewRowsWithAScrollBar_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("walkedFirst");  // a screen reader walked the entries before the list first dropped down
    QTest::newRow("seven") << 7 << false;
    QTest::newRow("eight") << 8 << false;
    QTest::newRow("seven, walked by a screen reader first") << 7 << true;
}

void TestDBLookupComboBox::dropsDownAFewRowsWithAScrollBar()
{
    QFETCH(int, rows);
    QFETCH(bool, walkedFirst);
    LookupFixture f({12});
    for (int id = 10; id < 30; ++id)
        f.tdb.execOther(QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (%1, 'Автор %1')").arg(id));
    f.authors.refresh();
    f.box.setDropDownRows(rows);
    f.showBox();
    if (walkedFirst) {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&f.box)->child(0);
        QVERIFY(list);
        QCOMPARE(list->childCount(), kAuthors.size() + 20);
    }
    QTest::keyClick(&f.box, Qt::Key_F4);
    QAbstractItemView* view = f.box.view();
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(f.box.count(), kAuthors.size() + 20);
    const int rowHeight = view->sizeHintForRow(0);
    QVERIFY(rowHeight > 0);
    QCOMPARE(view->viewport()->height() / rowHeight, rows);
    QVERIFY(view->verticalScrollBar()->isVisible());
    QVERIFY(view->verticalScrollBar()->maximum() > 0);
    // the held code's row is shown and selected
    QCOMPARE(view->currentIndex().data().toString(), QStringLiteral("Автор 12"));
    QVERIFY(view->viewport()->rect().contains(view->visualRect(view->currentIndex()).center()));
    QTest::keyClick(view, Qt::Key_Escape);
    QTRY_VERIFY(!view->isVisible());
}

void TestDBLookupComboBox::longNamesAreCutAtTheEndWithTheFullNameInTheirHint()
{
    const QString name = QStringLiteral("Управление Федеральной службы государственной регистрации по области");
    LookupFixture f({40});
    f.tdb.execOther(QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (40, '%1')").arg(name));
    f.authors.refresh();
    f.showBox();
    // a screen reader walked the entries first, as on the addressee's box of the trial
    QVERIFY(QAccessible::queryAccessibleInterface(&f.box)->child(0));
    QTest::keyClick(&f.box, Qt::Key_F4);
    QAbstractItemView* view = f.box.view();
    QTRY_VERIFY(view->isVisible());
    const QModelIndex entry = view->currentIndex();
    QCOMPARE(entry.data().toString(), name);
    const QRect r = view->visualRect(entry);
    QVERIFY(view->fontMetrics().horizontalAdvance(name) > view->viewport()->width());  // too long for its row
    // what the row shows is the name's beginning, cut at its end
    QCOMPARE(view->textElideMode(), Qt::ElideRight);
    // the whole name is the entry's hint, shown when the mouse rests on it
    QCOMPARE(entry.data(Qt::ToolTipRole).toString(), name);
    QHelpEvent help(QEvent::ToolTip, r.center(), view->viewport()->mapToGlobal(r.center()));
    QCoreApplication::sendEvent(view->viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), name);
    QToolTip::hideText();
    QTest::keyClick(view, Qt::Key_Escape);
    QTRY_VERIFY(!view->isVisible());
}

void TestDBLookupComboBox::announcesTheNameOfTheCurrentCard()
{
    // a name picked on one card is not what an assistive tool hears on the next one; over the
    // accessibility bus the name is all a tool reads of a closed box, so it carries the value
    LookupFixture f({1, QVariant(), 3});
    f.box.setAccessibleName(QStringLiteral("Автор"));
    f.showBox();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&f.box);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Автор: Иванов"));
    QCOMPARE(a->text(QAccessible::Value), QStringLiteral("Иванов"));
    QTest::keyClick(&f.box, Qt::Key_Down);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Автор: Петров"));
    QCOMPARE(a->text(QAccessible::Value), QStringLiteral("Петров"));
    f.doc.post();
    f.doc.next();
    QCOMPARE(f.box.text(), QString());
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Автор"));
    QCOMPARE(a->text(QAccessible::Value), QString());
    f.doc.next();
    QCOMPARE(a->text(QAccessible::Value), QStringLiteral("Сидоров"));

    // a label beside the box names it through the labelled-by relation, as the toolkit's own
    // drop-downs are named; the name is then the value alone
    f.box.setAccessibleName(QString());
    QWidget window;
    QLabel caption(QStringLiteral("Автор:"), &window);
    f.box.setParent(&window);
    caption.setBuddy(&f.box);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Сидоров"));
    QCOMPARE(a->relations(QAccessible::Label).value(0).first->text(QAccessible::Name), QStringLiteral("Автор:"));
    f.doc.prior();
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Автор"));  // nothing held: the caption
    f.box.setParent(nullptr);
}

void TestDBLookupComboBox::assistiveToolsWalkAndPickTheEntries_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("editable") << false;
    QTest::newRow("read-only") << true;
}

void TestDBLookupComboBox::assistiveToolsWalkAndPickTheEntries()
{
    // The closed box offers its entries as the list it drops down, as the toolkit's own drop-down
    // does; a tool selecting an entry there chooses it, as a click on it would.
    QFETCH(bool, readOnly);
    LookupFixture f({2});
    f.box.setReadOnly(readOnly);
    f.showBox();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&f.box);
    QCOMPARE(a->childCount(), 1);
    QAccessibleInterface* list = a->child(0);
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->parent(), a);
    QCOMPARE(a->indexOfChild(list), 0);
    QCOMPARE(list->childCount(), kAuthors.size());
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i)
        names << list->child(i)->text(QAccessible::Name);
    QCOMPARE(names, (QStringList{QStringLiteral("Иванов"), QStringLiteral("Петров"), QStringLiteral("Сидоров"),
                                 QStringLiteral("Пушкин"), QStringLiteral("иволгин")}));
    // the held entry is the selected one
    QVERIFY(list->child(1)->state().selected);
    QVERIFY(!list->child(2)->state().selected);

    QAccessibleInterface* sidorov = list->child(2);
    QAccessibleActionInterface* act = sidorov->actionInterface();
    QVERIFY(act);
    QVERIFY(act->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    act->doAction(QAccessibleActionInterface::toggleAction());
    if (readOnly) {
        QCOMPARE(f.docCode(), QVariant(2));
        QCOMPARE(f.doc.state(), DataSetState::Browse);
        QVERIFY(list->child(1)->state().selected);  // the list shows the held entry again
        QVERIFY(!sidorov->state().selected);
    } else {
        QCOMPARE(f.docCode(), QVariant(3));
        QCOMPARE(f.doc.state(), DataSetState::Edit);
        QCOMPARE(f.listId(), 3);
        QCOMPARE(f.box.text(), QStringLiteral("Сидоров"));
        QVERIFY(sidorov->state().selected);
        QVERIFY(!list->child(1)->state().selected);
    }
    QVERIFY(!f.box.view()->isVisible());
    QVERIFY(f.dialogs.errors.isEmpty());

    // moving through the open list only highlights; the pick is the click or Enter
    if (!readOnly) {
        QTest::keyClick(&f.box, Qt::Key_F4);
        QTRY_VERIFY(f.box.view()->isVisible());
        QTest::keyClick(f.box.view(), Qt::Key_Down);
        QCOMPARE(f.docCode(), QVariant(3));
        QTest::keyClick(f.box.view(), Qt::Key_Return);
        QTRY_VERIFY(!f.box.view()->isVisible());
        QCOMPARE(f.docCode(), QVariant(5));
        // a list left with Escape reads its held entry as the chosen one again, not the highlight
        QTest::keyClick(&f.box, Qt::Key_F4);
        QTRY_VERIFY(f.box.view()->isVisible());
        QTest::keyClick(f.box.view(), Qt::Key_Down);
        QTest::keyClick(f.box.view(), Qt::Key_Escape);
        QTRY_VERIFY(!f.box.view()->isVisible());
        QCOMPARE(f.docCode(), QVariant(5));
        QTRY_VERIFY(list->child(3)->state().selected);
        QVERIFY(!list->child(4)->state().selected);
    }
}

QTEST_MAIN(TestDBLookupComboBox)
#include "tst_dblookupcombobox.moc"
