#include "common/testdb.h"

#include "db/field.h"
#include "db/table.h"
#include "ui/rowwindow.h"

#include <QtTest>

using ui::RowWindow;

namespace {

// A register of n cards whose numbers repeat and are sometimes missing, so that an order by
// number has runs of equal keys and of empty ones.
struct Register {
    TestDb tdb;
    db::Table table;

    explicit Register(int n, const QString& index = {})
    {
        tdb.execOther(QStringLiteral("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %1) "
                                     "INSERT INTO Doc_in (Nom, Regnom) SELECT i, "
                                     "CASE WHEN i % 7 = 0 THEN NULL ELSE printf('%05d', (i * 37) % 500) END FROM s")
                          .arg(n));
        table.setDatabaseName(QStringLiteral("Doc"));
        table.setTableName(QStringLiteral("Doc_in"));
        table.open();
        if (!index.isEmpty())
            table.setIndexName(index);
    }
    // The card numbers in the order the table follows, as the database sorts them.
    QStringList expectedOrder(const QString& index)
    {
        const QString order = index.isEmpty() ? QStringLiteral("rowid") : QStringLiteral("Regnom, rowid");
        auto c = db::openSqlite(tdb.file());
        auto st = c->prepare(QStringLiteral("SELECT Nom FROM Doc_in ORDER BY ") + order);
        QStringList out;
        while (st->step())
            out << st->column(0).toString();
        return out;
    }
    QString nomOf(const RowWindow::Entry* e) const
    {
        db::Field* f = table.fieldByName(QStringLiteral("Nom"));
        return e ? f->textOf(e->raw.value(f->column())) : QStringLiteral("<missing>");
    }
};

} // namespace

class TestRowWindow : public QObject {
    Q_OBJECT
private slots:
    void pagesThroughTheTableByKey_data();
    void pagesThroughTheTableByKey();
    void jumpReadsByOffsetOnce();
    void staysWithinAFewPages();
    void notesATableThatBecameShorter();
    void findsTheCurrentRow_data();
    void findsTheCurrentRow();
};

void TestRowWindow::pagesThroughTheTableByKey_data()
{
    QTest::addColumn<QString>("index");
    QTest::newRow("stored order") << QString();
    QTest::newRow("by number, equal and empty keys") << QStringLiteral("reg");
}

void TestRowWindow::pagesThroughTheTableByKey()
{
    // every row once and in the database's own order, forwards and then backwards, with no
    // read that counts rows
    QFETCH(QString, index);
    const int n = 700;
    Register reg(n, index);
    const QStringList expected = reg.expectedOrder(index);
    QCOMPARE(expected.size(), n);
    RowWindow w;
    w.setTable(&reg.table);
    w.setVisibleRows(20);
    w.reload();
    QCOMPARE(w.count(), qint64(n));

    w.ensure(0, 19);
    const qint64 jumps = w.positionLookups();
    for (qint64 top = 0; top < n; top += 20) {
        w.ensure(top, top + 19);
        for (qint64 p = top; p < qMin<qint64>(top + 20, n); ++p)
            QCOMPARE(reg.nomOf(w.at(p)), expected[int(p)]);
    }
    for (qint64 top = n - 20; top >= 0; top -= 20) {
        w.ensure(top, top + 19);
        for (qint64 p = top; p < top + 20; ++p)
            QCOMPARE(reg.nomOf(w.at(p)), expected[int(p)]);
    }
    QCOMPARE(w.positionLookups(), jumps);
    QVERIFY2(w.rowsRead() <= n + 2 * 256, qPrintable(QString::number(w.rowsRead())));
}

void TestRowWindow::jumpReadsByOffsetOnce()
{
    Register reg(2000);
    RowWindow w;
    w.setTable(&reg.table);
    w.setVisibleRows(20);
    w.reload();
    w.ensure(0, 19);
    const qint64 lookups = w.positionLookups();
    w.ensure(1500, 1519);
    QCOMPARE(w.positionLookups(), lookups + 1);
    QCOMPARE(reg.nomOf(w.at(1500)), QStringLiteral("1501"));
    QVERIFY(!w.at(0));  // the old stretch was let go
    // stepping on from there is by key again
    w.ensure(1520, 1539);
    w.ensure(1480, 1499);
    QCOMPARE(w.positionLookups(), lookups + 1);
    QCOMPARE(reg.nomOf(w.at(1480)), QStringLiteral("1481"));
    QCOMPARE(reg.nomOf(w.at(1539)), QStringLiteral("1540"));
}

void TestRowWindow::staysWithinAFewPages()
{
    Register reg(3000);
    RowWindow w;
    w.setTable(&reg.table);
    w.setVisibleRows(16);
    w.reload();
    int largest = 0;
    for (qint64 top = 0; top < 3000; top += 16) {
        w.ensure(top, top + 15);
        largest = qMax(largest, w.size());
        QVERIFY(w.at(top) && w.at(qMin<qint64>(top + 15, 2999)));  // what is shown stays
    }
    QVERIFY2(largest <= 4 * RowWindow::kMaxReadAhead + 64, qPrintable(QString::number(largest)));
    QVERIFY(!w.at(0));
}

void TestRowWindow::notesATableThatBecameShorter()
{
    Register reg(100);
    RowWindow w;
    w.setTable(&reg.table);
    w.setVisibleRows(20);
    w.reload();
    w.ensure(0, 19);
    reg.tdb.execOther(QStringLiteral("DELETE FROM Doc_in WHERE rowid > 90"));  // another program copy
    w.ensure(80, 99);
    QCOMPARE(w.count(), qint64(90));
    QCOMPARE(reg.nomOf(w.at(89)), QStringLiteral("90"));
    QVERIFY(!w.at(90));
}

void TestRowWindow::findsTheCurrentRow_data()
{
    QTest::addColumn<int>("distance");  // how far the cursor moves from row 100
    QTest::addColumn<bool>("counts");   // the window has to count rows to place it
    QTest::newRow("a step") << 1 << false;
    QTest::newRow("a page back") << -20 << false;
    QTest::newRow("just past the window") << 200 << false;
    QTest::newRow("far away") << 1500 << true;
}

void TestRowWindow::findsTheCurrentRow()
{
    QFETCH(int, distance);
    QFETCH(bool, counts);
    Register reg(2000);
    RowWindow w;
    w.setTable(&reg.table);
    w.setVisibleRows(20);
    w.reload();
    w.ensure(90, 130);
    reg.table.first();
    QCOMPARE(reg.table.moveBy(100), 100);
    QCOMPARE(w.locateCurrent(-1, 0), qint64(100));
    const qint64 lookups = w.positionLookups();
    QCOMPARE(reg.table.moveBy(distance), distance);
    QCOMPARE(w.locateCurrent(100, distance), qint64(100 + distance));
    QCOMPARE(w.positionLookups() > lookups, counts);

    // either end of the table is known without counting
    reg.table.last();
    const qint64 before = w.positionLookups();
    QCOMPARE(w.locateCurrent(-1, 0), qint64(1999));
    reg.table.first();
    QCOMPARE(w.locateCurrent(-1, 0), qint64(0));
    QCOMPARE(w.positionLookups(), before);
}

QTEST_MAIN(TestRowWindow)
#include "tst_rowwindow.moc"
