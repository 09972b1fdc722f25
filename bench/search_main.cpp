// registron-bench-search --db DIR [--runs N] [--only NAME,...]: the search's figures on the database in DIR (the
// million-card register with its text index: a copy of the benchmark register, upgraded), each
// against raw SQLite running the same statement prepared once, its columns read out. Prints
// "RATIO <name> <ours / raw>" lines.
#include "db/database.h"
#include "db/field.h"
#include "db/sqlite_builder.h"
#include "db/table.h"
#include "db/textindex.h"
#include "schema/schema.h"
#include "search/results.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <iostream>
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString dir;
    int runs = 15;
    QStringList only;
    const QStringList a = app.arguments();
    for (int i = 1; i < a.size(); ++i) {
        if (a[i] == QLatin1String("--db") && i + 1 < a.size())
            dir = a[++i];
        else if (a[i] == QLatin1String("--runs") && i + 1 < a.size())
            runs = a[++i].toInt();
        else if (a[i] == QLatin1String("--only") && i + 1 < a.size())
            only = a[++i].split(QLatin1Char(','));
    }
    if (dir.isEmpty()) {
        std::cerr << "usage: registron-bench-search --db DIR [--runs N] [--only NAME,...]\n";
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
    for (const QString& r : ratios)
        std::cout << r.toStdString() << "\n";
    db::Database::closeAll();
    return 0;
}
