// An office on a server that fails over: a primary and its streaming standby of the test's own
// (never the cluster other tests share), the primary stopped or restarted under a clerk with a
// card in editing, the standby promoted; the clerks' load run briefly for what it saves.
#include "common/cuttingproxy.h"
#include "data/dm1.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/pg_backend.h"
#include "db/sql.h"
#include "schema/schema.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the cluster script; its "export NAME='value'" lines as a map.
QMap<QString, QString> cluster(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral(REGISTRON_PG_CLUSTER_SCRIPT)} + args);
    const bool done = p.waitForFinished(120000);
    QMap<QString, QString> out;
    if (!done || p.exitCode() != 0) {
        qWarning("pg-cluster.sh %s: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
        return out;
    }
    static const QRegularExpression kv(QStringLiteral("(\\w+)='([^']*)'"));
    for (auto it = kv.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();) {
        const auto m = it.next();
        out.insert(m.captured(1), m.captured(2));
    }
    out.insert(QStringLiteral("ok"), QStringLiteral("1"));
    return out;
}

QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const db::DbError& e) {
        return e.message();
    }
    return {};
}

qint64 scalar(const QString& conninfo, const QString& sql)
{
    auto c = db::openPostgresReader(conninfo);
    auto st = c->prepare(sql);
    return db::readValue(*st).toLongLong();
}

} // namespace

class TstOffice : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void editSurvivesTheServersFailure_data();
    void editSurvivesTheServersFailure();
    void reportsReadFromTheStandbyWhenTheAliasNamesOne();
    void aTransferWhoseAnswerWasLostIsDoneOnce();
    void anOfficeOfClerksLosesAndDuplicatesNothing();

private:
    void editSurvivesTheServersFailureBody();
    void reportsReadFromTheStandbyWhenTheAliasNamesOneBody();
    void aTransferWhoseAnswerWasLostIsDoneOnceBody();
    void anOfficeOfClerksLosesAndDuplicatesNothingBody();
    // an error escaping a test fails it; the clusters are still stopped afterwards
    static void guarded(const std::function<void()>& body)
    {
        try {
            body();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }
    QString primary, standby, user;
    QString primaryDb() const { return QStringLiteral("host=%1 port=5432 dbname=office user=%2").arg(primary, user); }
    QString standbyDb() const { return QStringLiteral("host=%1 port=5432 dbname=office user=%2").arg(standby, user); }
    bool waitForReplay(int cards);
    std::unique_ptr<QTemporaryDir> home;
};

void TstOffice::init()
{
    db::Database::closeAll();
    home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home->path() + QStringLiteral("/data")).toUtf8());
    auto p = cluster({QStringLiteral("start")});
    QVERIFY2(p.contains(QStringLiteral("ok")), "the primary did not start");
    primary = p.value(QStringLiteral("REGISTRON_PG_CLUSTER"));
    user = p.value(QStringLiteral("PGUSER"));
    {
        auto m = db::openPostgres(QStringLiteral("host=%1 port=5432 dbname=postgres user=%2").arg(primary, user));
        m->exec(QStringLiteral("CREATE DATABASE office"));
    }
    {
        auto c = db::openPostgres(primaryDb());
        tools::createTables(*c);
    }
    auto s = cluster({QStringLiteral("standby"), primary});
    QVERIFY2(s.contains(QStringLiteral("ok")), "the standby did not start");
    standby = s.value(QStringLiteral("REGISTRON_PG_STANDBY"));
    // the service entry of an office that fails over: both hosts, the one taking writes chosen
    db::Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("postgresql"), {}, {},
                                                     QStringLiteral("host=%1,%2 port=5432,5432 dbname=office user=%3 target_session_attrs=read-write")
                                                         .arg(primary, standby, user)});
}

void TstOffice::cleanup()
{
    qunsetenv("PGSERVICEFILE");
    DM1 = nullptr;
    db::Database::closeAll();
    if (!primary.isEmpty())
        cluster({QStringLiteral("stop"), primary});
    if (!standby.isEmpty())
        cluster({QStringLiteral("stop"), standby});
    primary.clear();
    standby.clear();
}

bool TstOffice::waitForReplay(int cards)
{
    for (int i = 0; i < 100; ++i) {
        if (scalar(standbyDb(), QStringLiteral("SELECT count(*) FROM Doc_in")) == cards)
            return true;
        QTest::qWait(50);
    }
    return false;
}

void TstOffice::editSurvivesTheServersFailure_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("actWhileAway");
    QTest::addColumn<bool>("changedMeanwhile");
    QTest::newRow("standby promoted: the edit is saved on it") << QStringLiteral("failover") << false << false;
    QTest::newRow("standby promoted, the clerk acted before: told so, then saved") << QStringLiteral("failover") << true << false;
    QTest::newRow("standby promoted, another clerk changed the card: refused") << QStringLiteral("failover") << false << true;
    QTest::newRow("the server restarted: the edit is saved") << QStringLiteral("restart") << false << false;
}

void TstOffice::editSurvivesTheServersFailure()
{
    guarded([this] { editSurvivesTheServersFailureBody(); });
}

