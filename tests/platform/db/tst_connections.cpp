// What a connection must survive: a reader of its own opened beside it, a long read while
// others save, a server that restarts under it, a connection cut under it (by the server, or by
// the network before or after the server had a change); and errors told apart by kind on every
// engine.
#include "common/cuttingproxy.h"
#include "common/testdb.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/snapshot.h"
#include "db/table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace db;

namespace {

std::unique_ptr<Table> openTable(const QString& name)
{
    auto t = std::make_unique<Table>();
    t->setObjectName(QStringLiteral("T"));
    t->setDatabaseName(QStringLiteral("Doc"));
    t->setTableName(name);
    t->open();
    return t;
}

// The error a call throws (kind Other with an empty message when it throws none).
DbError errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DbError& e) {
        return e;
    }
    return DbError(QString());
}

// The POSIX locks this process holds on a file, as the kernel lists them.
int locksHeldOn(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    QFile f(QStringLiteral("/proc/locks"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    const QByteArray inode = ':' + QByteArray::number(qulonglong(st.st_ino));
    int n = 0;
    // "1: POSIX  ADVISORY  READ 4711 08:02:1234567 128 128"
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> w = line.simplified().split(' ');
        if (w.size() >= 6 && w[1] == "POSIX" && w[4] == pid && w[5].endsWith(inode))
            ++n;
    }
    return n;
}

// Restarts the tests' private server as its owner, the way an administrator would.
void restartServer()
{
    const QString cluster = qEnvironmentVariable("REGISTRON_PG_CLUSTER");
    QVERIFY2(!cluster.isEmpty(), "the test command starts a private PostgreSQL cluster (REGISTRON_PG_CLUSTER)");
    QString pgCtl;
    for (const QFileInfo& d : QDir(QStringLiteral("/usr/lib/postgresql")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed))
        if (QFileInfo::exists(d.filePath() + QStringLiteral("/bin/pg_ctl"))) {
            pgCtl = d.filePath() + QStringLiteral("/bin/pg_ctl");
            break;
        }
    QVERIFY2(!pgCtl.isEmpty(), "pg_ctl not found");
    QStringList args{pgCtl, QStringLiteral("-D"), cluster + QStringLiteral("/data"), QStringLiteral("-l"), cluster + QStringLiteral("/server.log"),
                     QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("restart"), QStringLiteral("-m"), QStringLiteral("fast")};
    QString program = args.takeFirst();
    if (::geteuid() == 0) {
        args = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args;
        program = QStringLiteral("runuser");
    }
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    QVERIFY(p.waitForFinished(90000));
    QCOMPARE(p.exitCode(), 0);
}

// Ends a connection's server process as an administrator would (pg_terminate_backend), and
// waits until it is gone.
void endOnServer(TestDb& tdb, qint64 pid)
{
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT pg_terminate_backend(%1)::int").arg(pid)), 1);
    for (int i = 0; i < 200 && tdb.scalarOther(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid)) > 0; ++i)
        QThread::msleep(10);  // no event loop: nothing may take in the news before the clerk acts
}

qint64 backendPid()
{
    auto st = Database::open(QStringLiteral("Doc"))->connection().prepare(QStringLiteral("SELECT pg_backend_pid()"));
    return readValue(*st).toLongLong();
}

} // namespace

class TstConnections : public QObject {
    Q_OBJECT
private slots:
    void previewKeepsTheProgramsLockOnItsFile();
    void logShrinksAfterALongPreview();
    void editSurvivesAServerRestart_data();
    void editSurvivesAServerRestart();
    void editSurvivesACutConnection_data();
    void editSurvivesACutConnection();
    void aServerSilentAfterACutIsToldWithinSeconds();
    void aTransactionCutMidwayIsNotFinishedOnANewConnection();
    void errorsHaveOneKindOnEveryEngine_data();
    void errorsHaveOneKindOnEveryEngine();
};

void TstConnections::previewKeepsTheProgramsLockOnItsFile()
{
    TestDb tdb(TestDb::sqlite, true);
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('1'), ('2'), ('3')"));
    auto t = openTable(QStringLiteral("Doc_in"));
    // the lock that tells another copy on close that this one still uses the log
    QVERIFY(locksHeldOn(tdb.file()) > 0);
    {
        SnapshotReader preview(QStringLiteral("Doc"), t->cursorShape());
        QCOMPARE(preview.rows(0, 10).size(), 3);
        QVERIFY2(locksHeldOn(tdb.file()) > 0, "opening a preview dropped the lock on the database file");
    }
    QVERIFY2(locksHeldOn(tdb.file()) > 0, "closing a preview dropped the lock on the database file");
}

