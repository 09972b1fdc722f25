// Word of other copies' commits on a server: an idle copy takes it in and reads again once per
// short interval, only what reads the tables named, and hears it again after its connection
// broke without the window waiting for a new one; a server that never answers, or a pooler
// that cannot keep a LISTEN, is told within seconds at start.
#include "common/cuttingproxy.h"
#include "common/testdb.h"
#include "db/changewatch.h"
#include "db/database.h"
#include "db/datasource.h"
#include "db/dberror.h"
#include "db/pg_backend.h"
#include "db/query.h"
#include "db/table.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace db;

namespace {

// The launcher's way of showing a count: a query re-run when its register moves.
struct ShownCount {
    Table register_;
    DataSource source;
    Query count;
    explicit ShownCount(const QString& countedTable)
    {
        register_.setObjectName(QStringLiteral("T"));
        register_.setDatabaseName(QStringLiteral("Doc"));
        register_.setTableName(QStringLiteral("Doc_in"));
        register_.open();
        source.setDataSet(&register_);
        count.setObjectName(QStringLiteral("Q"));
        count.setDatabaseName(QStringLiteral("Doc"));
        count.setSql({QStringLiteral("select count(*) as n from %1").arg(countedTable)});
        count.open();
        count.setLinkedSource(&source);
    }
    qint64 shown() { return count.fieldByName(QStringLiteral("n"))->asInteger(); }
};

// A listener on 127.0.0.1 that plays a server: silent (takes the connection, never answers), or
// a pooler that answers the start-up and every statement but refuses LISTEN. Gone after 20 s
// at the latest, so that no test waits longer than that even when the client waits forever.
class FakeServer {
public:
    enum class Mode { Silent, RefusesListen };
    explicit FakeServer(Mode mode) : m_mode(mode)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    bool readFull(int fd, char* p, size_t n)
    {
        while (n > 0) {
            pollfd pf{fd, POLLIN, 0};
            if (m_stop || ::poll(&pf, 1, 100) < 0)
                return false;
            if (!(pf.revents & POLLIN))
                continue;
            const ssize_t got = ::read(fd, p, n);
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
    static void send(int fd, char type, const QByteArray& body)
    {
        QByteArray m(1, type);
        const quint32 len = htonl(quint32(body.size() + 4));
        m.append(reinterpret_cast<const char*>(&len), 4).append(body);
        (void)!::write(fd, m.constData(), size_t(m.size()));
    }
    static QByteArray field(char code, const char* text) { return QByteArray(1, code) + QByteArray(text) + '\0'; }
    static QByteArray int32(quint32 v)
    {
        v = htonl(v);
        return QByteArray(reinterpret_cast<const char*>(&v), 4);
    }
    void talk(int fd)
    {
        for (;;) {  // the start-up: encryption asked for first is declined
            char head[8];
            if (!readFull(fd, head, 8))
                return;
            const quint32 len = ntohl(*reinterpret_cast<quint32*>(head));
            const quint32 code = ntohl(*reinterpret_cast<quint32*>(head + 4));
            QByteArray rest(int(len) - 8, '\0');
            if (!readFull(fd, rest.data(), size_t(rest.size())))
                return;
            if (code == 80877103 || code == 80877104) {
                (void)!::write(fd, "N", 1);
                continue;
            }
            break;
        }
        send(fd, 'R', int32(0));
        const std::pair<const char*, const char*> settings[] = {
            {"server_version", "15.0"}, {"client_encoding", "UTF8"}, {"standard_conforming_strings", "on"}, {"integer_datetimes", "on"}};
        for (const auto& [k, v] : settings)
            send(fd, 'S', QByteArray(k) + '\0' + QByteArray(v) + '\0');
        send(fd, 'K', int32(4242) + int32(1));
        send(fd, 'Z', "I");
        for (;;) {
            char head[5];
            if (!readFull(fd, head, 5))
                return;
            const quint32 len = ntohl(*reinterpret_cast<quint32*>(head + 1));
            QByteArray body(int(len) - 4, '\0');
            if (!readFull(fd, body.data(), size_t(body.size())) || head[0] == 'X')
                return;
            if (head[0] == 'Q' && body.toUpper().contains("LISTEN"))
                send(fd, 'E', field('S', "ERROR") + field('V', "ERROR") + field('C', "0A000")
                                  + field('M', "LISTEN is not allowed in transaction pooling mode") + '\0');
            else
                send(fd, 'C', QByteArray("SET\0", 4));
            send(fd, 'Z', "I");
        }
    }
    void serve()
    {
        QElapsedTimer t;
        t.start();
        while (!m_stop && t.elapsed() < 20000) {
            pollfd pf{m_fd, POLLIN, 0};
            if (::poll(&pf, 1, 100) <= 0)
                continue;
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            if (m_mode == Mode::RefusesListen)
                talk(c);
            else
                while (!m_stop && t.elapsed() < 20000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::close(c);
        }
    }

    Mode m_mode;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

QString openingError(const QString& conninfo, qint64* ms = nullptr, DbError::Kind* kind = nullptr)
{
    QElapsedTimer t;
    t.start();
    QString msg;
    try {
        openPostgres(conninfo);
    } catch (const DbError& e) {
        msg = e.message();
        if (kind)
            *kind = e.kind();
    }
    if (ms)
        *ms = t.elapsed();
    return msg;
}

} // namespace

class TstNotifications : public QObject {
    Q_OBJECT
private slots:
    void init() { ChangeWatch::setInterval(200); }
    void idleCopyReadsAgainOncePerIntervalNotOncePerCommit();
    void wordReachesOnlyWhatReadsTheTableChanged_data();
    void wordReachesOnlyWhatReadsTheTableChanged();
    void anIdleCopyHearsAgainAfterItsConnectionBroke_data();
    void anIdleCopyHearsAgainAfterItsConnectionBroke();
    void aSilentServerIsGivenUpWithinSeconds_data();
    void aSilentServerIsGivenUpWithinSeconds();
    void aPoolerThatCannotKeepListenIsNamedAtStart();
};

void TstNotifications::idleCopyReadsAgainOncePerIntervalNotOncePerCommit()
{
    TestDb tdb(TestDb::postgresql, true);
    ShownCount launcher(QStringLiteral("Doc_in_OnControl"));
    QCOMPARE(launcher.shown(), 0);
    Connection& mine = Database::open(QStringLiteral("Doc"))->connection();
    const int runsBefore = launcher.count.runCount();
    const qint64 statementsBefore = mine.statementsRun();

    // another clerk commits 300 cards on control, one commit each, while this copy waits
    const int commits = 300;
    QElapsedTimer burst;
    burst.start();
    std::atomic<bool> done{false};
    std::thread other([&] {
        auto c = tdb.openOther();
        auto add = c->prepare(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol) VALUES (?, 'Контроль')"));
        for (int i = 0; i < commits; ++i) {
            add->bind(0, QByteArray::number(i + 1));
            readValue(*add);
        }
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    const qint64 burstMs = burst.elapsed();
    other.join();
    // the last of them is shown soon after, without the clerk doing anything
    QTRY_COMPARE_WITH_TIMEOUT(launcher.shown(), qint64(commits), 5000);
    QTest::qWait(3 * ChangeWatch::interval());

    const int reads = launcher.count.runCount() - runsBefore;
    const qint64 statements = mine.statementsRun() - statementsBefore;
    const qint64 intervals = burstMs / ChangeWatch::interval() + 3;
    QVERIFY2(reads <= intervals, qPrintable(QStringLiteral("%1 re-reads for %2 commits in %3 ms").arg(reads).arg(commits).arg(burstMs)));
    // each re-read: word of the latest commits, then the count
    QVERIFY2(statements <= 2 * intervals, qPrintable(QStringLiteral("%1 statements for %2 commits in %3 ms").arg(statements).arg(commits).arg(burstMs)));
    QVERIFY2(double(statements) / commits <= 0.2, qPrintable(QStringLiteral("%1 statements for %2 commits").arg(statements).arg(commits)));
}

void TstNotifications::wordReachesOnlyWhatReadsTheTableChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("readAgain");
    QTest::newRow("a reference book's change: the count stays") << QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (7, 'Иванов')") << false;
    QTest::newRow("an outgoing card: the count stays") << QStringLiteral("INSERT INTO Doc_out (Ish_N) VALUES ('1')") << false;
    QTest::newRow("a card's number, not its control: the count stays") << QStringLiteral("UPDATE Doc_in SET Nom = 'x' WHERE Regnom = '1'") << false;
    QTest::newRow("a card put on control: counted again") << QStringLiteral("UPDATE Doc_in SET Kontrol = 'Контроль' WHERE Regnom = '1'") << true;
    QTest::newRow("a new card on control: counted again") << QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol) VALUES ('2', 'Контроль')") << true;
}

void TstNotifications::wordReachesOnlyWhatReadsTheTableChanged()
{
    QFETCH(QString, change);
    QFETCH(bool, readAgain);
    TestDb tdb(TestDb::postgresql, true);
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('1')"));
    ShownCount launcher(QStringLiteral("Doc_in_OnControl"));
    QCOMPARE(launcher.count.readsTables(), QStringList{QStringLiteral("doc_in_oncontrol")});
    auto dbase = Database::open(QStringLiteral("Doc"));
    const ChangeStamp stamp = dbase->changeStamp({QStringLiteral("Doc_in_OnControl")});
    const int runs = launcher.count.runCount();
    tdb.execOther(change);
    QTest::qWait(4 * ChangeWatch::interval());
    QCOMPARE(launcher.count.runCount() - runs, readAgain ? 1 : 0);
    QCOMPARE(dbase->changeStamp({QStringLiteral("Doc_in_OnControl")}) != stamp, readAgain);
    QCOMPARE(launcher.shown(), readAgain ? 1 : 0);
    // what reads every table hears of every change
    QVERIFY(dbase->changeStamp() != stamp);
}

void TstNotifications::anIdleCopyHearsAgainAfterItsConnectionBroke_data()
{
    QTest::addColumn<bool>("silentAWhile");
    QTest::newRow("ended by the server") << false;
    QTest::newRow("cut by the network, the server silent for a while") << true;
}

void TstNotifications::anIdleCopyHearsAgainAfterItsConnectionBroke()
{
    QFETCH(bool, silentAWhile);
    TestDb tdb(TestDb::postgresql, true);
    CuttingProxy network;
    Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("postgresql"), {}, {}, network.connectionString(tdb.connectionString())});
    ShownCount launcher(QStringLiteral("Doc_in_OnControl"));
    QCOMPARE(launcher.shown(), 0);
    if (silentAWhile) {
        network.setSilent(true);
        network.cutNow();
    } else {
        auto st = Database::open(QStringLiteral("Doc"))->connection().prepare(QStringLiteral("SELECT pg_backend_pid()"));
        tdb.execOther(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(readValue(*st).toLongLong()));
    }
    // the window goes on answering while its connection is made again
    QElapsedTimer since;
    since.start();
    qint64 last = 0, longestGap = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] {
        longestGap = qMax(longestGap, since.elapsed() - last);
        last = since.elapsed();
    });
    tick.start(20);
    QTest::qWait(silentAWhile ? 3000 : 500);
    network.setSilent(false);
    // another clerk puts a card on control: shown without this copy doing anything
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol) VALUES ('1', 'Контроль')"));
    QTRY_COMPARE_WITH_TIMEOUT(launcher.shown(), qint64(1), 15000);
    QVERIFY2(longestGap < 500, qPrintable(QStringLiteral("the window waited %1 ms").arg(longestGap)));
}

