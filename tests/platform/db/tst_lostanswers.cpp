// A post whose connection breaks on the way: the server may have saved it and only its answer
// been lost, or never seen it. Posting again must then neither make a second card nor report
// the clerk's own saved change as another user's.
#include "common/socketproxy.h"
#include "common/testdb.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/table.h"

#include <QtTest>

using namespace db;

Q_DECLARE_METATYPE(SocketProxy::Cut)

namespace {

DbError errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DbError& e) {
        return e;
    }
    return DbError(QString());
}

} // namespace

class TstLostAnswers : public QObject {
    Q_OBJECT
private slots:
    void postWhoseConnectionBreaks_data();
    void postWhoseConnectionBreaks();
};

void TstLostAnswers::postWhoseConnectionBreaks_data()
{
    QTest::addColumn<bool>("newCard");
    QTest::addColumn<SocketProxy::Cut>("cut");
    QTest::newRow("new card saved, answer lost: saved once, nothing to repeat") << true << SocketProxy::Cut::AfterServerGotIt;
    QTest::newRow("new card never reached the server: told, saved once when posted again") << true << SocketProxy::Cut::BeforeServerGotIt;
    QTest::newRow("change saved, answer lost: saved, no conflict") << false << SocketProxy::Cut::AfterServerGotIt;
    QTest::newRow("change never reached the server: told, saved when posted again") << false << SocketProxy::Cut::BeforeServerGotIt;
}

void TstLostAnswers::postWhoseConnectionBreaks()
{
    QFETCH(bool, newCard);
    QFETCH(SocketProxy::Cut, cut);
    TestDb tdb(TestDb::postgresql, true);
    SocketProxy proxy(qEnvironmentVariable("PGHOST"), qEnvironmentVariableIntValue("PGPORT") ? qEnvironmentVariableIntValue("PGPORT") : 5432);
    QVERIFY(proxy.listening());
    Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("postgresql"), {}, {}, QStringLiteral("host=%1 %2").arg(proxy.dir(), tdb.connectionString())});
    if (!newCard)
        tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Date, Nazvan) VALUES ('77', DATE '2026-03-02', 'О теплоснабжении')"));

    Table t;
    t.setObjectName(QStringLiteral("T_in"));
    t.setDatabaseName(QStringLiteral("Doc"));
    t.setTableName(QStringLiteral("Doc_in"));
    t.open();
    if (newCard) {
        t.insert();
        t.fieldByName(QStringLiteral("Regnom"))->setAsString(QStringLiteral("77"));
        t.fieldByName(QStringLiteral("Date"))->setAsString(QStringLiteral("02.03.2026"));
    } else
        t.edit();
    t.fieldByName(QStringLiteral("Nazvan"))->setAsString(QStringLiteral("ZQXJ о начале отопительного сезона"));
    t.fieldByName(QStringLiteral("Fabula"))->setAsString(QStringLiteral("Просьба сообщить сроки"));

    proxy.cutAt("ZQXJ", cut);
    const DbError first = errorOf([&] { t.post(); });
    QCOMPARE(proxy.cuts(), 1);
    if (cut == SocketProxy::Cut::AfterServerGotIt) {
        // saved: the clerk has nothing to repeat and sees the card as stored
        QVERIFY2(first.message().isEmpty(), qPrintable(first.message()));
        QCOMPARE(t.state(), DataSetState::Browse);
    } else {
        QCOMPARE(first.kind(), DbError::Kind::ConnectionLost);
        QCOMPARE(t.state(), newCard ? DataSetState::Insert : DataSetState::Edit);
        QCOMPARE(t.fieldByName(QStringLiteral("Nazvan"))->asString(), QStringLiteral("ZQXJ о начале отопительного сезона"));
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Nazvan LIKE 'ZQXJ%'")), 0);
        const DbError again = errorOf([&] { t.post(); });
        QVERIFY2(again.message().isEmpty(), qPrintable(again.message()));
        QCOMPARE(t.state(), DataSetState::Browse);
    }
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 1);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Nazvan LIKE 'ZQXJ%' AND Fabula = 'Просьба сообщить сроки'")), 1);
    QCOMPARE(t.fieldByName(QStringLiteral("Regnom"))->asString(), QStringLiteral("77"));
    QCOMPARE(t.fieldByName(QStringLiteral("Nazvan"))->asString(), QStringLiteral("ZQXJ о начале отопительного сезона"));

    // the next card gets a number of its own
    t.insert();
    t.fieldByName(QStringLiteral("Regnom"))->setAsString(QStringLiteral("78"));
    t.post();
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(DISTINCT Id) FROM Doc_in")), 2);
}

QTEST_GUILESS_MAIN(TstLostAnswers)
#include "tst_lostanswers.moc"
