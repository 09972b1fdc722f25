// What must read the same whichever engine holds the database: the order of text keys, the
// parameters and names of queries, and the commits of other connections.
#include "common/enginesuite.h"
#include "common/testdb.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/query.h"
#include "db/snapshot.h"
#include "db/table.h"

#include <QtTest>
#include <algorithm>

using namespace db;

class TstEngines : public EngineSuite {
    Q_OBJECT
private slots:
    void textKeysInByteOrderOfUtf8();
    void nearestSearchLandsOnTheSameCard_data();
    void nearestSearchLandsOnTheSameCard();
    void queryTextReachesTheEngineAsWritten();
    void otherConnectionsCommitsAreSeenOwnAreNot();
    void snapshotReadsOneStateWhileOthersCommit_data();
    void snapshotReadsOneStateWhileOthersCommit();
    void blobsWrittenInPiecesReadBackWhole_data();
    void blobsWrittenInPiecesReadBackWhole();
    void keptStatementsAreHandedOutAsIfNew();
};

namespace {
const QStringList kKeys = {QStringLiteral("9"),  QStringLiteral("10"), QStringLiteral("A-1"), QStringLiteral("a-1"),
                           QStringLiteral("Б"),  QStringLiteral("а"),  QStringLiteral("Я"),   QStringLiteral("ё"),
                           QStringLiteral("я"),  QStringLiteral("Ё"),  QStringLiteral("Z"),   QStringLiteral("10/2")};

void fill(TestDb& tdb)
{
    QStringList values{QStringLiteral("(NULL)")};
    for (const QString& k : kKeys)
        values << QStringLiteral("('%1')").arg(k);
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES %1").arg(values.join(',')));
}

std::unique_ptr<Table> registerByNumber()
{
    auto t = std::make_unique<Table>();
    t->setObjectName(QStringLiteral("T"));
    t->setDatabaseName(QStringLiteral("Doc"));
    t->setTableName(QStringLiteral("Doc_in"));
    t->setIndexName(QStringLiteral("reg"));
    t->open();
    return t;
}
} // namespace

void TstEngines::textKeysInByteOrderOfUtf8()
{
    TestDb tdb;
    fill(tdb);
    auto t = registerByNumber();
    QStringList seen;
    for (t->first(); !t->eof(); t->next())
        seen << t->fieldByName(QStringLiteral("Regnom"))->asString();
    QStringList want = kKeys;
    std::sort(want.begin(), want.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    want.prepend(QString());  // an empty key first
    QCOMPARE(seen, want);
    // and backwards
    QStringList back;
    for (t->last(); !t->bof(); t->prior())
        back.prepend(t->fieldByName(QStringLiteral("Regnom"))->asString());
    QCOMPARE(back, want);
}

void TstEngines::nearestSearchLandsOnTheSameCard_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("found");
    QTest::newRow("digits compare as text") << "2" << "9";
    QTest::newRow("capital before small") << "B" << "Z";
    QTest::newRow("Latin before Cyrillic") << "b" << "Ё";
    QTest::newRow("Ё before А") << "Ё" << "Ё";
    QTest::newRow("between capitals and small") << "Яя" << "а";
    QTest::newRow("ё after я") << "яя" << "ё";
    QTest::newRow("past every key") << "ёё" << "ё";
}

void TstEngines::nearestSearchLandsOnTheSameCard()
{
    QFETCH(QString, typed);
    QFETCH(QString, found);
    TestDb tdb;
    fill(tdb);
    auto t = registerByNumber();
    t->findNearest(typed);
    QCOMPARE(t->fieldByName(QStringLiteral("Regnom"))->asString(), found);
}

