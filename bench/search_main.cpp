// registron-bench-search --db DIR [--runs N] [--only NAME,...] [--postgresql CONNECTION | --no-postgresql]:
// the search's figures on the database in DIR (the million-card register with its text index: a
// copy of the benchmark register, upgraded), each against raw SQLite running the same statement
// prepared once, its columns read out; then the same register copied to a PostgreSQL server (a
// private cluster unless one is named) against raw libpq. Prints "RATIO <name> <ours / raw>" lines.
#include "db/database.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/sqlite_builder.h"
#include "db/table.h"
#include "db/pg_backend.h"
#include "db/pg_translate.h"
#include "db/textindex.h"
#include "pgserver.h"
#include "schema/schema.h"
#include "search/results.h"
#include "tools/copy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A statement of the engine's text run through the C API: prepared once, bound, stepped, every
// column read out.
struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const QString& file)
    {
        sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        db::sqlite::addTextIndexFunctions(db);  // what the search's statements call
    }
    ~Raw() { sqlite3_close(db); }
    sqlite3_stmt* prepare(const QString& sql)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            std::cerr << sqlite3_errmsg(db) << "\n";
            std::exit(1);
        }
        return st;
    }
    static void bind(sqlite3_stmt* st, const QVector<QVariant>& values)
    {
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            if (v.typeId() == QMetaType::QByteArray) {
                const QByteArray b = v.toByteArray();
                sqlite3_bind_text(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            } else
                sqlite3_bind_int64(st, i + 1, v.toLongLong());
        }
    }
    static qint64 run(sqlite3_stmt* st)
    {
        qint64 n = 0;
        std::string keep;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                    keep.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), size_t(sqlite3_column_bytes(st, c)));
                else
                    n += sqlite3_column_int64(st, c) & 0;
            ++n;
        }
        sqlite3_reset(st);
        return n;
    }
};

struct Figure {
    double ours, raw;
};

// The first page of a search through the results data set (statements written and prepared
// anew, as each search does), against the same statement of the first place run raw.
Figure firstPage(const QString& file, const search::Criteria& c, int runs, qint64* rows)
{
    search::Results r;
    r.search(c, false);
    const auto parts = search::partQueries(db::Database::open(QStringLiteral("Doc"))->connection().sql(), c);
    const search::PartQuery* q = nullptr;
    for (const auto& p : parts)
        if (p.active) {
            q = &p;
            break;
        }
    Raw raw(file);
    sqlite3_stmt* st = raw.prepare(q->page(false, false));
    std::vector<double> ours, base;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        r.search(c, false);
        ours.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        Raw::bind(st, q->pageValues({}, 101));
        *rows = Raw::run(st);
        base.push_back(t.nsecsElapsed() / 1e6);
    }
    sqlite3_finalize(st);
    return {median(ours), median(base)};
}

Figure count(const QString& file, const search::Criteria& c, int runs, qint64* total)
{
    search::Results r;
    Raw raw(file);
    const auto parts = search::partQueries(db::Database::open(QStringLiteral("Doc"))->connection().sql(), c);
    std::vector<sqlite3_stmt*> sts;
    for (const auto& p : parts)
        sts.push_back(p.active ? raw.prepare(p.count(false)) : nullptr);
    std::vector<double> ours, base;
    for (int i = 0; i < runs; ++i) {
        r.search(c, false);
        QElapsedTimer t;
        t.start();
        *total = r.countNow();
        ours.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        qint64 n = 0;
        for (size_t k = 0; k < sts.size(); ++k)
            if (sts[k]) {
                Raw::bind(sts[k], parts[k].countValues());
                sqlite3_step(sts[k]);
                n += sqlite3_column_int64(sts[k], 0);
                sqlite3_reset(sts[k]);
            }
        base.push_back(t.nsecsElapsed() / 1e6);
    }
    for (sqlite3_stmt* s : sts)
        sqlite3_finalize(s);
    return {median(ours), median(base)};
}

