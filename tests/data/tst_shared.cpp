// Two clerks on one database: what one of them does while the other holds or has committed a
// change to the same card.
#include "common/enginesuite.h"
#include "common/testdb.h"
#include "data/dm1.h"
#include "db/dberror.h"
#include "db/sql.h"

#include <QtTest>
#include <chrono>
#include <thread>

namespace {
QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const db::DbError& e) {
        return e.message();
    }
    return {};
}
} // namespace

class TstShared : public EngineSuite {
    Q_OBJECT
private slots:
    void sameCardTransferredByTwoClerksLandsInTheArchiveOnce();
    void clerkWhoLosesARaceToTransferACardIsToldItWasArchived();
    void clerksRacingForOneCardMoveItOnceAndTheLoserIsToldWhy();
    void countsFollowAnotherClerksCommit();
};

void TstShared::sameCardTransferredByTwoClerksLandsInTheArchiveOnce()
{
    TestDb tdb;
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Nom, Kontrol) VALUES ('1', 'first', 'Исполнено'), ('2', 'second', 'Исполнено')"));
    TDM1 dm;
    dm.T_in->first();
    QCOMPARE(dm.T_inRegnom->asString(), QStringLiteral("1"));
    const qint64 id = dm.T_in->fieldByName(QStringLiteral("Id"))->asInteger();
    // the other clerk is transferring the same card right now
    auto other = tdb.openOther();
    other->begin(true);
    other->exec(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom, Nom, Kontrol) SELECT Id, Regnom, Nom, Kontrol FROM Doc_in WHERE Id = %1").arg(id));
    other->exec(QStringLiteral("DELETE FROM Doc_in WHERE Id = %1").arg(id));
    QString msg = messageOf([&] { dm.transferIncoming(); });
    QVERIFY2(msg.contains(QLatin1String("locked by another")), qPrintable(msg));
    QCOMPARE(dm.T_inRegnom->asString(), QStringLiteral("1"));  // still shown, nothing moved
    other->commit();
    // now the card is gone: this clerk's transfer is refused, not made a second time
    msg = messageOf([&] { dm.transferIncoming(); });
    QVERIFY2(msg.contains(QLatin1String("deleted by another user")), qPrintable(msg));
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA WHERE Id = %1").arg(id)), 1);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Id = %1").arg(id)), 0);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 1);
    QCOMPARE(dm.T_in_arx->recordCount(), 1);
}

void TstShared::clerkWhoLosesARaceToTransferACardIsToldItWasArchived()
{
    // Both clerks see the card; the other's transfer commits while this one's is under way.
    TestDb tdb;
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Nom, Kontrol) VALUES ('1', 'first', 'Исполнено'), ('2', 'second', 'Исполнено')"));
    TDM1 dm;
    dm.T_in->first();
    const qint64 id = dm.T_in->fieldByName(QStringLiteral("Id"))->asInteger();
    auto other = tdb.openOther();
    other->begin(true);
    other->exec(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom, Nom, Kontrol) SELECT Id, Regnom, Nom, Kontrol FROM Doc_in WHERE Id = %1").arg(id));
    other->exec(QStringLiteral("DELETE FROM Doc_in WHERE Id = %1").arg(id));
    std::thread winner([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        other->commit();
    });
    const QString msg = messageOf([&] { dm.transferIncoming(); });
    winner.join();
    QCOMPARE(msg, QStringLiteral("T_in: The record was deleted by another user meanwhile; it was not moved to the archive"));
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA WHERE Id = %1").arg(id)), 1);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 1);
    QCOMPARE(dm.T_in_arx->recordCount(), 1);
    QCOMPARE(dm.T_inRegnom->asString(), QStringLiteral("2"));
}

void TstShared::clerksRacingForOneCardMoveItOnceAndTheLoserIsToldWhy()
{
    // the other clerk's transfer is the same upsert and delete, started at the same moment
    TestDb tdb;
    const int rounds = 12;
    for (int i = 1; i <= rounds; ++i)
        tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Nom, Kontrol) VALUES ('%1', 'n', 'Исполнено')").arg(i));
    TDM1 dm;
    auto other = tdb.openOther();
    const QStringList cols{QStringLiteral("Id"), QStringLiteral("Regnom"), QStringLiteral("Nom"), QStringLiteral("Kontrol")};
    const QString upsert = other->sql().upsert(QStringLiteral("doc_ina"), cols, {QStringLiteral("Id")});
    for (int i = 0; i < rounds; ++i) {
        dm.T_in->first();
        const qint64 id = dm.T_in->fieldByName(QStringLiteral("Id"))->asInteger();
        std::thread rival([&] {
            try {
                other->begin(true);
                auto st = other->prepare(upsert);
                st->bind(0, id);
                st->bind(1, QString::number(i + 1).toUtf8());
                st->bind(2, QByteArray("n"));
                st->bind(3, QStringLiteral("Исполнено").toUtf8());
                while (st->step()) {
                }
                other->exec(QStringLiteral("DELETE FROM Doc_in WHERE Id = %1").arg(id));
                other->commit();
            } catch (const db::DbError&) {
                other->rollback();
            }
        });
        const QString msg = messageOf([&] { dm.transferIncoming(); });
        rival.join();
        if (!msg.isEmpty())
            QCOMPARE(msg, QStringLiteral("T_in: The record was deleted by another user meanwhile; it was not moved to the archive"));
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA WHERE Id = %1").arg(id)), 1);
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Id = %1").arg(id)), 0);
    }
}

void TstShared::countsFollowAnotherClerksCommit()
{
    // the data module's own count query re-reads when another copy committed, and only then
    TestDb tdb;
    TDM1 dm;
    db::Query q;
    q.setObjectName(QStringLiteral("Count"));
    q.setDatabaseName(QStringLiteral("Doc"));
    q.setSql({QStringLiteral("select count (*) as n_naim"), QStringLiteral("from Doc_in_OnControl")});
    q.open();
    q.setLinkedSource(dm.DS1);
    const auto count = [&] { return q.fieldByName(QStringLiteral("n_naim"))->asInteger(); };
    QCOMPARE(count(), 0);
    const int runs = q.runCount();
    dm.T_in->first();
    QCOMPARE(q.runCount(), runs);  // nothing committed: not read again
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol) VALUES ('5', 'Контроль'), ('5', 'Контроль'), ('6', 'Контроль')"));
    dm.T_in->first();
    QCOMPARE(count(), 2);
    tdb.execOther(QStringLiteral("UPDATE Doc_in SET Kontrol = 'Исполнено' WHERE Regnom = '6'"));
    dm.T_in->last();
    QCOMPARE(count(), 1);
}

QTEST_GUILESS_MAIN(TstShared)
#include "tst_shared.moc"