void TstEngines::queryTextReachesTheEngineAsWritten()
{
    TestDb tdb;
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Nom, Nazvan) VALUES ('1', 'x', '?:r'), ('2', '1', 'a'), ('3', 'y', 'b')"));
    Query q;
    q.setObjectName(QStringLiteral("Q"));
    q.setDatabaseName(QStringLiteral("Doc"));
    // one name used twice, a positional mark and names in a literal that are text, not parameters
    q.setSql({QStringLiteral("SELECT Doc_in.Regnom, Doc_in.Nom AS \"Номер\", Doc_in.Nazvan"),
              QStringLiteral("FROM Doc_in Doc_in WHERE (Doc_in.Regnom = :r OR Doc_in.Nom = :r OR Doc_in.Nazvan = '?:r')"),
              QStringLiteral("  AND Doc_in.Regnom <> :'skip' ORDER BY Doc_in.Regnom")});
    QCOMPARE(q.paramCount(), 2);
    q.paramByName(QStringLiteral("r")).setAsString(QStringLiteral("1"));
    q.paramByName(QStringLiteral("skip")).setAsString(QStringLiteral("3"));
    q.open();
    QStringList rows;
    for (q.first(); !q.eof(); q.next())
        rows << q.fieldByName(QStringLiteral("Regnom"))->asString();
    QCOMPARE(rows, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // result names as the query spells them
    QCOMPARE(q.field(0)->fieldName(), QStringLiteral("Regnom"));
    QCOMPARE(q.field(1)->fieldName(), QStringLiteral("Номер"));
    QCOMPARE(q.field(2)->fieldName(), QStringLiteral("Nazvan"));
    // a mistake names what the query wrote
    Query bad;
    bad.setObjectName(QStringLiteral("Bad"));
    bad.setDatabaseName(QStringLiteral("Doc"));
    bad.setSql({QStringLiteral("SELECT Nom FROM Doc_Nowhere")});
    try {
        bad.open();
        QFAIL("a query of a missing table ran");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(QLatin1String("Doc_Nowhere"), Qt::CaseSensitive), qPrintable(e.message()));
    }
}

void TstEngines::otherConnectionsCommitsAreSeenOwnAreNot()
{
    TestDb tdb;
    auto db = Database::open(QStringLiteral("Doc"));
    const ChangeStamp start = db->changeStamp();
    QCOMPARE(db->changeStamp(), start);  // nothing happened
    db->connection().exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('own')"));
    const ChangeStamp own = db->changeStamp();
    QVERIFY(own.own > start.own);
    auto other = tdb.openOther();
    other->begin(true);
    other->exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('undone')"));
    other->rollback();
    QCOMPARE(db->changeStamp(), own);  // a rolled-back change is no change
    other->exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('theirs')"));
    const ChangeStamp theirs = db->changeStamp();
    QVERIFY(theirs.others != own.others);
    QCOMPARE(theirs.own, own.own);
}

void TstEngines::snapshotReadsOneStateWhileOthersCommit_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<int>("page");
    QTest::newRow("primary order") << QString() << 7;
    QTest::newRow("by number, empty numbers first") << QStringLiteral("reg") << 7;
    QTest::newRow("by number, a page ending in the empty numbers") << QStringLiteral("reg") << 2;
}

