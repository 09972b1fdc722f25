#include "common/testdb.h"

#include "db/datasource.h"
#include "db/field.h"
#include "db/lookuplink.h"
#include "db/table.h"

#include <QtTest>

using db::LookupLink;

namespace {
const QList<QPair<int, QString>> kAuthors = {
    {1, QStringLiteral("Иванов")}, {2, QStringLiteral("Петров")}, {3, QStringLiteral("Сидоров")}, {5, QStringLiteral("Пушкин")}};

// Counts the moves of a data set's current row.
struct ScrollCounter : db::DataLink {
    int scrolls = 0;
    explicit ScrollCounter(db::DataSource* s) { setDataSource(s); }
    void scrolled(int) override { ++scrolls; }
};
}

// A register whose cards hold authors' codes, and the authors' list; no widget anywhere.
struct Books {
    TestDb tdb;
    db::Table doc, authors;
    db::DataSource docSource, authorSource;

    explicit Books(const QList<QVariant>& codes)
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
    }
    static void open(db::Table& t, const char* name, db::DataSource& s)
    {
        t.setDatabaseName(QStringLiteral("Doc"));
        t.setTableName(QString::fromLatin1(name));
        t.open();
        s.setDataSet(&t);
    }
    void hang(LookupLink& link)
    {
        link.setListSource(&authorSource);
        link.setKeyField(QStringLiteral("Avtor"));
        link.setSource(&docSource);
    }
    int listId() const { return authors.fieldByName(QStringLiteral("Id"))->asInteger(); }
    void rename(int id, const QString& name)
    {
        QVERIFY(authors.locate(QStringLiteral("Id"), id));
        authors.edit();
        authors.fieldByName(QStringLiteral("Avtor"))->setAsString(name);
        authors.post();
    }
};

class TestLookupLink : public QObject {
    Q_OBJECT
private slots:
    void followsTheCodeOfTheCurrentRecord_data();
    void followsTheCodeOfTheCurrentRecord();
    void followsInsertPostAndCancel();
    void readingLinkLeavesTheListWhereItIs();
    void linksOverOneListMoveTheSameRow();
    void listChangesAreShownWithoutMoving();
    void linkWithoutSourceHoldsItsCode();
    void reopenedListIsPositionedAgain();
};

void TestLookupLink::followsTheCodeOfTheCurrentRecord_data()
{
    QTest::addColumn<QVariant>("secondCode");
    QTest::addColumn<int>("listId");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("scrolls");
    QTest::addColumn<int>("notices");

    // the first card holds 1; the list is moved to 2 by hand before the register moves on
    QTest::newRow("known code") << QVariant(3) << 3 << QStringLiteral("Сидоров") << 1 << 1;
    QTest::newRow("empty code moves nothing") << QVariant() << 2 << QString() << 0 << 1;
    QTest::newRow("unknown code moves nothing") << QVariant(99) << 2 << QString() << 0 << 1;
    QTest::newRow("same code is not looked up again") << QVariant(1) << 2 << QStringLiteral("Иванов") << 0 << 0;
}

void TestLookupLink::followsTheCodeOfTheCurrentRecord()
{
    QFETCH(QVariant, secondCode);
    QFETCH(int, listId);
    QFETCH(QString, text);
    QFETCH(int, scrolls);
    QFETCH(int, notices);

    Books b({1, secondCode});
    LookupLink link;
    b.hang(link);
    QCOMPARE(b.listId(), 1);
    QCOMPARE(link.code(), QVariant(1));
    QVERIFY(link.listRow());
    QCOMPARE(link.displayText(QStringLiteral("Avtor")), QStringLiteral("Иванов"));

    QVERIFY(b.authors.locate(QStringLiteral("Id"), 2));
    ScrollCounter counter(&b.authorSource);
    int moved = 0;
    link.onMoved = [&] { ++moved; };
    b.doc.next();
    QCOMPARE(b.listId(), listId);
    QCOMPARE(link.displayText(QStringLiteral("Avtor")), text);
    QCOMPARE(link.found(), !text.isEmpty());
    QCOMPARE(link.listRow() != nullptr, !text.isEmpty());
    QCOMPARE(counter.scrolls, scrolls);
    QCOMPARE(moved, notices);
}

void TestLookupLink::followsInsertPostAndCancel()
{
    Books b({3, 1});
    LookupLink link;
    b.hang(link);
    b.doc.next();
    QCOMPARE(b.listId(), 1);

    b.doc.insert();
    QVERIFY(link.code().isNull());
    QCOMPARE(link.displayText(QStringLiteral("Avtor")), QString());
    QCOMPARE(b.listId(), 1);  // the list stays on the card that was current before

    QVERIFY(b.authors.locate(QStringLiteral("Id"), 5));
    b.doc.cancel();
    QCOMPARE(b.listId(), 1);
    QCOMPARE(link.displayText(QStringLiteral("Avtor")), QStringLiteral("Иванов"));

    // a change of the code field is followed at once, a change of another field is not looked at
    b.doc.edit();
    QVERIFY(b.authors.locate(QStringLiteral("Id"), 5));
    b.doc.fieldByName(QStringLiteral("Regnom"))->setAsString(QStringLiteral("77"));
    QCOMPARE(b.listId(), 5);
    b.doc.fieldByName(QStringLiteral("Avtor"))->setValue(2);
    QCOMPARE(b.listId(), 2);
    QCOMPARE(link.displayText(QStringLiteral("Avtor")), QStringLiteral("Петров"));
    b.doc.post();
    QCOMPARE(b.listId(), 2);
}

