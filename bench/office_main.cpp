// registron-office: an office of clerks on one PostgreSQL server, for load and failover.
//
//   registron-office --clerks N (--minutes M | --seconds S) (--service NAME | --connection STR)
//                    [--think MS] [--seed N]
//   registron-office --clerks N --failovers F [--every S] [--cluster-script PATH] [--think MS]
//
// Each clerk is a process of its own with its own data module and connection, doing a clerk's
// mix with pauses between actions: moves and searches on the register, new cards and changed
// ones posted, transfers to the archive, now and then a preview of a list. Beside them one
// idle copy only shows the launcher's counts, so that what others' commits cost a copy that
// does nothing is measured. At the end every card a clerk was told was saved is looked for:
// present exactly once in the register or its archive.
//
// With --failovers the office works on a primary and its streaming standby of its own (made
// with the cluster script): every S seconds the primary is stopped, the standby promoted and a
// new standby made of the new primary in the old one's place, F times over; it tells how long
// each took until every clerk worked again.
#include "data/dm1.h"
#include "db/changewatch.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/pg_backend.h"
#include "db/snapshot.h"
#include "schema/schema.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>

namespace {

QTextStream out(stdout);

QString argValue(const QStringList& a, const QString& name, const QString& fallback = {})
{
    const int i = int(a.indexOf(name));
    return i >= 0 && i + 1 < a.size() ? a[i + 1] : fallback;
}

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

// the run ends at its time, or earlier when the office makes this file (a failover run)
bool running(qint64 untilMs, const QString& stopFile)
{
    return now() < untilMs && (stopFile.isEmpty() || !QFileInfo::exists(stopFile));
}

const QStringList kOps{QStringLiteral("move"), QStringLiteral("search"), QStringLiteral("post"), QStringLiteral("transfer"), QStringLiteral("preview")};

// --- one clerk -------------------------------------------------------------------------------

int clerk(int no, qint64 untilMs, int thinkMs, quint32 seed, const QString& stopFile)
{
    QRandomGenerator rnd(seed + quint32(no) * 7919u);
    TDM1 dm;
    DM1 = &dm;
    dm.T_in->setIndexName(QStringLiteral("reg"));
    dm.T_in->first();
    int made = 0;
    auto timed = [&](const QString& op, const std::function<void()>& f) {
        // A lost connection is told and the action repeated, as a clerk would: at once when the
        // connection was made again, every quarter of a second while no server takes writes.
        QElapsedTimer patience;
        patience.start();
        bool told = false;
        while (patience.elapsed() < 60000) {
            const qint64 began = now();
            QElapsedTimer t;
            t.start();
            try {
                f();
                out << "S " << op << ' ' << double(t.nsecsElapsed()) / 1e6 << ' ' << began << '\n';
                return true;
            } catch (const db::DbError& e) {
                using K = db::DbError::Kind;
                if (e.kind() == K::ConnectionLost || e.kind() == K::Unreachable) {
                    if (!told)
                        out << "LOST " << op << ' ' << int(e.kind()) << '\n';
                    told = true;
                    QThread::msleep(e.kind() == K::Unreachable ? 250 : 0);
                    continue;
                }
                // another clerk got there first: the card stays as it is, nothing is lost
                if (e.kind() == K::Conflict || e.kind() == K::Busy || e.kind() == K::KeyViolation) {
                    out << "REFUSED " << op << '\n';
                } else
                    out << "ERROR " << op << ' ' << e.message().simplified() << '\n';
                if (dm.T_in->editing())
                    dm.T_in->cancel();
                return false;
            }
        }
        out << "GAVEUP " << op << '\n';
        if (dm.T_in->editing())
            dm.T_in->cancel();
        return false;
    };
    while (running(untilMs, stopFile)) {
        QThread::msleep(quint32(rnd.bounded(thinkMs / 2, thinkMs * 3 / 2 + 1)));
        const int pick = rnd.bounded(100);
        if (pick < 40) {
            timed(QStringLiteral("move"), [&] {
                if (rnd.bounded(2))
                    dm.T_in->next();
                else
                    dm.T_in->prior();
                if (dm.T_in->eof() || dm.T_in->bof())
                    dm.T_in->first();
            });
        } else if (pick < 55) {
            const QString key = QStringLiteral("K%1").arg(rnd.bounded(100), 2, 10, QLatin1Char('0'));
            timed(QStringLiteral("search"), [&] { dm.T_in->findNearest(key.toUtf8()); });
        } else if (pick < 75) {
            // ten characters, as the field holds: the clerk in two base-36 digits, then the card
            const QString regnom = QStringLiteral("K%1-%2").arg(no, 2, 36, QLatin1Char('0')).arg(++made, 6, 10, QLatin1Char('0'));
            bool begun = false;
            const bool saved = timed(QStringLiteral("post"), [&] {
                if (!begun) {
                    dm.T_in->append();
                    begun = true;
                    dm.T_inRegnom->setAsString(regnom);
                    dm.T_inNom->setAsString(QString::number(made));
                    dm.T_inKontrol->setAsString(rnd.bounded(2) ? TDM1::kOnControl : TDM1::kExecuted);
                    dm.T_inFabula->setAsString(QStringLiteral("Письмо о поставке %1").arg(made));
                }
                dm.T_in->post();
            });
            if (saved)
                out << "COMMITTED " << regnom << '\n';
        } else if (pick < 90) {
            bool begun = false;
            timed(QStringLiteral("post"), [&] {
                if (!begun) {
                    if (dm.T_in->eof() && dm.T_in->bof())
                        return;
                    dm.T_in->edit();
                    begun = true;
                    dm.T_inFabula->setAsString(QStringLiteral("Изменено клерком %1: %2").arg(no).arg(rnd.generate()));
                }
                dm.T_in->post();
            });
        } else if (pick < 97) {
            timed(QStringLiteral("transfer"), [&] {
                if (!(dm.T_in->eof() && dm.T_in->bof()))
                    dm.transferIncoming();
            });
        } else {
            timed(QStringLiteral("preview"), [&] {
                db::SnapshotReader preview(QStringLiteral("Doc"), dm.T_in->cursorShape());
                preview.rows(0, 20);
            });
        }
        out.flush();
    }
    out << "STATEMENTS " << dm.T_in->database()->connection().statementsRun() << '\n';
    out.flush();
    DM1 = nullptr;
    return 0;
}

// --- the idle copy: the launcher's counts, nothing else ---------------------------------------

int idle(qint64 untilMs, qint64 startMs, const QString& stopFile)
{
    db::Table reg;
    reg.setObjectName(QStringLiteral("T_in"));
    reg.setDatabaseName(QStringLiteral("Doc"));
    reg.setTableName(QStringLiteral("Doc_in"));
    reg.open();
    db::DataSource ds;
    ds.setDataSet(&reg);
    db::Query count;
    count.setObjectName(QStringLiteral("Query1"));
    count.setDatabaseName(QStringLiteral("Doc"));
    count.setSql({QStringLiteral("select count(*) as n_naim from Doc_in_OnControl")});
    count.open();
    count.setLinkedSource(&ds);
    db::Connection& c = reg.database()->connection();
    qint64 before = 0;
    int runsBefore = 0;
    // counted from when the clerks begin, until they end
    QTimer::singleShot(int(std::max<qint64>(0, startMs - QDateTime::currentMSecsSinceEpoch())), [&] {
        before = c.statementsRun();
        runsBefore = count.runCount();
    });
    QTimer end;
    QObject::connect(&end, &QTimer::timeout, [&] {
        if (running(untilMs, stopFile))
            return;
        end.stop();
        out << "IDLE statements " << (c.statementsRun() - before) << " rereads " << (count.runCount() - runsBefore) << " shown "
            << count.fieldByName(QStringLiteral("n_naim"))->asInteger() << '\n';
        out.flush();
        QCoreApplication::quit();
    });
    end.start(100);
    return QCoreApplication::exec();
}

// --- the servers of a failover run ------------------------------------------------------------

// A primary and its streaming standby of this run's own, made with the cluster script, each
// in a directory whose Unix socket the clerks' connection names. Failed over, the new standby
// is made in the old primary's directory, so that the two hosts the clerks know stay the same.
class Servers {
public:
    struct Failover {
        qint64 began = 0, down = 0, promoted = 0, standbyAgain = 0;
    };

