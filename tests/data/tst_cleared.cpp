// Clearing an archive keeps its cards as a batch; a batch goes back into its archive, in part
// when keys were taken meanwhile; old batches are dropped at start. On both engines.
#include "common/enginesuite.h"
#include "common/testdb.h"
#include "data/clearedstore.h"
#include "data/dm1.h"
#include "db/database.h"
#include "db/dberror.h"

#include <QSettings>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Every row of a table, every field with its stored type, in key order.
QStringList rows(TestDb& tdb, const QString& table)
{
    auto c = tdb.openOther();
    auto st = c->prepare(QStringLiteral("SELECT * FROM \"%1\" ORDER BY \"Id\"").arg(table));
    QStringList out;
    while (st->step()) {
        QStringList r;
        for (int i = 0; i < st->columnCount(); ++i) {
            const QVariant v = st->column(i);
            r << (v.isNull() ? QStringLiteral("<null>") : QStringLiteral("%1:%2").arg(QString::fromLatin1(v.typeName()), v.toString()));
        }
        out << r.join(QLatin1Char('|'));
    }
    return out;
}

const char* const kIncoming =
    "INSERT INTO Doc_inA (Id, Nom, \"Date\", Regnom, Tip, Avtor, Nazvan, Isp, Fabula, Date_isp, Kontrol, A1_rez, A2_rez, Rez1, Rez2, Data_isp) VALUES "
    "(7, '12-03/44', '2004-03-05', '15', 1, 2, 'О проверке\nвторая строка', 3, 'Кратко', '2004-03-20', 'Исполнено', 1, 1, 'В работу', 'Срочно', '2004-03-18'),"
    "(9, NULL, NULL, '16', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
    "(30, 'б/н', '2099-12-31', '16/2', -32768, 32767, '', 0, 'x', '2000-01-01', 'Контроль', 5, 6, '{\\rtf1 a}', 'b', '2000-01-02')";
const char* const kOutgoing =
    "INSERT INTO Doc_outA (Id, Nom, Date_doc, Ish_N, Avtor, Nazvan, Podpis, Client, Date_otpr, Resh, Date_isp) VALUES "
    "(4, 12.5, '2005-01-02', '01-12/7', 'Иванов', 'Ответ\nна запрос', 1, 3, '2005-01-03', 'Принято', '2005-01-04'),"
    "(5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
    "(6, 1e15, '2000-01-01', 'б/н', '', 'x', -1, 0.25, '2099-12-31', 'y', '2000-01-01')";

void clear(TDM1& dm, const QString& archive)
{
    if (archive == QLatin1String("Doc_inA"))
        dm.clearIncomingArchive();
    else
        dm.clearOutgoingArchive();
}

db::Table* archiveOf(TDM1& dm, const QString& archive) { return archive == QLatin1String("Doc_inA") ? dm.T_in_arx : dm.T_outA; }

std::unique_ptr<db::Connection> other(TestDb& tdb) { return tdb.openOther(); }

// A trigger that refuses every delete from the outgoing archive.
QString refuseDeletes(const TestDb& tdb)
{
    if (tdb.postgres())
        return QStringLiteral("CREATE FUNCTION keep() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'in use'; END $$;"
                              "CREATE TRIGGER keep BEFORE DELETE ON Doc_outA FOR EACH ROW EXECUTE FUNCTION keep()");
    return QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON Doc_outA BEGIN SELECT RAISE(ABORT, 'in use'); END");
}

} // namespace

class TstCleared : public EngineSuite {
    Q_OBJECT
protected:
    void initEngine() override
    {
        m_tdb = std::make_unique<TestDb>();
    }

private slots:
    void cleanup() { m_tdb.reset(); }

