#include "pg.h"

#include "pgserver.h"
#include "raw.h"

#include "db/database.h"
#include "db/datasource.h"
#include "db/dberror.h"
#include "db/pg_backend.h"
#include "db/query.h"
#include "db/table.h"
#include "tools/copy.h"
#include "schema/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

const char* const kRegister = "registron_bench";
const char* const kRawCopy = "registron_bench_raw";

[[noreturn]] void failPg(PGconn* c, const std::string& what)
{
    throw std::runtime_error(what + ": " + PQerrorMessage(c));
}

// The baseline: libpq with statements prepared once, each value copied out of the answer.
class RawPg {
public:
    explicit RawPg(const std::string& conninfo)
    {
        m_c = PQconnectdb(conninfo.c_str());
        if (PQstatus(m_c) != CONNECTION_OK)
            failPg(m_c, "connect");
        exec("SET DateStyle = 'ISO, YMD'");
    }
    ~RawPg() { PQfinish(m_c); }
    PGconn* handle() const { return m_c; }
    void exec(const std::string& sql)
    {
        PGresult* r = PQexec(m_c, sql.c_str());
        const ExecStatusType s = PQresultStatus(r);
        PQclear(r);
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
            failPg(m_c, sql);
    }
    void prepare(const std::string& name, const std::string& sql)
    {
        PGresult* r = PQprepare(m_c, name.c_str(), sql.c_str(), 0, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            failPg(m_c, sql);
    }
    // runs a prepared statement and copies its first row out; false when there is none
    bool fetch(const std::string& name, std::initializer_list<std::string> params, std::vector<std::string>& row)
    {
        const char* v[4] = {};
        int n = 0;
        for (const std::string& p : params)
            v[n++] = p.c_str();
        PGresult* r = PQexecPrepared(m_c, name.c_str(), n, v, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            PQclear(r);
            failPg(m_c, name);
        }
        const bool have = PQntuples(r) > 0;
        if (have) {
            row.resize(size_t(PQnfields(r)));
            for (int i = 0; i < PQnfields(r); ++i)
                row[size_t(i)].assign(PQgetvalue(r, 0, i), size_t(PQgetlength(r, 0, i)));
        }
        PQclear(r);
        return have;
    }
    int64_t scalar(const std::string& sql)
    {
        PGresult* r = PQexec(m_c, sql.c_str());
        const int64_t v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? std::atoll(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        return v;
    }
    // notifications that came in, ours left aside
    int takeNotifications()
    {
        PQconsumeInput(m_c);
        int n = 0;
        while (PGnotify* x = PQnotifies(m_c)) {
            n += x->be_pid != PQbackendPID(m_c);
            PQfreemem(x);
        }
        return n;
    }

private:
    PGconn* m_c = nullptr;
};

// the median of `runs` rounds of `n` calls, in microseconds per call
double median(int runs, int n, const std::function<void()>& once, const std::function<void()>& untimed = {})
{
    std::vector<double> per;
    for (int r = 0; r < runs; ++r) {
        double total = 0;
        for (int i = 0; i < n; ++i) {
            if (untimed)
                untimed();
            const auto t0 = Clock::now();
            once();
            total += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        }
        per.push_back(total / n);
    }
    std::sort(per.begin(), per.end());
    return per[per.size() / 2];
}

struct Figure {
    const char* name;
    double ours, raw;
};

// Ours and raw in turns, round by round, so that a busy moment of the machine falls on both.
Figure inTurns(const char* name, int runs, int n, const std::function<void()>& ours, const std::function<void()>& raw,
               const std::function<void()>& untimed = {})
{
    std::vector<double> a, b;
    for (int r = 0; r < runs; ++r) {
        a.push_back(median(1, n, ours, untimed));
        b.push_back(median(1, n, raw, untimed));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {name, a[a.size() / 2], b[b.size() / 2]};
}

std::string withDb(const QString& server, const char* name) { return withDatabase(server, QLatin1String(name)).toStdString(); }

// Runs the database tool beside this program; returns its wall time in seconds, throws when it fails.
double runTool(const QStringList& args, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/registron-db"), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("registron-db " + args.join(' ').toStdString() + " failed: " + p.readAll().toStdString());
    const double s = t.nsecsElapsed() / 1e9;
    *output = QString::fromLocal8Bit(p.readAll());
    return s;
}

// The "TABLE: N rows" lines of the tool's summary, in its order.
QStringList rowLines(const QString& out)
{
    QStringList lines;
    for (const QString& l : out.split('\n'))
        // each copy adds an entry of its own to the journal it carries
        if (l.startsWith(QLatin1String("  ")) && l.endsWith(QLatin1String(" rows")) && !l.trimmed().startsWith(QLatin1String("Journal:")))
            lines << l.trimmed();
    return lines;
}

const std::string kSelectPg =
    "SELECT \"nom\",\"date\",\"regnom\",\"tip\",\"avtor\",\"nazvan\",\"isp\",\"fabula\",\"date_isp\",\"kontrol\",\"a1_rez\",\"a2_rez\","
    "\"rez1\",\"rez2\",\"data_isp\",\"id\",rowid FROM \"doc_in\" ";

// The rows of the copied tables as COPY text, read before the raw load is timed.
std::vector<std::pair<QString, QByteArray>> copyText(db::Connection& src, QStringList* columnsOut)
{
    std::vector<std::pair<QString, QByteArray>> out;
    QSet<QString> counted;
    for (const tools::TableDef& t : tools::schema())
        for (const db::KeptCount& k : t.kept)
            counted.insert(k.target.toLower());
    for (const tools::TableDef& t : tools::schema()) {
        if (counted.contains(t.name.toLower()))
            continue;  // counted by the server's triggers
        QStringList cols;
        for (const tools::ColumnDef& cd : t.columns)
            cols << src.quote(cd.field.name);
        columnsOut[out.size()] = cols;
        auto st = src.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(cols.join(','), src.quote(t.name)));
        QByteArray text;
        while (st->step()) {
            for (int i = 0; i < cols.size(); ++i) {
                if (i)
                    text += '\t';
                db::copyField(text, st->column(i));
            }
            text += '\n';
        }
        st->reset();
        out.emplace_back(t.name, std::move(text));
    }
    return out;
}

} // namespace

std::string postgresFigures(const QString& sqliteDir, const QString& given)
{
    std::unique_ptr<PrivateServer> own;
    if (given.isEmpty())
        own = std::make_unique<PrivateServer>();
    const QString server = given.isEmpty() ? own->connection() : given;
    std::ostringstream ratios;
    ratios << std::fixed << std::setprecision(2);
    auto admin = db::openPostgres(server);
    for (const char* name : {kRegister, kRawCopy})
        admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(QLatin1String(name)));
    for (const char* name : {kRegister, kRawCopy})
        admin->exec(QStringLiteral("CREATE DATABASE %1").arg(QLatin1String(name)));
    {
        auto v = admin->prepare(QStringLiteral("SELECT version()"));
        std::cout << "# " << db::readValue(*v).toString().toStdString() << std::endl;
    }

