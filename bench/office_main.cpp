// registron-office: an office of clerks on one PostgreSQL server, for load and failover.
//
//   registron-office --clerks N (--minutes M | --seconds S) (--service NAME | --connection STR)
//                    [--think MS] [--seed N]
//
// Each clerk is a process of its own with its own data module and connection, doing a clerk's
// mix with pauses between actions: moves and searches on the register, new cards and changed
// ones posted, transfers to the archive, now and then a preview of a list. Beside them one
// idle copy only shows the launcher's counts, so that what others' commits cost a copy that
// does nothing is measured. At the end every card a clerk was told was saved is looked for:
// present exactly once in the register or its archive.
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
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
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

const QStringList kOps{QStringLiteral("move"), QStringLiteral("search"), QStringLiteral("post"), QStringLiteral("transfer"), QStringLiteral("preview")};

// --- one clerk -------------------------------------------------------------------------------

int clerk(int no, qint64 untilMs, int thinkMs, quint32 seed)
{
    QRandomGenerator rnd(seed + quint32(no) * 7919u);
    TDM1 dm;
    DM1 = &dm;
    dm.T_in->setIndexName(QStringLiteral("reg"));
    dm.T_in->first();
    int made = 0;
    auto timed = [&](const QString& op, const std::function<void()>& f) {
        // a lost connection is told once and the action repeated, as a clerk would
        for (int attempt = 0; attempt < 3; ++attempt) {
            QElapsedTimer t;
            t.start();
            try {
                f();
                out << "S " << op << ' ' << double(t.nsecsElapsed()) / 1e6 << '\n';
                return true;
            } catch (const db::DbError& e) {
                using K = db::DbError::Kind;
                if (e.kind() == K::ConnectionLost || e.kind() == K::Unreachable) {
                    out << "LOST " << op << ' ' << int(e.kind()) << '\n';
                    QThread::msleep(e.kind() == K::Unreachable ? 500 : 0);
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
    while (QDateTime::currentMSecsSinceEpoch() < untilMs) {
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

int idle(qint64 untilMs, qint64 startMs)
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
    QTimer::singleShot(int(std::max<qint64>(0, untilMs - QDateTime::currentMSecsSinceEpoch())), [&] {
        out << "IDLE statements " << (c.statementsRun() - before) << " rereads " << (count.runCount() - runsBefore) << " shown "
            << count.fieldByName(QStringLiteral("n_naim"))->asInteger() << '\n';
        out.flush();
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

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
    double seconds = argValue(a, QStringLiteral("--seconds")).toDouble();
    if (seconds <= 0)
        seconds = argValue(a, QStringLiteral("--minutes"), QStringLiteral("1")).toDouble() * 60;
    const QString service = argValue(a, QStringLiteral("--service"));
    const QString conninfo = service.isEmpty() ? argValue(a, QStringLiteral("--connection")) : db::serviceConnectionString(service);
    if (clerks < 1 || clerks > 500 || seconds <= 0 || seconds > 24 * 3600 || conninfo.isEmpty()) {
        std::fprintf(stderr, "usage: registron-office --clerks N (--minutes M | --seconds S) (--service NAME | --connection STR) [--think MS]\n");
        return 2;
    }
    const QString think = argValue(a, QStringLiteral("--think"), QStringLiteral("400"));
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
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

    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 3000;  // every copy open by then
    const qint64 until = start + qint64(seconds * 1000);
    std::vector<std::unique_ptr<QProcess>> procs;
    auto spawn = [&](const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), args);
        procs.push_back(std::move(p));
    };
    spawn({QStringLiteral("--idle"), QString::number(until), QString::number(start)});
    for (int i = 0; i < clerks; ++i)
        spawn({QStringLiteral("--clerk"), QString::number(i + 1), QString::number(until), think, argValue(a, QStringLiteral("--seed"), QStringLiteral("1"))});
    // the server's view half-way
    QThread::msleep(quint32(std::max<qint64>(0, (start + until) / 2 - QDateTime::currentMSecsSinceEpoch())));
    auto active = admin->prepare(QStringLiteral("SELECT coalesce(state, '-'), count(*) FROM pg_stat_activity WHERE datname = current_database() GROUP BY 1 ORDER BY 1"));
    QStringList activity;
    while (active->step())
        activity << QStringLiteral("%1=%2").arg(QString::fromUtf8(active->column(0).toByteArray())).arg(active->column(1).toLongLong());
    active.reset();

    std::map<QString, QVector<double>> samples;
    QHash<QString, int> refused, lost, errors;
    QStringList committed;
    QString idleLine;
    qint64 clerkStatements = 0;
    int failed = 0;
    for (auto& p : procs) {
        // bounded: a clerk that hangs past the end by a minute counts as failed
        if (!p->waitForFinished(int(until - QDateTime::currentMSecsSinceEpoch()) + 60000)) {
            p->kill();
            p->waitForFinished(5000);
            ++failed;
        } else if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
            ++failed;
        for (const QByteArray& raw : p->readAllStandardOutput().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            const QStringList w = line.split(QLatin1Char(' '));
            if (w.size() >= 3 && w[0] == QLatin1String("S"))
                samples[w[1]].push_back(w[2].toDouble());
            else if (w.size() >= 2 && w[0] == QLatin1String("COMMITTED"))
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
    }
    const qint64 commits = stat(dbStat.arg(QStringLiteral("xact_commit"))) - commitsBefore;
    const qint64 rollbacks = stat(dbStat.arg(QStringLiteral("xact_rollback"))) - rollbacksBefore;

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

    out << "# " << clerks << " clerks, " << seconds << " s, think time " << think << " ms (each clerk its own process and connection)\n";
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
    out << QStringLiteral("# transactions per second (server, reads included): %1; posts per second: %2; rollbacks: %3; new cards saved: %4\n")
               .arg(double(commits) / seconds, 0, 'f', 1)
               .arg(double(posts) / seconds, 0, 'f', 1)
               .arg(rollbacks)
               .arg(committed.size());
    out << "# commits of changes per second: " << QString::number(double(posts + samples[QStringLiteral("transfer")].size()) / seconds, 'f', 1)
        << "; statements of the clerks: " << clerkStatements << "; the server's sessions half-way: " << activity.join(QLatin1Char(' ')) << '\n';
    const QStringList idle = idleLine.split(QLatin1Char(' '));
    const qint64 idleStatements = idle.value(2).toLongLong();
    out << "# idle copy: " << idleLine.mid(5) << " (word of others' commits gathered for " << db::ChangeWatch::interval() << " ms)\n";
    out << "# pg_stat_database: xact_commit +" << commits << " xact_rollback +" << rollbacks << " blks_hit "
        << stat(dbStat.arg(QStringLiteral("blks_hit"))) << " blks_read " << stat(dbStat.arg(QStringLiteral("blks_read"))) << " deadlocks "
        << stat(dbStat.arg(QStringLiteral("deadlocks"))) << '\n';
    // the commits that changed data: the server's count holds every read's own transaction too
    const qint64 writes = posts + qint64(samples[QStringLiteral("transfer")].size());
    out << "RATIO idle_copy_statements_per_commit " << (writes > 0 ? double(idleStatements) / double(writes) : 0.0) << '\n';
    for (const QString& op : kOps)
        out << "P99 " << op << ' ' << QString::number(percentile(samples[op], 0.99), 'f', 2) << '\n';
    out << "INVARIANT cards_missing " << missing << " cards_duplicated " << duplicated << '\n';
    out.flush();
    return failed == 0 && missing == 0 && duplicated == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.value(1) == QLatin1String("--clerk"))
        return clerk(a.value(2).toInt(), a.value(3).toLongLong(), std::max(2, a.value(4).toInt()), a.value(5).toUInt());
    if (a.value(1) == QLatin1String("--idle"))
        return idle(a.value(2).toLongLong(), a.value(3).toLongLong());
    try {
        return office(a);
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "registron-office: %s\n", e.what());
        return 1;
    }
}