void TstConnections::logShrinksAfterALongPreview()
{
    TestDb tdb(TestDb::sqlite, true);
    auto t = openTable(QStringLiteral("Doc_in"));
    Connection& c = Database::open(QStringLiteral("Doc"))->connection();
    const QString log = tdb.file() + QStringLiteral("-wal");
    const QString text = QString(2000, QChar(0x0416));  // 4000 bytes of UTF-8 a card
    qint64 grown = 0;
    {
        SnapshotReader preview(QStringLiteral("Doc"), t->cursorShape());
        QVERIFY(preview.consistent());
        preview.rows(0, 10);
        // saves while the preview holds its view: the log cannot start over meanwhile
        auto add = c.prepare(c.sql().insert(QStringLiteral("Doc_in"), {QStringLiteral("Regnom"), QStringLiteral("Nazvan")}));
        for (int round = 0; round < 5; ++round) {
            c.begin(true);
            for (int i = 0; i < 1200; ++i) {
                add->bind(0, QByteArray::number(round * 10000 + i));
                add->bind(1, text.toUtf8());
                readValue(*add);
            }
            c.commit();
        }
        grown = QFileInfo(log).size();
    }
    QVERIFY2(grown > 20 * 1024 * 1024, qPrintable(QString::number(grown)));
    // a few saves after the preview: the log is folded into the file and starts over, small
    for (int i = 0; i < 3; ++i)
        c.exec(QStringLiteral("UPDATE Doc_in SET Nom = '%1' WHERE Regnom = '1'").arg(i));
    const qint64 after = QFileInfo(log).size();
    QVERIFY2(after <= 16 * 1024 * 1024, qPrintable(QStringLiteral("the log is %1 bytes after the preview").arg(after)));
}

void TstConnections::editSurvivesAServerRestart_data()
{
    QTest::addColumn<bool>("changedMeanwhile");
    QTest::newRow("the row as read: the edit is saved") << false;
    QTest::newRow("another copy changed the row: refused, still editing") << true;
}