void TstEngines::snapshotReadsOneStateWhileOthersCommit()
{
    QFETCH(QString, index);
    QFETCH(int, page);
    TestDb tdb;
    // cards with numbers out of order, three without one, and a type code each (card 5's unknown)
    QStringList values;
    for (int i = 1; i <= 30; ++i)
        values << (i % 11 == 1 ? QStringLiteral("(NULL, %1)").arg(i % 3 + 1) : QStringLiteral("('%1', %2)").arg((i * 7) % 30, 3, 10, QLatin1Char('0')).arg(i == 5 ? 9 : i % 3 + 1));
    tdb.execOther(QStringLiteral("INSERT INTO Tip (Id, Tip) VALUES (1, 'Письмо'), (2, 'Приказ'), (3, 'Справка');"
                                 "INSERT INTO Doc_in (Regnom, Tip) VALUES %1").arg(values.join(',')));
    auto t = std::make_unique<Table>();
    t->setObjectName(QStringLiteral("T"));
    t->setDatabaseName(QStringLiteral("Doc"));
    t->setTableName(QStringLiteral("Doc_in"));
    t->setIndexName(index);
    t->open();
    Field* regnom = t->fieldByName(QStringLiteral("Regnom"));
    Field* tip = t->fieldByName(QStringLiteral("Tip"));
    // what the cursor walks now is what the snapshot must give, whatever happens later
    QStringList before;
    const QHash<int, QString> names{{1, QStringLiteral("Письмо")}, {2, QStringLiteral("Приказ")}, {3, QStringLiteral("Справка")}};
    for (t->first(); !t->eof(); t->next())
        before << regnom->asString() + QLatin1Char('/') + names.value(tip->asInteger());
    QCOMPARE(before.size(), 30);

    SnapshotReader r(QStringLiteral("Doc"), t->cursorShape(), {{QStringLiteral("Tip"), QStringLiteral("Tip"), QStringLiteral("Id"), QStringLiteral("Tip")}});
    QVERIFY(r.consistent());
    const int reg = int(t->physicalColumns().indexOf(QStringLiteral("Regnom")));
    const auto label = [&](const Row& row) {
        return QString::fromUtf8(row.value(reg).toByteArray()) + QLatin1Char('/') + QString::fromUtf8(row.value(r.lookupColumn(0)).toByteArray());
    };
    QStringList seen;
    for (const Row& row : r.rows(0, page))
        seen << label(row);

    // meanwhile another copy deletes read and unread cards, adds cards before, among and after
    // them, moves one by its number, renames a type; this copy saves a card of its own
    auto other = tdb.openOther();
    other->begin(true);
    other->exec(QStringLiteral("DELETE FROM Doc_in WHERE Regnom IN ('014', '021', '028') OR Regnom IS NULL;"
                               "INSERT INTO Doc_in (Regnom, Tip) VALUES (NULL, 1), ('000', 1), ('0155', 2), ('999', 3);"
                               "UPDATE Doc_in SET Regnom = '0001' WHERE Regnom = '029';"
                               "UPDATE Tip SET Tip = 'Телеграмма' WHERE Id = 2"));
    other->commit();
    t->first();
    t->edit();
    t->fieldByName(QStringLiteral("Nom"))->setAsString(QStringLiteral("own"));
    t->post();  // not kept out by the reader
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Nom = 'own'")), 1);

    // page after page from where the last read stopped, and jumps to the end and the middle
    QCOMPARE(r.count(), 30);
    for (QVector<Row> rows; seen.size() < 30; seen += [&] {
             QStringList l;
             for (const Row& row : rows)
                 l << label(row);
             return l;
         }()) {
        rows = r.rows(seen.size(), page);
        QVERIFY(!rows.isEmpty());
    }
    QCOMPARE(seen, before);
    QVERIFY(r.rows(30, page).isEmpty());
    QStringList tail;
    for (const Row& row : r.rows(30 - page, page))
        tail << label(row);
    QCOMPARE(tail, before.mid(30 - page));
    QStringList middle;
    for (const Row& row : r.rows(11, 5))
        middle << label(row);
    QCOMPARE(middle, before.mid(11, 5));
    // a new reader sees the data as they are now
    SnapshotReader now(QStringLiteral("Doc"), t->cursorShape());
    QCOMPARE(now.count(), 30 - 6 + 4);
}

QTEST_GUILESS_MAIN(TstEngines)
#include "tst_engines.moc"

void TstEngines::blobsWrittenInPiecesReadBackWhole_data()
{
    QTest::addColumn<QList<int>>("pieces");
    QTest::newRow("nothing") << QList<int>{};
    QTest::newRow("one piece") << QList<int>{70000};
    QTest::newRow("pieces of every size") << QList<int>{1, 65536, 3, 0, 100000, 7};
}