    // --- the copy: the tool's there and back, and raw COPY of the same rows into the same
    // tables (made ready in memory beforehand); twice in turns, the quicker of each counted
    double oursCopy = 1e300, rawCopy = 1e300, backCopy = 0;
    QString there, back;
    QStringList cols[32];
    const auto text = [&] {
        auto src = db::openSqlite(QDir(sqliteDir).filePath(db::Database::databaseFileName()));
        return copyText(*src, cols);
    }();
    const auto fresh = [&](const char* name) {
        admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(QLatin1String(name)));
        admin->exec(QStringLiteral("CREATE DATABASE %1").arg(QLatin1String(name)));
    };
    for (int round = 0; round < 2; ++round) {
        fresh(kRegister);
        oursCopy = std::min(oursCopy, runTool({QStringLiteral("copy"), sqliteDir, QString::fromStdString(withDb(server, kRegister))}, &there));
        fresh(kRawCopy);
        auto dest = db::openPostgres(QString::fromStdString(withDb(server, kRawCopy)));
        tools::createTables(*dest);
        dest->exec(QStringLiteral("DELETE FROM \"Constant\""));
        RawPg raw(withDb(server, kRawCopy));
        QElapsedTimer t;
        t.start();
        raw.exec("BEGIN");
        for (size_t k = 0; k < text.size(); ++k) {
            QStringList lower;
            for (const QString& c : cols[k])
                lower << c.toLower();
            const std::string sql = "COPY \"" + text[k].first.toLower().toStdString() + "\" (" + lower.join(',').toStdString() + ") FROM STDIN";
            PGresult* r = PQexec(raw.handle(), sql.c_str());
            if (PQresultStatus(r) != PGRES_COPY_IN)
                failPg(raw.handle(), sql);
            PQclear(r);
            const QByteArray& b = text[k].second;
            for (qsizetype at = 0; at < b.size(); at += 1 << 20)
                PQputCopyData(raw.handle(), b.constData() + at, int(std::min<qsizetype>(1 << 20, b.size() - at)));
            PQputCopyEnd(raw.handle(), nullptr);
            while (PGresult* x = PQgetResult(raw.handle())) {
                const bool ok = PQresultStatus(x) == PGRES_COMMAND_OK;
                PQclear(x);
                if (!ok)
                    failPg(raw.handle(), sql);
            }
        }
        raw.exec("COMMIT");
        rawCopy = std::min(rawCopy, t.nsecsElapsed() / 1e9);
    }
    admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(QLatin1String(kRawCopy)));
    {
        QTemporaryDir tmp;
        backCopy = runTool({QStringLiteral("copy"), QString::fromStdString(withDb(server, kRegister)), tmp.filePath(QStringLiteral("Doc"))}, &back);
    }
    // the tool read every row back before committing; both ways carried the same tables
    if (rowLines(there) != rowLines(back) || rowLines(there).isEmpty())
        throw std::runtime_error("the copy back holds other rows:\n" + there.toStdString() + back.toStdString());
    {
        auto dest = db::openPostgres(QString::fromStdString(withDb(server, kRegister)));
        dest->exec(QStringLiteral("VACUUM ANALYZE"));
    }
    std::cout << "# copy to PostgreSQL (registron-db copy, every row read back and compared): " << std::setprecision(1) << std::fixed << oursCopy
              << " s, raw COPY of the same rows " << rawCopy << " s; back to SQLite " << backCopy << " s\n#   "
              << rowLines(there).join(QStringLiteral(", ")).toStdString() << std::endl;
    ratios << "RATIO copy_vs_raw " << oursCopy / rawCopy << '\n';

    // --- the engine on the server's register against raw libpq
    db::Database::writeAlias(QStringLiteral("PgDoc"), {QStringLiteral("postgresql"), {}, {}, QString::fromStdString(withDb(server, kRegister))});
    RawPg raw(withDb(server, kRegister)), other(withDb(server, kRegister));
    raw.exec("LISTEN table_changes");
    raw.prepare("first", kSelectPg + "ORDER BY rowid LIMIT 1");
    raw.prepare("next", kSelectPg + "WHERE rowid > $1 ORDER BY rowid LIMIT 1");
    raw.prepare("nearest", kSelectPg + "WHERE \"regnom\" >= $1 ORDER BY \"regnom\" NULLS FIRST, rowid LIMIT 1");
    raw.prepare("last_reg", kSelectPg + "ORDER BY \"regnom\" DESC NULLS LAST, rowid DESC LIMIT 1");
    raw.prepare("book", "SELECT \"id\",\"avtor\",rowid FROM \"avtor\" WHERE rowid = $1");
    raw.prepare("count", "select count(*) as n_naim from \"doc_in_oncontrol\"");
    // what an open must learn of the table: its columns and types, which is the key, whether the
    // database numbers it, and the spelling of the names kept in their comments
    raw.prepare("columns",
                "SELECT a.attname, format_type(a.atttypid, a.atttypmod), k.indrelid IS NOT NULL, d.description, "
                "coalesce(pg_get_expr(f.adbin, f.adrelid) LIKE 'nextval(%', false) FROM pg_attribute a "
                "LEFT JOIN pg_index k ON k.indrelid = a.attrelid AND k.indisprimary AND a.attnum = ANY (k.indkey) "
                "LEFT JOIN pg_description d ON d.objoid = a.attrelid AND d.classoid = 'pg_class'::regclass AND d.objsubid = a.attnum "
                "LEFT JOIN pg_attrdef f ON f.adrelid = a.attrelid AND f.adnum = a.attnum "
                "WHERE a.attrelid = (SELECT to_regclass($1)) AND a.attnum > 0 AND NOT a.attisdropped AND a.attname <> 'rowid' ORDER BY a.attnum");
    raw.prepare("bare_columns", "SELECT a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_attribute a WHERE a.attrelid = to_regclass($1) "
                                "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum");
    other.prepare("toggle", "UPDATE \"doc_in\" SET \"kontrol\" = $1 WHERE rowid = $2");
    const int64_t toggled = raw.scalar("SELECT min(rowid) FROM \"doc_in\" WHERE \"kontrol\" = 'Контроль'");
    const int64_t authors = raw.scalar("SELECT max(\"id\") FROM \"avtor\"");
    bool flip = false;
    const auto otherCommits = [&] {
        flip = !flip;
        std::vector<std::string> none;
        PGresult* r = PQexecPrepared(other.handle(), "toggle", 2,
                                     std::array<const char*, 2>{flip ? "Исполнено" : "Контроль", std::to_string(toggled).c_str()}.data(), nullptr, nullptr, 0);
        PQclear(r);
    };
    (void)otherCommits;

    Lcg rnd{42};
    std::vector<std::string> prefixes;
    std::vector<QString> qprefixes;
    std::vector<int> ids;
    for (int i = 0; i < 4096; ++i) {
        prefixes.push_back(typedPrefix(rnd));
        qprefixes.push_back(QString::fromStdString(prefixes.back()));
        ids.push_back(int(1 + rnd() % uint64_t(std::max<int64_t>(1, authors))));
    }
    size_t pick = 0;

    db::Table t;
    t.setObjectName(QStringLiteral("T_in"));
    t.setDatabaseName(QStringLiteral("PgDoc"));
    t.setTableName(QStringLiteral("Doc_in"));
    db::Table books;
    books.setObjectName(QStringLiteral("T_a"));
    books.setDatabaseName(QStringLiteral("PgDoc"));
    books.setTableName(QStringLiteral("Avtor"));
    books.open();
    std::vector<std::string> row;

    const int runs = 7;
    std::vector<Figure> figs;
    const auto rawOpen = [&](const char* columns) {
        // the least an open does: what the table looks like, and its first row
        PGresult* r = PQexecPrepared(raw.handle(), columns, 1, std::array<const char*, 1>{"\"doc_in\""}.data(), nullptr, nullptr, 0);
        PQclear(r);
        raw.fetch("first", {}, row);
    };
    figs.push_back(inTurns("open_table", runs, 200, [&] { t.open(); t.close(); }, [&] { rawOpen("columns"); }));
    {
        const Figure bare = inTurns("open_table", runs, 200, [&] { t.open(); t.close(); }, [&] { rawOpen("bare_columns"); });
        std::cout << "# pg_open_table against raw asking only the columns and their types: ours " << bare.ours << " us, raw " << bare.raw << " us, "
                  << bare.ours / bare.raw << std::endl;
    }
    t.open();
    raw.fetch("first", {}, row);
    figs.push_back(inTurns("step_next", runs, 2000,
                           [&] {
                               t.next();
                               if (t.eof())
                                   t.first();
                           },
                           [&] {
                               if (!raw.fetch("next", {row.back()}, row))
                                   raw.fetch("first", {}, row);
                           }));
    t.setIndexName(QStringLiteral("reg"));
    figs.push_back(inTurns("nearest_search", runs, 2000, [&] { t.findNearest(qprefixes[pick++ % qprefixes.size()]); },
                           [&] {
                               if (!raw.fetch("nearest", {prefixes[pick++ % prefixes.size()]}, row))
                                   raw.fetch("last_reg", {}, row);
                           }));
    const QString id = QStringLiteral("Id");
    figs.push_back(inTurns("locate_lookup", runs, 2000, [&] { books.locate(id, ids[pick++ % ids.size()]); },
                           [&] { raw.fetch("book", {std::to_string(ids[pick++ % ids.size()])}, row); }));

    // another copy commits; the next move re-reads the launcher's count, and only then
    t.setIndexName(QString());
    db::DataSource ds;
    ds.setDataSet(&t);
    db::Query count;
    count.setObjectName(QStringLiteral("Query1"));
    count.setDatabaseName(QStringLiteral("PgDoc"));
    count.setSql({QStringLiteral("select count (*) as n_naim"), QStringLiteral("from Doc_in_OnControl")});
    count.open();
    count.setLinkedSource(&ds);
    const int before = count.runCount();
    int commits = 0;
    const double oursRecount = median(runs, 300, [&] {
        t.next();
        if (t.eof())
            t.first();
    }, [&] { otherCommits(); ++commits; });
    if (count.runCount() - before != commits)
        std::cout << "# recount_external: the count was re-run " << count.runCount() - before << " times for " << commits << " commits" << std::endl;
    raw.fetch("first", {}, row);
    const double rawRecount = median(runs, 300, [&] {
        if (!raw.fetch("next", {row.back()}, row))
            raw.fetch("first", {}, row);
        // the commit is learnt with the next answer: an empty round trip brings it in
        PQclear(PQexec(raw.handle(), ""));
        if (raw.takeNotifications() > 0)
            raw.fetch("count", {}, row);
    }, otherCommits);
    figs.push_back({"recount_external", oursRecount, rawRecount});
    count.close();
    t.close();
    books.close();
    db::Database::closeAll();

    for (const Figure& f : figs) {
        std::cout << "# pg_" << f.name << ": ours " << std::setprecision(2) << f.ours << " us, raw " << f.raw << " us\n";
        ratios << "RATIO pg_" << f.name << ' ' << f.ours / f.raw << '\n';
    }
    // the same steps through the engine on the register's file, for the comparison of engines
    {
        db::Table local;
        local.setObjectName(QStringLiteral("T_local"));
        local.setDatabaseName(QStringLiteral("Doc"));
        local.setTableName(QStringLiteral("Doc_in"));
        local.open();
        const double sqliteStep = median(runs, 2000, [&] {
            local.next();
            if (local.eof())
                local.first();
        });
        std::cout << "# step_next through the engine on SQLite: " << sqliteStep << " us" << std::endl;
        ratios << "RATIO pg_step_vs_sqlite " << figs[1].ours / sqliteStep << '\n';
    }
    return ratios.str();
}

} // namespace bench