void TstConnections::editSurvivesAServerRestart()
{
    QFETCH(bool, changedMeanwhile);
    TestDb tdb(TestDb::postgresql, true);
    tdb.execOther(QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (1, 'Иванов'), (2, 'Петров')"));
    auto t = openTable(QStringLiteral("Avtor"));
    Field* name = t->fieldByName(QStringLiteral("Avtor"));
    t->edit();
    name->setAsString(QStringLiteral("Сидоров"));
    restartServer();
    if (QTest::currentTestFailed())
        return;
    if (changedMeanwhile)
        tdb.execOther(QStringLiteral("UPDATE Avtor SET Avtor = 'Кузнецов' WHERE Id = 1"));

    // told once, in the clerk's words; nothing of the edit is lost
    const DbError lost = errorOf([&] { t->post(); });
    QCOMPARE(lost.kind(), DbError::Kind::ConnectionLost);
    QVERIFY2(lost.message().contains(QStringLiteral("Связь с сервером базы данных была потеряна и восстановлена. Повторите действие.")),
             qPrintable(lost.message()));
    QCOMPARE(t->state(), DataSetState::Edit);
    QCOMPARE(name->asString(), QStringLiteral("Сидоров"));

    const DbError again = errorOf([&] { t->post(); });
    if (!changedMeanwhile) {
        QVERIFY2(again.message().isEmpty(), qPrintable(again.message()));
        QCOMPARE(t->state(), DataSetState::Browse);
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Avtor WHERE Id = 1 AND Avtor = 'Сидоров'")), 1);
    } else {
        QCOMPARE(again.kind(), DbError::Kind::Conflict);
        QVERIFY2(again.message().contains(QLatin1String("changed by another user")), qPrintable(again.message()));
        QCOMPARE(t->state(), DataSetState::Edit);
        QCOMPARE(name->asString(), QStringLiteral("Сидоров"));
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Avtor WHERE Id = 1 AND Avtor = 'Кузнецов'")), 1);
    }
    // the connection serves on: moves, reads, and word of other copies' commits
    t->cancel();
    t->last();
    QCOMPARE(name->asString(), QStringLiteral("Петров"));
    auto db = Database::open(QStringLiteral("Doc"));
    const ChangeStamp before = db->changeStamp();
    tdb.execOther(QStringLiteral("UPDATE Avtor SET Avtor = 'Орлов' WHERE Id = 2"));
    QTRY_VERIFY(db->changeStamp() != before);
}

void TstConnections::editSurvivesACutConnection_data()
{
    QTest::addColumn<QString>("cut");
    QTest::addColumn<bool>("newCard");
    QTest::addColumn<bool>("changedMeanwhile");
    QTest::newRow("ended by the server: saved on the retry") << QStringLiteral("ended") << false << false;
    QTest::newRow("ended by the server, another copy changed the card: refused") << QStringLiteral("ended") << false << true;
    QTest::newRow("ended by the server while the copy waited: saved without a word") << QStringLiteral("ended while waiting") << false << false;
    QTest::newRow("cut before the server had the change: saved on the retry") << QStringLiteral("before") << false << false;
    QTest::newRow("cut after the server saved the change: saved, not refused") << QStringLiteral("after") << false << false;
    QTest::newRow("cut after the server saved the change, then another copy's: refused") << QStringLiteral("after") << false << true;
    QTest::newRow("cut before the server had a new card: saved on the retry") << QStringLiteral("before") << true << false;
    QTest::newRow("cut after the server saved a new card: one card, not two") << QStringLiteral("after") << true << false;
}

void TstConnections::editSurvivesACutConnection()
{
    QFETCH(QString, cut);
    QFETCH(bool, newCard);
    QFETCH(bool, changedMeanwhile);
    TestDb tdb(TestDb::postgresql, true);
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Fabula) VALUES ('1', 'Запрос'), ('2', 'Ответ')"));
    CuttingProxy proxy;
    Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("postgresql"), {}, {}, proxy.connectionString(tdb.connectionString())});
    auto t = openTable(QStringLiteral("Doc_in"));
    const qint64 pid = backendPid();
    Field* fabula = t->fieldByName(QStringLiteral("Fabula"));
    const QString text = newCard ? QStringLiteral("Письмо о поставке") : QStringLiteral("Ответ подготовлен");
    if (newCard) {
        t->append();
        t->fieldByName(QStringLiteral("Regnom"))->setAsString(QStringLiteral("3"));
    } else
        t->edit();
    fabula->setAsString(text);

    const bool waited = cut == QLatin1String("ended while waiting");
    if (waited)
        Database::open(QStringLiteral("Doc"))->changeWatch();  // what a window showing a count keeps
    if (cut.startsWith(QLatin1String("ended")))
        endOnServer(tdb, pid);
    else
        proxy.cutAt(text.toUtf8(), cut == QLatin1String("before") ? CuttingProxy::Cut::BeforeServer : CuttingProxy::Cut::AfterServer);
    if (QTest::currentTestFailed())
        return;
    if (waited)
        QTest::qWait(300);  // the copy waits for the clerk and hears its connection close

    QElapsedTimer took;
    took.start();
    if (!waited) {
        // told once, at once, in the clerk's words; nothing of the edit is lost
        const DbError lost = errorOf([&] { t->post(); });
        QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(lost.kind(), DbError::Kind::ConnectionLost);
        QVERIFY2(lost.message().contains(QStringLiteral("Связь с сервером базы данных была потеряна и восстановлена. Повторите действие.")),
                 qPrintable(lost.message()));
        QCOMPARE(t->state(), newCard ? DataSetState::Insert : DataSetState::Edit);
        QCOMPARE(fabula->asString(), text);
        if (cut != QLatin1String("ended"))
            QVERIFY(proxy.cutDone());
    }
    if (changedMeanwhile)
        tdb.execOther(QStringLiteral("UPDATE Doc_in SET Fabula = 'Другой ответ' WHERE Regnom = '1'"));

    const DbError again = errorOf([&] { t->post(); });
    if (changedMeanwhile) {
        QCOMPARE(again.kind(), DbError::Kind::Conflict);
        QVERIFY2(again.message().contains(QLatin1String("changed by another user")), qPrintable(again.message()));
        QCOMPARE(t->state(), DataSetState::Edit);
        QCOMPARE(fabula->asString(), text);
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = '1' AND Fabula = 'Другой ответ'")), 1);
        return;
    }
    QVERIFY2(again.message().isEmpty(), qPrintable(again.message()));
    QCOMPARE(t->state(), DataSetState::Browse);
    QCOMPARE(fabula->asString(), text);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Fabula = '%1'").arg(text)), 1);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), newCard ? 3 : 2);
    // the card shown is the one saved, and the copy works on
    QCOMPARE(t->fieldByName(QStringLiteral("Regnom"))->asString(), newCard ? QStringLiteral("3") : QStringLiteral("1"));
    t->first();
    QCOMPARE(fabula->asString(), newCard ? QStringLiteral("Запрос") : text);
}