// A blob written a piece at a time holds every piece in its place, also over a value the row
// held before, and reads back from any offset.
void TstEngines::blobsWrittenInPiecesReadBackWhole()
{
    QFETCH(QList<int>, pieces);
    TestDb tdb;
    auto c = tdb.openOther();
    QByteArray want;
    for (int i = 0; i < pieces.size(); ++i)
        for (int k = 0; k < pieces[i]; ++k)
            want += char((k * 7 + i * 31) & 0xff);
    auto ins = c->prepareInsert(QStringLiteral("Files_part"), {QStringLiteral("Content"), QStringLiteral("Part")});
    ins->bind(0, 1);
    ins->bind(1, 1);
    db::readValue(*ins);
    const qint64 row = c->lastInsertId();
    for (const QByteArray& before : {QByteArray(), QByteArray("held before, and longer than some values written over it")}) {
        if (!before.isEmpty())
            c->writeBlob(QStringLiteral("Files_part"), QStringLiteral("Data"), row, before.size())->write(before.constData(), before.size());
        {
            auto w = c->writeBlob(QStringLiteral("Files_part"), QStringLiteral("Data"), row, want.size());
            qint64 at = 0;
            for (int n : pieces) {
                w->write(want.constData() + at, n);
                at += n;
            }
            QVERIFY_THROWS_EXCEPTION(DbError, w->write("x", 1));  // past the size given
        }
        auto other = tdb.openOther();  // what another connection reads
        auto r = other->readBlob(QStringLiteral("Files_part"), QStringLiteral("Data"), row);
        QCOMPARE(r->size(), qint64(want.size()));
        QByteArray got(want.size(), Qt::Uninitialized);
        for (qint64 at = 0; at < want.size();) {
            const qint64 n = r->read(at, got.data() + at, 40000);
            QVERIFY(n > 0);
            at += n;
        }
        QCOMPARE(got, want);
        if (want.size() > 10) {
            char mid[5];
            QCOMPARE(r->read(want.size() - 3, mid, 5), qint64(3));
            QCOMPARE(QByteArray(mid, 3), want.right(3));
        }
    }
    // a row inserted with its blob in one go, beside the other: the bytes and the values its
    // own, a null one too
    c->insertWithBlob(QStringLiteral("Files_part"), {QStringLiteral("Content"), QStringLiteral("Part")}, {2, QVariant()}, QStringLiteral("Data"),
                      want.constData(), want.size());
    const qint64 second = c->lastInsertId();
    QVERIFY(second != row);
    auto st = c->prepare(QStringLiteral("SELECT Content, Part FROM Files_part WHERE %1 = ?").arg(c->sql().rowId()));
    st->bind(0, second);
    QVERIFY(st->step());
    QCOMPARE(st->column(0).toLongLong(), 2);
    QVERIFY(st->column(1).isNull());
    st->reset();
    auto other = tdb.openOther();
    auto r = other->readBlob(QStringLiteral("Files_part"), QStringLiteral("Data"), second);
    QByteArray got(want.size(), Qt::Uninitialized);
    QCOMPARE(r->read(0, got.data(), got.size()), qint64(want.size()));
    QCOMPARE(got, want);
    QCOMPARE(other->readBlob(QStringLiteral("Files_part"), QStringLiteral("Data"), row)->size(), qint64(want.size()));
}

void TstEngines::keptStatementsAreHandedOutAsIfNew()
{
    // a statement given back and handed out again for its text has no values bound and no
    // read under way, one held is never handed out twice, and it sees what others committed
    TestDb tdb;
    fill(tdb);
    auto c = tdb.openOther();
    const QString sql = QStringLiteral("SELECT Regnom FROM Doc_in WHERE Regnom >= ? ORDER BY Regnom");
    const auto all = [](Statement& st) {
        QStringList out;
        while (st.step())
            out << QString::fromUtf8(st.columnText(0).toByteArray());
        st.reset();
        return out;
    };
    QStringList fromB;
    {
        auto st = c->prepareKept(sql);
        st->bind(0, QByteArray("Б"));
        fromB = all(*st);
        QVERIFY(fromB.size() > 2);
        st->bind(0, QByteArray("Б"));
        QVERIFY(st->step());  // given back in the middle of its rows
    }
    auto first = c->prepareKept(sql);
    QCOMPARE(all(*first), QStringList());  // nothing bound: compared with null, no row
    first->bind(0, QByteArray("Б"));
    QVERIFY(first->step());
    QCOMPARE(QString::fromUtf8(first->columnText(0).toByteArray()), fromB[0]);  // from its first row
    auto second = c->prepareKept(sql);
    second->bind(0, QByteArray("Z"));
    const QStringList fromZ = all(*second);
    QVERIFY(fromZ.size() > 1);
    QVERIFY(first->step());  // the first one's read went on meanwhile
    QCOMPARE(QString::fromUtf8(first->columnText(0).toByteArray()), fromB[1]);
    first.reset();
    second.reset();
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('ZZ')"));
    auto again = c->prepareKept(sql);
    again->bind(0, QByteArray("Z"));
    const QStringList now = all(*again);
    QCOMPARE(now.size(), fromZ.size() + 1);
    QVERIFY(now.contains(QStringLiteral("ZZ")));
    // one that outlives its connection is only let go
    c.reset();
    again.reset();
}