void TstOffice::editSurvivesTheServersFailureBody()
{
    QFETCH(QString, how);
    QFETCH(bool, actWhileAway);
    QFETCH(bool, changedMeanwhile);
    if (QTest::currentTestFailed())
        return;
    const bool failover = how == QLatin1String("failover");
    TDM1 dm;
    DM1 = &dm;
    for (int i = 1; i <= 3; ++i) {
        dm.T_in->append();
        dm.T_inRegnom->setAsString(QStringLiteral("F-%1").arg(i));
        dm.T_inKontrol->setAsString(TDM1::kOnControl);
        dm.T_in->post();
    }
    dm.T_in->first();
    const qint64 id = dm.T_inId->asInteger();
    dm.T_in->edit();
    dm.T_inFabula->setAsString(QStringLiteral("Ответ подготовлен"));
    QVERIFY(waitForReplay(3));

    QElapsedTimer outage;
    outage.start();
    QProcess ctl;
    const QString bin = QStringLiteral("/usr/lib/postgresql");
    if (failover) {
        QVERIFY(cluster({QStringLiteral("stop-server"), primary}).contains(QStringLiteral("ok")));
        if (actWhileAway) {
            // no server takes writes now: said so at once, the card stays in editing
            QElapsedTimer t;
            t.start();
            const QString msg = messageOf([&] { dm.T_in->post(); });
            QVERIFY2(msg.contains(QStringLiteral("Нет связи с сервером базы данных")), qPrintable(msg));
            QVERIFY2(t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));
            QCOMPARE(dm.T_in->state(), db::DataSetState::Edit);
        }
        QVERIFY(cluster({QStringLiteral("promote"), standby}).contains(QStringLiteral("ok")));
    } else {
        QVERIFY(cluster({QStringLiteral("restart"), primary}).contains(QStringLiteral("ok")));
    }
    const QString now = failover ? standbyDb() : primaryDb();
    if (changedMeanwhile)
        QCOMPARE(scalar(now, QStringLiteral("WITH u AS (UPDATE Doc_in SET Fabula = 'другой' WHERE Id = %1 RETURNING 1) SELECT count(*) FROM u").arg(id)), 1);

    if (!actWhileAway) {
        // told once, in the clerk's words
        const QString lost = messageOf([&] { dm.T_in->post(); });
        QVERIFY2(lost.contains(QStringLiteral("Связь с сервером базы данных была потеряна и восстановлена. Повторите действие.")), qPrintable(lost));
        QCOMPARE(dm.T_in->state(), db::DataSetState::Edit);
        QCOMPARE(dm.T_inFabula->asString(), QStringLiteral("Ответ подготовлен"));
    }
    const QString again = messageOf([&] { dm.T_in->post(); });
    qInfo("%s: from the server stopping to the card saved: %lld ms", qPrintable(how), outage.elapsed());
    if (changedMeanwhile) {
        QVERIFY2(again.contains(QLatin1String("changed by another user")), qPrintable(again));
        QCOMPARE(dm.T_in->state(), db::DataSetState::Edit);
        QCOMPARE(dm.T_inFabula->asString(), QStringLiteral("Ответ подготовлен"));
        dm.T_in->cancel();
    } else {
        QVERIFY2(again.isEmpty(), qPrintable(again));
        QCOMPARE(scalar(now, QStringLiteral("SELECT count(*) FROM Doc_in WHERE Id = %1 AND Fabula = 'Ответ подготовлен'").arg(id)), 1);
    }
    // the clerk works on: a new card, the count of cards on control, nothing lost or doubled
    dm.T_in->append();
    dm.T_inRegnom->setAsString(QStringLiteral("F-4"));
    dm.T_in->post();
    QCOMPARE(scalar(now, QStringLiteral("SELECT count(*) FROM Doc_in")), 4);
    QCOMPARE(scalar(now, QStringLiteral("SELECT count(DISTINCT Regnom) FROM Doc_in")), 4);
    dm.transferIncoming();
    QCOMPARE(scalar(now, QStringLiteral("SELECT (SELECT count(*) FROM Doc_in) + (SELECT count(*) FROM Doc_inA)")), 4);
}

void TstOffice::reportsReadFromTheStandbyWhenTheAliasNamesOne()
{
    guarded([this] { reportsReadFromTheStandbyWhenTheAliasNamesOneBody(); });
}