void TstNotifications::aSilentServerIsGivenUpWithinSeconds_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("atMostMs");
    QTest::newRow("the program's own bound") << QString() << 8000;
    QTest::newRow("the connection string's own") << QStringLiteral(" connect_timeout=2") << 4000;
}

void TstNotifications::aSilentServerIsGivenUpWithinSeconds()
{
    QFETCH(QString, given);
    QFETCH(int, atMostMs);
    FakeServer silent(FakeServer::Mode::Silent);
    qint64 ms = 0;
    DbError::Kind kind = DbError::Kind::Other;
    const QString msg = openingError(QStringLiteral("host=127.0.0.1 port=%1 dbname=doc sslmode=disable gssencmode=disable").arg(silent.port()) + given, &ms, &kind);
    QVERIFY2(msg.contains(QLatin1String("cannot be reached")), qPrintable(msg));
    // of the kind an action may repeat later (a preview opened while a standby is promoted)
    QCOMPARE(kind, DbError::Kind::Unreachable);
    QVERIFY2(ms <= atMostMs, qPrintable(QStringLiteral("waited %1 ms").arg(ms)));
}

void TstNotifications::aPoolerThatCannotKeepListenIsNamedAtStart()
{
    FakeServer pooler(FakeServer::Mode::RefusesListen);
    const QString msg = openingError(QStringLiteral("host=127.0.0.1 port=%1 dbname=doc sslmode=disable gssencmode=disable").arg(pooler.port()));
    QVERIFY2(msg.contains(QLatin1String("pool_mode = session")) && msg.contains(QLatin1String("PgBouncer")), qPrintable(msg));
    QVERIFY2(msg.contains(QLatin1String("LISTEN is not allowed in transaction pooling mode")), qPrintable(msg));
}

QTEST_GUILESS_MAIN(TstNotifications)
#include "tst_notifications.moc"