    explicit Servers(QString script) : m_script(std::move(script)) {}
    ~Servers()
    {
        for (const QString& dir : {m_primary, m_standby})
            if (!dir.isEmpty())
                run({QStringLiteral("stop"), dir});
    }
    // the clerks' connection string: both hosts, the one taking writes chosen; empty on failure
    QString start()
    {
        const auto p = run({QStringLiteral("start")});
        m_primary = p.value(QStringLiteral("REGISTRON_PG_CLUSTER"));
        m_user = p.value(QStringLiteral("PGUSER"));
        if (m_primary.isEmpty())
            return {};
        db::openPostgres(at(m_primary, QStringLiteral("postgres")))->exec(QStringLiteral("CREATE DATABASE office"));
        tools::createTables(*db::openPostgres(at(m_primary, QStringLiteral("office"))));
        m_standby = run({QStringLiteral("standby"), m_primary}).value(QStringLiteral("REGISTRON_PG_STANDBY"));
        if (m_standby.isEmpty())
            return {};
        return QStringLiteral("host=%1,%2 port=5432,5432 dbname=office user=%3 target_session_attrs=read-write").arg(m_primary, m_standby, m_user);
    }
    // the primary stopped, the standby promoted, a new standby made of it
    bool failover(Failover& f)
    {
        // the standby follows the primary before it is needed
        auto c = db::openPostgres(at(m_primary, QStringLiteral("office")));
        auto streams = c->prepare(QStringLiteral("SELECT count(*) FROM pg_stat_replication WHERE state = 'streaming'"));
        for (int i = 0; i < 600 && db::readValue(*streams).toLongLong() == 0; ++i)
            QThread::msleep(100);
        streams.reset();
        c.reset();
        f.began = now();
        if (!run({QStringLiteral("stop-server"), m_primary}).contains(QStringLiteral("ok")))
            return false;
        f.down = now();
        if (!run({QStringLiteral("promote"), m_standby}).contains(QStringLiteral("ok")))
            return false;
        f.promoted = now();
        if (!run({QStringLiteral("standby"), m_standby, m_primary}).contains(QStringLiteral("ok")))
            return false;
        f.standbyAgain = now();
        std::swap(m_primary, m_standby);
        return true;
    }

private:
    QString at(const QString& dir, const QString& database) const
    {
        return QStringLiteral("host=%1 port=5432 dbname=%2 user=%3").arg(dir, database, m_user);
    }
    // the script's "export NAME='value'" lines, and "ok" when it succeeded
    QMap<QString, QString> run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral("bash"), QStringList{m_script} + args);
        QMap<QString, QString> out;
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            std::fprintf(stderr, "registron-office: %s %s: %s\n", qPrintable(m_script), qPrintable(args.join(' ')), p.readAllStandardError().constData());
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