void TstOffice::reportsReadFromTheStandbyWhenTheAliasNamesOneBody()
{
    // the reports' service as an office writes it: both hosts, the standby preferred
    const QString services = home->path() + QStringLiteral("/pg_service.conf");
    {
        QFile f(services);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[office-reports]\nhost=%1,%2\nport=5432,5432\ndbname=office\nuser=%3\ntarget_session_attrs=prefer-standby\n")
                    .arg(standby, primary, user)
                    .toUtf8());
    }
    qputenv("PGSERVICEFILE", QFile::encodeName(services));
    auto alias = db::Database::resolveAlias(QStringLiteral("Doc"));
    alias.reportService = QStringLiteral("office-reports");
    db::Database::writeAlias(QStringLiteral("Doc"), alias);
    TDM1 dm;
    DM1 = &dm;
    const auto saved = [&](const QString& regnom) {
        dm.T_in->append();
        dm.T_inRegnom->setAsString(regnom);
        const QString lost = messageOf([&] { dm.T_in->post(); });
        if (!lost.isEmpty())  // once, after the failover
            QVERIFY2(messageOf([&] { dm.T_in->post(); }).isEmpty(), qPrintable(lost));
    };
    // on a standby (10) or the server (0), and whether it shows the card this copy has just saved
    const auto reportSees = [](const QString& regnom) {
        auto r = db::Database::connectForReports(QStringLiteral("Doc"));
        auto st = r->prepare(QStringLiteral("SELECT pg_is_in_recovery()::int * 10 + (SELECT count(*) FROM Doc_in WHERE Regnom = '%1')").arg(regnom));
        return db::readValue(*st).toLongLong();
    };
    saved(QStringLiteral("R-1"));
    QCOMPARE(reportSees(QStringLiteral("R-1")), 11);

    // a failover, and the old primary made the new standby: the reports follow the standby
    QVERIFY(cluster({QStringLiteral("stop-server"), primary}).contains(QStringLiteral("ok")));
    QVERIFY(cluster({QStringLiteral("promote"), standby}).contains(QStringLiteral("ok")));
    QVERIFY(cluster({QStringLiteral("standby"), standby, primary}).contains(QStringLiteral("ok")));
    std::swap(primary, standby);
    saved(QStringLiteral("R-2"));
    QCOMPARE(reportSees(QStringLiteral("R-2")), 11);

    // the standby away: reports read from the server itself
    QVERIFY(cluster({QStringLiteral("stop-server"), standby}).contains(QStringLiteral("ok")));
    QCOMPARE(reportSees(QStringLiteral("R-2")), 1);
}

void TstOffice::aTransferWhoseAnswerWasLostIsDoneOnce()
{
    guarded([this] { aTransferWhoseAnswerWasLostIsDoneOnceBody(); });
}

void TstOffice::aTransferWhoseAnswerWasLostIsDoneOnceBody()
{
    // the network between the clerk and the server cuts the connection as the server commits
    CuttingProxy network(primary);
    db::Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("postgresql"), {}, {},
                                                     network.connectionString(QStringLiteral("dbname=office user=%1").arg(user))});
    TDM1 dm;
    DM1 = &dm;
    for (const QString& regnom : {QStringLiteral("T-1"), QStringLiteral("T-2")}) {
        dm.T_in->append();
        dm.T_inRegnom->setAsString(regnom);
        dm.T_inKontrol->setAsString(TDM1::kExecuted);
        dm.T_in->post();
    }
    dm.T_in->first();
    QCOMPARE(dm.T_inRegnom->asString(), QStringLiteral("T-1"));
    network.cutAt("COMMIT", CuttingProxy::Cut::AfterServer);
    const QString msg = messageOf([&] { dm.transferIncoming(); });
    QVERIFY(network.cutDone());
    // moved, and not told that another clerk deleted it
    QVERIFY2(msg.isEmpty(), qPrintable(msg));
    QCOMPARE(dm.T_inRegnom->asString(), QStringLiteral("T-2"));
    QCOMPARE(scalar(primaryDb(), QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = 'T-1'")), 0);
    QCOMPARE(scalar(primaryDb(), QStringLiteral("SELECT count(*) FROM Doc_inA WHERE Regnom = 'T-1'")), 1);
    // the clerk works on
    dm.transferIncoming();
    QCOMPARE(scalar(primaryDb(), QStringLiteral("SELECT count(*) FROM Doc_inA")), 2);
}

void TstOffice::anOfficeOfClerksLosesAndDuplicatesNothing()
{
    guarded([this] { anOfficeOfClerksLosesAndDuplicatesNothingBody(); });
}

void TstOffice::anOfficeOfClerksLosesAndDuplicatesNothingBody()
{
    // for what it saves, never for its speed: ten clerks for twenty seconds
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(REGISTRON_OFFICE), {QStringLiteral("--clerks"), QStringLiteral("10"), QStringLiteral("--seconds"), QStringLiteral("20"),
                                               QStringLiteral("--think"), QStringLiteral("200"), QStringLiteral("--connection"), primaryDb()});
    QVERIFY(p.waitForFinished(120000));
    const QString text = QString::fromUtf8(p.readAll());
    QVERIFY2(p.exitCode() == 0, qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("INVARIANT cards_missing 0 cards_duplicated 0")), qPrintable(text));
    for (const char* op : {"move", "search", "post", "transfer", "preview"})
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("^P99 %1 [0-9.]+$").arg(QLatin1String(op)), QRegularExpression::MultilineOption)),
                 qPrintable(text));
    // cards were saved at all, and no clerk met an error other than another clerk's work
    QRegularExpression saved(QStringLiteral("new cards saved: (\\d+)"));
    const auto m = saved.match(text);
    QVERIFY2(m.hasMatch() && m.captured(1).toInt() > 50, qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("ERROR ")), qPrintable(text));
}

QTEST_GUILESS_MAIN(TstOffice)
#include "tst_office.moc"