    void clearingKeepsTheCardsAndRestoreGivesThemBack_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("fill");
        QTest::newRow("incoming") << "Doc_inA" << kIncoming;
        QTest::newRow("outgoing") << "Doc_outA" << kOutgoing;
    }
    void clearingKeepsTheCardsAndRestoreGivesThemBack()
    {
        QFETCH(QString, archive);
        QFETCH(QString, fill);
        m_tdb->execOther(fill);
        const QStringList before = rows(*m_tdb, archive);
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);
        {
            TDM1 dm;
            clear(dm, archive);
            QVERIFY(archiveOf(dm, archive)->active() && archiveOf(dm, archive)->isEmpty());
            QCOMPARE(rows(*m_tdb, archive), QStringList());
            // the store is the other archive's too, and it stays untouched
            const QString otherArchive = archive == QLatin1String("Doc_inA") ? QStringLiteral("Doc_outA") : QStringLiteral("Doc_inA");
            QCOMPARE(rows(*m_tdb, cleared::storeOf(otherArchive)), QStringList());
        }
        auto c = other(*m_tdb);
        const QVector<cleared::Batch> batches = cleared::list(*c);
        QCOMPARE(batches.size(), 1);
        QCOMPARE(batches[0].archive, archive);
        QCOMPARE(batches[0].cards, 3);
        QVERIFY(batches[0].at >= start && batches[0].at <= QDateTime::currentDateTimeUtc().addSecs(1));

        const cleared::Restored r = cleared::restore(*c, batches[0].number);
        QCOMPARE(r.archive, archive);
        QCOMPARE(r.restored, 3);
        QCOMPARE(r.refused, QStringList());
        QCOMPARE(rows(*m_tdb, archive), before);  // field for field, type for type
        QCOMPARE(rows(*m_tdb, cleared::storeOf(archive)), QStringList());
        QVERIFY(cleared::list(*c).isEmpty());
        QVERIFY_THROWS_EXCEPTION(db::DbError, cleared::restore(*c, batches[0].number));
    }

    // Each clearing is a batch of its own; an empty archive makes none.
    void everyClearingIsABatchOfItsOwn()
    {
        m_tdb->execOther(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom) VALUES (1, 'a'), (2, 'b')"));
        TDM1 dm;
        dm.clearIncomingArchive();
        dm.clearIncomingArchive();  // empty now
        dm.T_in_arx->insert();
        dm.T_in_arx->fieldByName(QStringLiteral("Regnom"))->setValue(QStringLiteral("c"));
        dm.T_in_arx->post();
        dm.clearIncomingArchive();
        auto c = other(*m_tdb);
        const QVector<cleared::Batch> batches = cleared::list(*c);
        QCOMPARE(batches.size(), 2);
        QCOMPARE(batches[0].cards, 2);
        QCOMPARE(batches[1].cards, 1);
        QVERIFY(batches[1].number > batches[0].number);
        // the later batch back alone
        QCOMPARE(cleared::restore(*c, batches[1].number).restored, 1);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA WHERE Regnom = 'c'")), 1);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA")), 1);
        QCOMPARE(cleared::list(*c).size(), 1);
    }

    // A card archived again under a kept card's key holds it: that card stays in the batch with
    // the reason, the others go back, and the archive's own card is left as it is.
    void takenKeysAreRefusedAndStayKept()
    {
        m_tdb->execOther(QString::fromUtf8(kIncoming));
        const QStringList before = rows(*m_tdb, QStringLiteral("Doc_inA"));
        {
            TDM1 dm;
            dm.clearIncomingArchive();
        }
        m_tdb->execOther(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom, Kontrol) VALUES (9, 'новая', 'Исполнено')"));
        auto c = other(*m_tdb);
        const qint64 batch = cleared::list(*c).at(0).number;
        const cleared::Restored r = cleared::restore(*c, batch);
        QCOMPARE(r.restored, 2);
        QCOMPARE(r.refused.size(), 1);
        QVERIFY2(r.refused[0].contains(QLatin1String("card 9")) && r.refused[0].contains(QLatin1String("16")), qPrintable(r.refused[0]));
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA WHERE Id = 9 AND Regnom = 'новая'")), 1);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA")), 3);
        const QVector<cleared::Batch> left = cleared::list(*c);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].number, batch);
        QCOMPARE(left[0].cards, 1);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA_Cleared WHERE Batch = %1 AND Id = 9").arg(batch)), 1);

        // once the key is free again the rest comes back as it was cleared
        c->exec(QStringLiteral("DELETE FROM Doc_inA WHERE Id = 9"));
        const cleared::Restored rest = cleared::restore(*c, batch);
        QCOMPARE(rest.restored, 1);
        QCOMPARE(rest.refused, QStringList());
        QCOMPARE(rows(*m_tdb, QStringLiteral("Doc_inA")), before);
        QVERIFY(cleared::list(*c).isEmpty());
    }

    // Another copy of the program moves cards into the archive while this one clears it: every
    // card ends in the archive or in a kept batch, exactly once, and each batch counts its own.
    void cardsMovedInWhileClearingAreNeitherLostNorKeptTwice()
    {
        const int perRound = 20000, rounds = 3, cards = 3000;
        m_tdb->execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                        "SELECT CAST(i AS VARCHAR(10)), 'Исполнено' FROM n")
                             .arg(cards));
        TDM1 dm;
        std::atomic<bool> stop{false};
        std::atomic<int> moved{0};
        QString failure;
        std::thread mover([&] {
            try {
                auto c = other(*m_tdb);
                auto ids = c->prepare(QStringLiteral("SELECT Id FROM Doc_in ORDER BY Id"));
                QVector<qint64> todo;
                while (ids->step())
                    todo << ids->column(0).toLongLong();
                ids.reset();
                for (qint64 id : std::as_const(todo)) {
                    if (stop)
                        break;
                    try {
                        c->begin(true);
                        c->exec(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom, Kontrol) SELECT Id, Regnom, Kontrol FROM Doc_in WHERE Id = %1").arg(id));
                        c->exec(QStringLiteral("DELETE FROM Doc_in WHERE Id = %1").arg(id));
                        c->commit();
                        ++moved;
                    } catch (const db::DbError& e) {
                        // a long clearing may keep a file database's writer out for a while:
                        // the clerk is told to try again, and the card stays in the register
                        if (e.kind() != db::DbError::Kind::Busy)
                            throw;
                        if (c->inTransaction())
                            c->rollback();
                    }
                    // a clerk's pace, however quick: a file database's waiting writer is not
                    // served in turn, and a loop without a breath could keep the clearing out
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            } catch (const db::DbError& e) {
                failure = e.message();
            }
        });
        QString clearing;
        try {
            for (int r = 0; r < rounds; ++r) {
                // a large archive, so that the clearing takes a while
                m_tdb->execOther(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom) WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                                                "SELECT i, 'old' FROM n")
                                     .arg(100000 + r * perRound)
                                     .arg(100000 + (r + 1) * perRound - 1));
                dm.clearIncomingArchive();
            }
        } catch (const db::DbError& e) {
            clearing = e.message();
        }
        // the mover is stopped and joined whatever happened, so a failure is reported, not a crash
        stop = true;
        mover.join();
        QCOMPARE(clearing, QString());
        QCOMPARE(failure, QString());
        QVERIFY(moved > 0);
        const QString all = QStringLiteral("(SELECT Id FROM Doc_inA UNION ALL SELECT Id FROM Doc_inA_Cleared) u");
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM %1").arg(all)), rounds * perRound + moved);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(DISTINCT Id) FROM %1").arg(all)), rounds * perRound + moved);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), cards - moved);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Cleared b WHERE Cards <> (SELECT count(*) FROM Doc_inA_Cleared k WHERE k.Batch = b.Batch)")), 0);
    }

    // Two copies clear the two archives at the same moment, again and again: every clearing
    // gets a batch of its own, holding exactly its cards.
    void clearingsAtOnceNumberTheirBatchesApart()
    {
        const int rounds = 6, cards = 500;
        QString failure;
        std::atomic<int> kept{0};
        const auto clearer = [&](const QString& archive, const QString& key) {
            try {
                auto c = other(*m_tdb);
                for (int r = 0; r < rounds; ++r) {
                    c->exec(QStringLiteral("INSERT INTO %1 (Id, %2) WITH RECURSIVE n(i) AS (SELECT %3 UNION ALL SELECT i + 1 FROM n WHERE i < %4) "
                                           "SELECT i, CAST(i AS VARCHAR(10)) FROM n")
                                .arg(archive, key)
                                .arg(1000 + r * cards)
                                .arg(1000 + (r + 1) * cards - 1));
                    c->begin(true);
                    if (cleared::keep(*c, archive) > 0)
                        ++kept;
                    c->commit();
                }
            } catch (const db::DbError& e) {
                failure = e.message();
            }
        };
        std::thread a([&] { clearer(QStringLiteral("Doc_inA"), QStringLiteral("Regnom")); });
        std::thread b([&] { clearer(QStringLiteral("Doc_outA"), QStringLiteral("Ish_N")); });
        a.join();
        b.join();
        QCOMPARE(failure, QString());
        QCOMPARE(kept.load(), 2 * rounds);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(DISTINCT Batch) FROM Cleared")), 2 * rounds);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Cleared WHERE Cards <> %1").arg(cards)), 0);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA_Cleared")), rounds * cards);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_outA_Cleared")), rounds * cards);
    }

    // A clearing that fails keeps no batch and leaves the archive whole.
    void failedClearingKeepsNothing()
    {
        m_tdb->execOther(QString::fromUtf8(kOutgoing) + QLatin1Char(';') + refuseDeletes(*m_tdb));
        const QStringList before = rows(*m_tdb, QStringLiteral("Doc_outA"));
        TDM1 dm;
        QVERIFY_THROWS_EXCEPTION(db::DbError, dm.clearOutgoingArchive());
        QCOMPARE(rows(*m_tdb, QStringLiteral("Doc_outA")), before);
        QCOMPARE(rows(*m_tdb, QStringLiteral("Doc_outA_Cleared")), QStringList());
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Cleared")), 0);
    }

    void oldBatchesAreDropped_data()
    {
        QTest::addColumn<QString>("setting");  // keep_cleared_days in the alias file; empty: none
        QTest::addColumn<QStringList>("kept");   // which of the batches cleared 200, 91, 89 and 5 days ago stay
        QTest::newRow("default 90 days") << QString() << QStringList{"89", "5"};
        QTest::newRow("set to 30") << "30" << QStringList{"5"};
        QTest::newRow("set to 365") << "365" << QStringList{"200", "91", "89", "5"};
        QTest::newRow("nonsense falls back") << "-4" << QStringList{"89", "5"};
    }
    void oldBatchesAreDropped()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, kept);
        if (!setting.isEmpty()) {
            QSettings s(db::Database::aliasFilePath(), QSettings::IniFormat);
            s.setValue(QStringLiteral("Doc/keep_cleared_days"), setting);
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        {
            auto c = other(*m_tdb);
            for (int age : {200, 91, 89, 5}) {
                c->begin(true);
                c->exec(QStringLiteral("INSERT INTO Doc_inA (Regnom) VALUES ('%1')").arg(age));
                cleared::keep(*c, QStringLiteral("Doc_inA"), now.addDays(-age));
                c->exec(QStringLiteral("DELETE FROM Doc_inA"));
                c->commit();
            }
        }
        auto c = other(*m_tdb);
        cleared::dropOlderThan(*c, now.addDays(-cleared::keepDays(QStringLiteral("Doc"))));
        QStringList left;
        auto st = c->prepare(QStringLiteral("SELECT k.Regnom FROM Cleared b JOIN Doc_inA_Cleared k ON k.Batch = b.Batch ORDER BY b.Cleared_at"));
        while (st->step())
            left << QString::fromUtf8(st->column(0).toByteArray());
        QCOMPARE(left, kept);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA_Cleared")), kept.size());
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Cleared")), kept.size());
    }

private:
    std::unique_ptr<TestDb> m_tdb;
};

QTEST_GUILESS_MAIN(TstCleared)
#include "tst_cleared.moc"