void TstConnections::aServerSilentAfterACutIsToldWithinSeconds()
{
    TestDb tdb(TestDb::postgresql, true);
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Fabula) VALUES ('1', 'Запрос')"));
    CuttingProxy proxy;
    Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("postgresql"), {}, {}, proxy.connectionString(tdb.connectionString())});
    auto t = openTable(QStringLiteral("Doc_in"));
    Field* fabula = t->fieldByName(QStringLiteral("Fabula"));
    t->edit();
    fabula->setAsString(QStringLiteral("Ответ подготовлен"));
    // the connection cut, and the server then takes connections without answering
    proxy.setSilent(true);
    proxy.cutNow();
    QThread::msleep(100);
    QElapsedTimer took;
    took.start();
    const DbError away = errorOf([&] { t->post(); });
    QVERIFY2(took.elapsed() < 8000, qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
    QCOMPARE(away.kind(), DbError::Kind::Unreachable);
    QVERIFY2(away.message().contains(QStringLiteral("Нет связи с сервером базы данных")), qPrintable(away.message()));
    QCOMPARE(t->state(), DataSetState::Edit);
    QCOMPARE(fabula->asString(), QStringLiteral("Ответ подготовлен"));
    // the server answers again: the clerk's next save connects and saves
    proxy.setSilent(false);
    const DbError again = errorOf([&] { t->post(); });
    QVERIFY2(again.message().isEmpty(), qPrintable(again.message()));
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Fabula = 'Ответ подготовлен'")), 1);
}

void TstConnections::aTransactionCutMidwayIsNotFinishedOnANewConnection()
{
    TestDb tdb(TestDb::postgresql, true);
    auto t = openTable(QStringLiteral("Doc_in"));
    const qint64 pid = backendPid();
    Connection& c = Database::open(QStringLiteral("Doc"))->connection();
    c.begin(true);
    c.exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('1')"));
    endOnServer(tdb, pid);
    if (QTest::currentTestFailed())
        return;
    // the word of others' commits is taken in between two steps (a progress bar lets the
    // window wait): the connection is found closed there, not by a statement
    for (int i = 0; i < 100 && c.changeSocket() >= 0; ++i) {
        c.takeChanges();
        QThread::msleep(10);
    }
    QCOMPARE(c.changeSocket(), -1);
    const DbError lost = errorOf([&] {
        c.exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('2')"));
        c.commit();
    });
    QCOMPARE(lost.kind(), DbError::Kind::ConnectionLost);
    c.rollback();
    // the first step went with the old connection; the second is not done alone on a new one
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 0);
    QVERIFY(!c.inTransaction());
    c.exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('3')"));
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 1);
}

void TstConnections::errorsHaveOneKindOnEveryEngine_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("otherHoldsTheRow");
    QTest::addColumn<int>("kind");
    for (const QString& b : {TestDb::sqlite, TestDb::postgresql}) {
        const QByteArray e = b.toLatin1();
        QTest::newRow(e + ": a key that is there") << b << QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (1, 'x')") << false << int(DbError::Kind::KeyViolation);
        QTest::newRow(e + ": a code outside its range") << b << QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (40000, 'x')") << false
                                                         << int(DbError::Kind::CheckViolation);
        QTest::newRow(e + ": a row another copy is writing") << b << QStringLiteral("UPDATE Avtor SET Avtor = 'y' WHERE Id = 1") << true
                                                             << int(DbError::Kind::Busy);
        QTest::newRow(e + ": no such table") << b << QStringLiteral("SELECT * FROM Nowhere") << false << int(DbError::Kind::Other);
    }
}

void TstConnections::errorsHaveOneKindOnEveryEngine()
{
    QFETCH(QString, backend);
    QFETCH(QString, sql);
    QFETCH(bool, otherHoldsTheRow);
    QFETCH(int, kind);
    TestDb tdb(backend, true);
    tdb.execOther(QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (1, 'Иванов')"));
    Connection& c = Database::open(QStringLiteral("Doc"))->connection();
    std::unique_ptr<Connection> other;
    if (otherHoldsTheRow) {
        // waited for a moment only: the test need not sit out the program's patience
        c.exec(tdb.postgres() ? QStringLiteral("SET lock_timeout = '100ms'") : QStringLiteral("PRAGMA busy_timeout = 100"));
        other = tdb.openOther();
        other->begin(true);
        other->exec(QStringLiteral("UPDATE Avtor SET Avtor = 'z' WHERE Id = 1"));
    }
    const DbError e = errorOf([&] { c.exec(sql); });
    QVERIFY2(!e.message().isEmpty(), "the statement ran");
    QCOMPARE(int(e.kind()), kind);
    if (other)
        other->rollback();
}

QTEST_GUILESS_MAIN(TstConnections)
#include "tst_connections.moc"