// Posting new cards through the register's table, with the text index's triggers and without.
Figure post(int cards)
{
    db::Table t;
    t.setDatabaseName(QStringLiteral("Doc"));
    t.setTableName(QStringLiteral("Doc_in"));
    t.open();
    auto& c = t.database()->connection();
    const db::TextIndex ix = tools::schema().first().textIndexes.first();
    const db::TextIndexSql& sql = c.sql().textIndexes();
    const auto postSome = [&] {
        c.foldLog();  // neither side pays for folding the other's log into the file
        QElapsedTimer w;
        w.start();
        for (int i = 0; i < cards; ++i) {
            t.insert();
            t.fieldByName(QStringLiteral("Regnom"))->setValue(QStringLiteral("B%1").arg(i));
            t.fieldByName(QStringLiteral("Nazvan"))->setValue(QStringLiteral("О проведении проверки в соответствии с письмом № %1").arg(i));
            t.fieldByName(QStringLiteral("Fabula"))->setValue(QStringLiteral("Краткое содержание документа для проверки указателя"));
            t.post();
        }
        const double ms = w.nsecsElapsed() / 1e6;
        c.exec(QStringLiteral("DELETE FROM \"Doc_in\" WHERE \"Regnom\" LIKE 'B%' AND \"Id\" > 1000000"));
        return ms;
    };
    // the index's triggers (its tables stay: without the triggers nothing writes to them)
    QStringList triggers;
    for (const QString& o : sql.objects(QStringLiteral("Doc_in"), ix)) {
        auto st = c.prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND name = ?"));
        st->bind(0, o.toUtf8());
        if (db::readValue(*st).toLongLong() > 0)
            triggers << o;
    }
    std::vector<double> with, without;
    for (int round = 0; round < 5; ++round) {
        for (const QString& st : triggers)
            c.exec(QStringLiteral("DROP TRIGGER %1").arg(c.quote(st)));
        without.push_back(postSome());
        for (const QString& st : sql.build(QStringLiteral("Doc_in"), ix).after)
            c.exec(st);
        with.push_back(postSome());
        std::cerr << "post round " << round << ": without " << without.back() << " ms, with " << with.back() << " ms\n";
    }
    return {median(with), median(without)};
}