void TestLookupLink::readingLinkLeavesTheListWhereItIs()
{
    Books b({1, 3, 99});
    LookupLink link;
    link.setPositions(false);
    QVERIFY(b.authors.locate(QStringLiteral("Id"), 5));
    b.hang(link);
    ScrollCounter counter(&b.authorSource);
    QCOMPARE(link.displayText(QStringLiteral("Avtor")), QStringLiteral("Иванов"));
    b.doc.next();
    QCOMPARE(link.displayText(QStringLiteral("Avtor")), QStringLiteral("Сидоров"));
    QVERIFY(!link.listRow());  // it never stood on a row
    b.doc.next();
    QVERIFY(!link.found());
    QCOMPARE(link.displayText(QStringLiteral("Avtor")), QString());
    QCOMPARE(counter.scrolls, 0);
    QCOMPARE(b.listId(), 5);
}

void TestLookupLink::linksOverOneListMoveTheSameRow()
{
    // two cards' codes over one authors list: each code change moves the one current row
    Books b({1, 3});
    db::Table other;
    db::DataSource otherSource;
    b.tdb.execOther(QStringLiteral("INSERT INTO Doc_inA (Nom, Regnom, Avtor) VALUES ('1', '1', 5)"));
    Books::open(other, "Doc_inA", otherSource);
    LookupLink card, archive;
    b.hang(card);
    archive.setListSource(&b.authorSource);
    archive.setKeyField(QStringLiteral("Avtor"));
    archive.setSource(&otherSource);
    QCOMPARE(b.listId(), 5);  // the last to look up
    b.doc.next();
    QCOMPARE(b.listId(), 3);
    other.refresh();  // same code: nothing is looked up
    QCOMPARE(b.listId(), 3);
    QCOMPARE(archive.displayText(QStringLiteral("Avtor")), QStringLiteral("Пушкин"));
}

void TestLookupLink::listChangesAreShownWithoutMoving()
{
    Books b({2});
    LookupLink link;
    b.hang(link);
    int moved = 0;
    link.onMoved = [&] { ++moved; };

    // renamed on the row the link stands on
    b.rename(2, QStringLiteral("Петрова"));
    QCOMPARE(link.displayText(QStringLiteral("Avtor")), QStringLiteral("Петрова"));
    QVERIFY(moved > 0);

    // renamed while the list stands elsewhere: read by key, the list stays
    QVERIFY(b.authors.locate(QStringLiteral("Id"), 5));
    b.tdb.execOther(QStringLiteral("UPDATE Avtor SET Avtor = 'Петровская' WHERE Id = 2"));
    b.authors.refresh();
    QCOMPARE(b.listId(), 5);
    QCOMPARE(link.displayText(QStringLiteral("Avtor")), QStringLiteral("Петровская"));

    // deleted: the code has no row any more
    b.tdb.execOther(QStringLiteral("DELETE FROM Avtor WHERE Id = 2"));
    b.authors.refresh();
    QVERIFY(!link.found());
    QCOMPARE(link.displayText(QStringLiteral("Avtor")), QString());
}

void TestLookupLink::linkWithoutSourceHoldsItsCode()
{
    // a list keyed by its names, as a drop-down bound to no record
    TestDb tdb;
    for (const char* n : {"Орлова", "Белов", "Орлова"})
        tdb.execOther(QStringLiteral("INSERT INTO Isp_in (Isp) VALUES ('%1')").arg(QString::fromUtf8(n)));
    db::Table isp;
    db::DataSource src;
    Books::open(isp, "Isp_in", src);
    isp.last();
    LookupLink link;
    link.setListSource(&src);
    link.setListKey(QStringLiteral("Isp"));
    QVERIFY(!link.found());
    QCOMPARE(isp.fieldByName(QStringLiteral("Id"))->asInteger(), 3);  // nothing moved yet

    link.setCode(QStringLiteral("Орлова"));
    QCOMPARE(isp.fieldByName(QStringLiteral("Id"))->asInteger(), 1);  // the first with the name
    isp.last();
    link.reposition();
    QCOMPARE(isp.fieldByName(QStringLiteral("Id"))->asInteger(), 1);
    link.setCode(QStringLiteral(""));
    QVERIFY(!link.found());
    QCOMPARE(link.displayText(QStringLiteral("Isp")), QString());
    QCOMPARE(isp.fieldByName(QStringLiteral("Id"))->asInteger(), 1);
}

void TestLookupLink::reopenedListIsPositionedAgain()
{
    Books b({3});
    LookupLink link;
    b.hang(link);
    b.authors.close();
    QVERIFY(!link.found());
    QCOMPARE(link.displayText(QStringLiteral("Avtor")), QString());
    b.authors.open();  // opens on its first row
    QCOMPARE(b.listId(), 3);
    QCOMPARE(link.displayText(QStringLiteral("Avtor")), QStringLiteral("Сидоров"));
}

QTEST_MAIN(TestLookupLink)
#include "tst_lookuplink.moc"