    QString m_script, m_primary, m_standby, m_user;
};

// --- the office -------------------------------------------------------------------------------

double percentile(QVector<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min<qsizetype>(v.size() - 1, qsizetype(p * double(v.size())))];
}

int office(const QStringList& a)
{
    const int clerks = argValue(a, QStringLiteral("--clerks"), QStringLiteral("10")).toInt();
    const int failovers = argValue(a, QStringLiteral("--failovers"), QStringLiteral("0")).toInt();
    const double every = argValue(a, QStringLiteral("--every"), QStringLiteral("10")).toDouble();
    double seconds = argValue(a, QStringLiteral("--seconds")).toDouble();
    if (seconds <= 0)
        seconds = argValue(a, QStringLiteral("--minutes"), QStringLiteral("1")).toDouble() * 60;
    const QString service = argValue(a, QStringLiteral("--service"));
    QString conninfo = service.isEmpty() ? argValue(a, QStringLiteral("--connection")) : db::serviceConnectionString(service);
    if (clerks < 1 || clerks > 500 || seconds <= 0 || seconds > 24 * 3600 || failovers < 0 || failovers > 1000 || every < 1
        || (conninfo.isEmpty() && failovers == 0)) {
        std::fprintf(stderr, "usage: registron-office --clerks N (--minutes M | --seconds S) (--service NAME | --connection STR) [--think MS]\n"
                             "       registron-office --clerks N --failovers F [--every S] [--cluster-script PATH] [--think MS]\n");
        return 2;
    }
    const QString think = argValue(a, QStringLiteral("--think"), QStringLiteral("400"));
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    std::unique_ptr<Servers> servers;
    if (failovers > 0) {
        servers = std::make_unique<Servers>(argValue(a, QStringLiteral("--cluster-script"), QStringLiteral(REGISTRON_PG_CLUSTER_SCRIPT)));
        conninfo = servers->start();
        if (conninfo.isEmpty())
            return 1;
    }
    db::Database::Alias alias;
    alias.driver = db::Database::serverDriver();
    alias.connection = service.isEmpty() ? conninfo : QString();
    alias.service = service;
    db::Database::writeAlias(QStringLiteral("Doc"), alias);
    auto admin = db::openPostgres(conninfo);
    if (!admin->tables().contains(QStringLiteral("Doc_in"), Qt::CaseInsensitive))
        tools::createTables(*admin);
    auto stat = [&](const QString& sql) {
        auto st = admin->prepare(sql);
        return db::readValue(*st).toLongLong();
    };
    // the check of every card saved needs cards of this run alone
    if (stat(QStringLiteral("SELECT (SELECT count(*) FROM Doc_in WHERE Regnom LIKE 'K__-%') + (SELECT count(*) FROM Doc_inA WHERE Regnom LIKE 'K__-%')")) > 0) {
        std::fprintf(stderr, "registron-office: the database holds the cards of an earlier run; give it an empty database\n");
        return 2;
    }
    const QString dbStat = QStringLiteral("SELECT %1 FROM pg_stat_database WHERE datname = current_database()");
    const qint64 commitsBefore = stat(dbStat.arg(QStringLiteral("xact_commit")));
    const qint64 rollbacksBefore = stat(dbStat.arg(QStringLiteral("xact_rollback")));

    const qint64 start = now() + 3000;  // every copy open by then
    // a failover run ends when its failovers are done, told by a file
    const qint64 until = failovers > 0 ? start + 24LL * 3600 * 1000 : start + qint64(seconds * 1000);
    const QString stopFile = failovers > 0 ? home.filePath(QStringLiteral("stop")) : QString();
    std::vector<std::unique_ptr<QProcess>> procs;
    auto spawn = [&](const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // to a file: nothing reads a pipe while the office waits, and a full one would stop the clerk
        p->setStandardOutputFile(home.filePath(QStringLiteral("copy-%1.out").arg(procs.size())));
        p->start(QCoreApplication::applicationFilePath(), args);
        procs.push_back(std::move(p));
    };
    spawn({QStringLiteral("--idle"), QString::number(until), QString::number(start), stopFile});
    for (int i = 0; i < clerks; ++i)
        spawn({QStringLiteral("--clerk"), QString::number(i + 1), QString::number(until), think, argValue(a, QStringLiteral("--seed"), QStringLiteral("1")), stopFile});
    auto sessions = [&] {
        // the server's view of its sessions
        auto active = admin->prepare(
            QStringLiteral("SELECT coalesce(state, '-'), count(*) FROM pg_stat_activity WHERE datname = current_database() GROUP BY 1 ORDER BY 1"));
        QStringList activity;
        while (active->step())
            activity << QStringLiteral("%1=%2").arg(QString::fromUtf8(active->column(0).toByteArray())).arg(active->column(1).toLongLong());
        return activity;
    };
    QStringList activity;
    QVector<Servers::Failover> done;
    qint64 endedAt = until;
    if (failovers == 0) {
        QThread::msleep(quint32(std::max<qint64>(0, (start + until) / 2 - now())));
        activity = sessions();
    } else {
        for (int i = 0; i < failovers; ++i) {
            QThread::msleep(quint32(std::max<qint64>(0, start + qint64(every * 1000) - now())));
            if (i == 0)
                activity = sessions();
            else
                QThread::msleep(quint32(every * 1000));
            Servers::Failover f;
            if (!servers->failover(f))
                break;
            done.push_back(f);
            out << QStringLiteral("# failover %1: the primary stopped in %2 s, the standby promoted %3 s after the stop began, a new standby in %4 s\n")
                       .arg(i + 1)
                       .arg(double(f.down - f.began) / 1000, 0, 'f', 2)
                       .arg(double(f.promoted - f.began) / 1000, 0, 'f', 2)
                       .arg(double(f.standbyAgain - f.promoted) / 1000, 0, 'f', 2);
            out.flush();
        }
        QThread::msleep(quint32(every * 1000));
        QFile(stopFile).open(QIODevice::WriteOnly);
        endedAt = now();
        seconds = double(endedAt - start) / 1000;
        admin = db::openPostgres(conninfo);  // the server taking writes now
    }

    std::map<QString, QVector<double>> samples;
    QHash<QString, int> refused, lost, errors;
    QStringList committed;
    QString idleLine;
    qint64 clerkStatements = 0;
    int failed = 0;
    // per clerk, when each action that succeeded began and ended
    QVector<QVector<std::pair<qint64, qint64>>> worked;
    for (size_t n = 0; n < procs.size(); ++n) {
        auto& p = procs[n];
        // bounded: a clerk that hangs past the end by a minute counts as failed
        if (!p->waitForFinished(int(std::max<qint64>(0, std::min(until, endedAt) - now())) + 60000)) {
            p->kill();
            p->waitForFinished(5000);
            ++failed;
        } else if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
            ++failed;
        QFile f(home.filePath(QStringLiteral("copy-%1.out").arg(n)));
        f.open(QIODevice::ReadOnly);
        QVector<std::pair<qint64, qint64>> spans;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            const QStringList w = line.split(QLatin1Char(' '));
            if (w.size() >= 4 && w[0] == QLatin1String("S")) {
                samples[w[1]].push_back(w[2].toDouble());
                spans.push_back({w[3].toLongLong(), w[3].toLongLong() + qint64(w[2].toDouble())});
            } else if (w.size() >= 2 && w[0] == QLatin1String("COMMITTED"))
                committed << w[1];
            else if (w.size() >= 2 && w[0] == QLatin1String("REFUSED"))
                ++refused[w[1]];
            else if (w.size() >= 2 && (w[0] == QLatin1String("LOST") || w[0] == QLatin1String("GAVEUP")))
                ++lost[w[1]];
            else if (w.size() >= 2 && w[0] == QLatin1String("ERROR")) {
                ++errors[w[1]];
                std::fprintf(stderr, "%s\n", raw.constData());
            } else if (w.size() >= 2 && w[0] == QLatin1String("STATEMENTS"))
                clerkStatements += w[1].toLongLong();
            else if (w.value(0) == QLatin1String("IDLE"))
                idleLine = line;
        }
        if (n > 0)
            worked.push_back(spans);
    }
    // the figures of the server are its own since it started: a promoted one's say nothing of the run
    const qint64 commits = failovers == 0 ? stat(dbStat.arg(QStringLiteral("xact_commit"))) - commitsBefore : 0;
    const qint64 rollbacks = failovers == 0 ? stat(dbStat.arg(QStringLiteral("xact_rollback"))) - rollbacksBefore : 0;

    // every card a clerk was told was saved: once in the register or its archive
    int missing = 0, duplicated = 0;
    auto where = admin->prepare(QStringLiteral("SELECT (SELECT count(*) FROM Doc_in WHERE Regnom = ?) + (SELECT count(*) FROM Doc_inA WHERE Regnom = ?)"));
    for (const QString& r : committed) {
        where->bind(0, r.toUtf8());
        where->bind(1, r.toUtf8());
        const qint64 n = db::readValue(*where).toLongLong();
        missing += n == 0;
        duplicated += n > 1;
    }
    where.reset();
    // and no card saved twice that a clerk was not told about (a post repeated after a loss)
    const qint64 twice = stat(QStringLiteral("SELECT count(*) FROM (SELECT Regnom FROM (SELECT Regnom FROM Doc_in UNION ALL SELECT Regnom FROM Doc_inA) u "
                                             "WHERE Regnom LIKE 'K__-%' GROUP BY Regnom HAVING count(*) > 1) d"));
    duplicated = std::max<int>(duplicated, int(twice));

    out << "# " << clerks << " clerks, " << seconds << " s, think time " << think << " ms (each clerk its own process and connection)";
    if (failovers > 0)
        out << ", " << done.size() << " failovers every " << every << " s";
    out << '\n';
    int posts = 0;
    for (const QString& op : kOps) {
        const auto& v = samples[op];
        if (op == QLatin1String("post"))
            posts = int(v.size());
        out << QStringLiteral("# %1: %2 done, %3 refused (another clerk first), %4 after a lost connection, %5 errors; p50 %6 ms, p95 %7 ms, p99 %8 ms\n")
                   .arg(op, 9)
                   .arg(v.size())
                   .arg(refused.value(op))
                   .arg(lost.value(op))
                   .arg(errors.value(op))
                   .arg(percentile(v, 0.50), 0, 'f', 2)
                   .arg(percentile(v, 0.95), 0, 'f', 2)
                   .arg(percentile(v, 0.99), 0, 'f', 2);
    }
    // each commit's word wakes every listening session, which reads it in a transaction of its own
    out << QStringLiteral("# transactions per second (server; reads, and each listener taking in each commit's word, included): %1; "
                          "posts per second: %2; rollbacks: %3; new cards saved: %4\n")
               .arg(failovers == 0 ? QString::number(double(commits) / seconds, 'f', 1) : QStringLiteral("-"))
               .arg(double(posts) / seconds, 0, 'f', 1)
               .arg(rollbacks)
               .arg(committed.size());
    out << "# commits of changes per second: " << QString::number(double(posts + samples[QStringLiteral("transfer")].size()) / seconds, 'f', 1)
        << "; statements of the clerks: " << clerkStatements << "; the server's sessions " << (failovers == 0 ? "half-way" : "before the first failover")
        << ": " << activity.join(QLatin1Char(' ')) << '\n';
    const QStringList idle = idleLine.split(QLatin1Char(' '));
    const qint64 idleStatements = idle.value(2).toLongLong();
    out << "# idle copy: " << idleLine.mid(5) << " (word of others' commits gathered for " << db::ChangeWatch::interval() << " ms)\n";
    if (failovers == 0)
        out << "# pg_stat_database: xact_commit +" << commits << " xact_rollback +" << rollbacks << " blks_hit "
            << stat(dbStat.arg(QStringLiteral("blks_hit"))) << " blks_read " << stat(dbStat.arg(QStringLiteral("blks_read"))) << " deadlocks "
            << stat(dbStat.arg(QStringLiteral("deadlocks"))) << '\n';
    if (!done.isEmpty()) {
        // from the primary stopping until every clerk finished an action begun after it had stopped
        QVector<double> back;
        for (int i = 0; i < done.size(); ++i) {
            const Servers::Failover& f = done[i];
            qint64 last = f.promoted;
            for (const auto& spans : worked)
                for (const auto& [began, ended] : spans)
                    if (began >= f.down) {
                        last = std::max(last, ended);
                        break;
                    }
            back << double(last - f.began) / 1000;
            out << QStringLiteral("# failover %1: every clerk working again %2 s after the primary began to stop\n").arg(i + 1).arg(back.last(), 0, 'f', 2);
        }
        out << "FAILOVER count " << back.size() << " seconds_min " << QString::number(percentile(back, 0), 'f', 2) << " seconds_median "
            << QString::number(percentile(back, 0.5), 'f', 2) << " seconds_max " << QString::number(percentile(back, 1), 'f', 2) << '\n';
    }
    // the commits that changed data: the server's count holds every read's own transaction too
    const qint64 writes = posts + qint64(samples[QStringLiteral("transfer")].size());
    out << "RATIO idle_copy_statements_per_commit " << (writes > 0 ? double(idleStatements) / double(writes) : 0.0) << '\n';
    for (const QString& op : kOps)
        out << "P99 " << op << ' ' << QString::number(percentile(samples[op], 0.99), 'f', 2) << '\n';
    out << "INVARIANT cards_missing " << missing << " cards_duplicated " << duplicated << '\n';
    out.flush();
    return failed == 0 && missing == 0 && duplicated == 0 && done.size() == failovers ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.value(1) == QLatin1String("--clerk"))
        return clerk(a.value(2).toInt(), a.value(3).toLongLong(), std::max(2, a.value(4).toInt()), a.value(5).toUInt(), a.value(6));
    if (a.value(1) == QLatin1String("--idle"))
        return idle(a.value(2).toLongLong(), a.value(3).toLongLong(), a.value(4));
    try {
        return office(a);
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "registron-office: %s\n", e.what());
        return 1;
    }
}