// The first page of a words search on a server: the register copied there (made in a database
// of its own, dropped first when present), the results data set against the first place's
// statement prepared once through libpq, every value of the answer copied out.
Figure pgFirstPage(const QString& dir, const QString& server, const search::Criteria& c, int runs, qint64* rows)
{
    const QString name = QStringLiteral("registron_bench_search");
    {
        auto admin = db::openPostgres(server);
        admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        admin->exec(QStringLiteral("CREATE DATABASE %1").arg(name));
    }
    const QString conninfo = bench::withDatabase(server, name);
    {
        QElapsedTimer t;
        t.start();
        auto src = db::openSqlite(QDir(dir).filePath(db::Database::databaseFileName()));
        auto dest = db::openPostgres(conninfo);
        tools::createTables(*dest);
        tools::copyDatabase(*src, *dest);
        dest->exec(QStringLiteral("VACUUM ANALYZE"));
        std::cout << "# the register copied to the server in " << t.elapsed() / 1000.0 << " s" << std::endl;
    }
    db::Database::writeAlias(QStringLiteral("PgDoc"), {QStringLiteral("postgresql"), {}, {}, conninfo});
    search::Results r;
    r.setDatabaseName(QStringLiteral("PgDoc"));
    r.search(c, false);
    const auto parts = search::partQueries(db::Database::open(QStringLiteral("PgDoc"))->connection().sql(), c);
    const search::PartQuery* q = nullptr;
    for (const auto& p : parts)
        if (p.active) {
            q = &p;
            break;
        }
    PGconn* raw = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(raw) != CONNECTION_OK) {
        std::cerr << PQerrorMessage(raw) << "\n";
        std::exit(1);
    }
    PQclear(PQexec(raw, "SET DateStyle = 'ISO, YMD'"));
    PGresult* prepared = PQprepare(raw, "page", db::pg::translate(q->page(false, false)).sql.constData(), 0, nullptr);
    if (PQresultStatus(prepared) != PGRES_COMMAND_OK) {
        std::cerr << PQerrorMessage(raw) << "\n";
        std::exit(1);
    }
    PQclear(prepared);
    std::vector<QByteArray> texts;
    for (const QVariant& v : q->pageValues({}, 101))
        texts.push_back(v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8());
    std::vector<const char*> values;
    for (const QByteArray& t : texts)
        values.push_back(t.constData());
    std::vector<double> ours, base;
    std::string keep;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        r.search(c, false);
        ours.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        PGresult* res = PQexecPrepared(raw, "page", int(values.size()), values.data(), nullptr, nullptr, 0);
        if (PQresultStatus(res) != PGRES_TUPLES_OK) {
            std::cerr << PQerrorMessage(raw) << "\n";
            std::exit(1);
        }
        *rows = PQntuples(res);
        for (int row = 0; row < PQntuples(res); ++row)
            for (int col = 0; col < PQnfields(res); ++col)
                keep.assign(PQgetvalue(res, row, col), size_t(PQgetlength(res, row, col)));
        PQclear(res);
        base.push_back(t.nsecsElapsed() / 1e6);
    }
    PQfinish(raw);
    r.close();
    db::Database::closeAll();
    {
        auto admin = db::openPostgres(server);
        admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    }
    return {median(ours), median(base)};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString dir;
    int runs = 15;
    QStringList only;
    QString server;
    bool postgres = true;
    const QStringList a = app.arguments();
    for (int i = 1; i < a.size(); ++i) {
        if (a[i] == QLatin1String("--db") && i + 1 < a.size())
            dir = a[++i];
        else if (a[i] == QLatin1String("--runs") && i + 1 < a.size())
            runs = a[++i].toInt();
        else if (a[i] == QLatin1String("--only") && i + 1 < a.size())
            only = a[++i].split(QLatin1Char(','));
        else if (a[i] == QLatin1String("--postgresql") && i + 1 < a.size())
            server = a[++i];
        else if (a[i] == QLatin1String("--no-postgresql"))
            postgres = false;
    }
    if (dir.isEmpty()) {
        std::cerr << "usage: registron-bench-search --db DIR [--runs N] [--only NAME,...] [--postgresql CONNECTION | --no-postgresql]\n";
        return 2;
    }
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    db::Database::writeAlias(QStringLiteral("Doc"), {db::Database::fileDriver(), QFileInfo(dir).absoluteFilePath(), {}, {}});
    db::setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
    const QString file = QDir(dir).filePath(db::Database::databaseFileName());

    const auto wanted = [&](const char* name) { return only.isEmpty() || only.contains(QString::fromLatin1(name)); };
    QStringList ratios;
    const auto ratio = [&](const char* name, const Figure& f) { ratios << QStringLiteral("RATIO %1 %2").arg(QString::fromLatin1(name)).arg(f.ours / f.raw); };
    search::Criteria words;
    words.words = QStringLiteral("проверки соответствии");
    qint64 rows = 0, total = 0;
    if (wanted("search_words_first_page")) {
        const Figure wf = firstPage(file, words, runs, &rows);
        std::cout << "# search_words_first_page: " << rows << " rows, ours " << wf.ours << " ms, raw " << wf.raw << " ms (sanity line: 50 ms)\n";
        ratio("search_words_first_page", wf);
    }
    if (wanted("search_words_count")) {
        const Figure wc = count(file, words, std::max(3, runs / 3), &total);
        std::cout << "# search_words_count: " << total << " results, ours " << wc.ours << " ms, raw " << wc.raw << " ms\n";
        ratio("search_words_count", wc);
    }
    if (wanted("search_criteria_first_page")) {
        search::Criteria crit;
        crit.type = 3;
        crit.executor = 7;
        crit.dateFrom = QDate(2010, 1, 1);
        crit.dateTo = QDate(2020, 12, 31);
        const Figure cf = firstPage(file, crit, runs, &rows);
        std::cout << "# search_criteria_first_page: " << rows << " rows, ours " << cf.ours << " ms, raw " << cf.raw << " ms\n";
        ratio("search_criteria_first_page", cf);
    }
    if (wanted("post_with_index")) {
        const Figure pf = post(300);
        std::cout << "# post_with_index: 300 cards, with the index " << pf.ours << " ms, without " << pf.raw << " ms\n";
        ratio("post_with_index", pf);
    }
    if (postgres && wanted("pg_search_words_first_page")) {
        try {
            std::unique_ptr<bench::PrivateServer> own;
            if (server.isEmpty()) {
                own = std::make_unique<bench::PrivateServer>();
                server = own->connection();
            }
            const Figure pg = pgFirstPage(dir, server, words, runs, &rows);
            std::cout << "# pg_search_words_first_page: " << rows << " rows, ours " << pg.ours << " ms, raw " << pg.raw << " ms\n";
            ratio("pg_search_words_first_page", pg);
        } catch (const db::DbError& e) {
            std::cout << "# pg_search_words_first_page failed: " << e.message().toStdString() << "\n";
            return 1;
        } catch (const std::exception& e) {
            std::cout << "# pg_search_words_first_page failed: " << e.what() << "\n";
            return 1;
        }
    }
    for (const QString& r : ratios)
        std::cout << r.toStdString() << "\n";
    db::Database::closeAll();
    return 0;
}
