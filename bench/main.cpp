// registron-bench --db DIR [--cards N] [Google Benchmark flags]
//
// Times the data engine on a register of a million incoming cards against raw SQLite doing
// the least equivalent work on the same file in the same run, and prints one
// "RATIO <name> <value>" line per figure at the very end. The register is generated in DIR
// on the first run and reused afterwards.
#include "care.h"
#include "gui.h"
#include "export.h"
#include "reports.h"
#include "launch.h"
#include "outgoing.h"
#include "paradox.h"
#include "pg.h"
#include "raw.h"

#include "data/dm1.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/lookuplink.h"
#include "db/query.h"
#include "tools/demo.h"
#include "schema/schema.h"
#include "ui/application.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const std::string& kSelect = bench::kSelectIncoming;
const char* const kDeclared[] = {"VARCHAR(10)", "DATE",     "VARCHAR(10)", "SMALLINT", "SMALLINT", "TEXT", "SMALLINT", "TEXT",
                                 "DATE",        "VARCHAR(9)", "SMALLINT", "SMALLINT", "TEXT",     "TEXT", "DATE",     "INTEGER"};
const std::string kCountSql = "select count(distinct Regnom) as n_naim from Doc_in where (Kontrol = 'Контроль')";

// The card's codes and the reference books they name, as the incoming window shows them.
struct Book {
    int column;        // of the card
    const char* table;
    const char* name;  // the book's text column
};
const Book kBooks[5] = {{4, "Avtor", "Avtor"}, {3, "Tip", "Tip"}, {6, "Isp_in", "Isp"}, {10, "Rez", "Rez"}, {11, "Rez2", "Rez"}};

struct Fixture {
    std::string file;
    std::unique_ptr<TDM1> plain;  // no listeners
    std::unique_ptr<TDM1> module; // the launcher's count and the five lookups on DS1
    std::unique_ptr<db::Query> count;
    std::vector<std::unique_ptr<db::LookupLink>> links;  // as the incoming window hangs them on DS1

    std::unique_ptr<bench::RawDb> raw;
    std::unique_ptr<bench::RawDb> other;  // another program copy that commits changes
    sqlite3_stmt *first = nullptr, *next = nullptr, *firstReg = nullptr, *lastReg = nullptr, *nextReg = nullptr, *nearest = nullptr;
    sqlite3_stmt* book[5] = {};
    sqlite3_stmt *dataVersion = nullptr, *countSt = nullptr, *toggle = nullptr;
    bench::RawRow row, regRow, modRow, bookRow[5], refRow;
    std::string regKey;
    int64_t prevCode[5] = {-2, -2, -2, -2, -2};
    int64_t lastVersion = -1;
    int64_t rawCount = -1;

    std::vector<QString> prefixes;
    std::vector<std::string> rawPrefixes;
    std::vector<int> ids;
    size_t pick = 0;
    bool controlToggle = false;
    int64_t toggledRow = 0;
};
Fixture* F = nullptr;

// --- raw side -------------------------------------------------------------------------

void rawNext()
{
    sqlite3_bind_int64(F->next, 1, F->row.rowid());
    if (!bench::fetch(F->next, F->row))
        bench::fetch(F->first, F->row);
}

void rawNextReg()
{
    bench::RawRow& r = F->regRow;
    F->regKey = r.v[2].s;  // the key stays put while the statement runs
    sqlite3_bind_text(F->nextReg, 1, F->regKey.data(), int(F->regKey.size()), SQLITE_STATIC);
    sqlite3_bind_int64(F->nextReg, 2, r.rowid());
    if (!bench::fetch(F->nextReg, r))
        bench::fetch(F->firstReg, r);
}

void rawModuleStep()
{
    bench::RawRow& r = F->modRow;
    sqlite3_bind_int64(F->next, 1, r.rowid());
    if (!bench::fetch(F->next, r))
        bench::fetch(F->first, r);
    for (int k = 0; k < 5; ++k) {
        const bench::RawValue& c = r.v[size_t(kBooks[k].column)];
        const int64_t code = c.type == SQLITE_NULL ? -1 : c.i;
        if (code == F->prevCode[k])
            continue;
        F->prevCode[k] = code;
        if (code < 0)
            continue;
        sqlite3_bind_int64(F->book[k], 1, code);
        bench::fetch(F->book[k], F->bookRow[k]);
    }
    // the count stays exact only if another program's commit is noticed
    sqlite3_step(F->dataVersion);
    const int64_t v = sqlite3_column_int64(F->dataVersion, 0);
    sqlite3_reset(F->dataVersion);
    if (v != F->lastVersion) {
        F->lastVersion = v;
        sqlite3_step(F->countSt);
        F->rawCount = sqlite3_column_int64(F->countSt, 0);
        sqlite3_reset(F->countSt);
    }
}

// Another connection commits a change of Kontrol: one card goes on and off control.
void otherCommits()
{
    F->controlToggle = !F->controlToggle;
    const std::string k = F->controlToggle ? "Исполнено" : "Контроль";
    sqlite3_bind_text(F->toggle, 1, k.data(), int(k.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(F->toggle, 2, F->toggledRow);
    if (sqlite3_step(F->toggle) != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(F->other->handle()));
    sqlite3_reset(F->toggle);
}

// --- benchmarks -----------------------------------------------------------------------

void oursOpenTable(benchmark::State& st)
{
    db::Table* t = F->plain->T_in;
    t->setIndexName(QString());
    t->close();
    for (auto _ : st) {
        t->open();
        benchmark::DoNotOptimize(t->currentRow().constData());
        t->close();
    }
    t->open();
}

void rawOpenTable(benchmark::State& st)
{
    const std::string sql = kSelect + "ORDER BY rowid LIMIT 1";
    for (auto _ : st) {
        sqlite3_stmt* s = F->raw->prepareOnce(sql);
        for (int c = 0; c < 16; ++c) {
            const char* d = sqlite3_column_decltype(s, c);
            if (!d || strcasecmp(d, kDeclared[c]) != 0)
                st.SkipWithError("declared type differs");
        }
        bench::fetch(s, F->refRow);
        sqlite3_finalize(s);
    }
}

void oursStepNext(benchmark::State& st)
{
    db::Table* t = F->plain->T_in;
    t->setIndexName(QString());
    t->next();
    for (auto _ : st) {
        t->next();
        if (t->eof())
            t->first();
    }
}

void rawStepNext(benchmark::State& st)
{
    for (auto _ : st)
        rawNext();
}

void oursStepNextReg(benchmark::State& st)
{
    db::Table* t = F->plain->T_in;
    t->setIndexName(QStringLiteral("reg"));
    t->next();
    for (auto _ : st) {
        t->next();
        if (t->eof())
            t->first();
    }
}

void rawStepNextReg(benchmark::State& st)
{
    for (auto _ : st)
        rawNextReg();
}

void oursNearest(benchmark::State& st)
{
    db::Table* t = F->plain->T_in;
    t->setIndexName(QStringLiteral("reg"));
    t->findNearest(F->prefixes[0]);
    for (auto _ : st)
        t->findNearest(F->prefixes[F->pick++ % F->prefixes.size()]);
}

void rawNearest(benchmark::State& st)
{
    for (auto _ : st) {
        const std::string& p = F->rawPrefixes[F->pick++ % F->rawPrefixes.size()];
        sqlite3_bind_text(F->nearest, 1, p.data(), int(p.size()), SQLITE_STATIC);
        if (!bench::fetch(F->nearest, F->refRow))
            bench::fetch(F->lastReg, F->refRow);
    }
}

void oursLocate(benchmark::State& st)
{
    db::Table* t = F->plain->T_a;
    const QString id = QStringLiteral("Id");
    for (auto _ : st)
        t->locate(id, F->ids[F->pick++ % F->ids.size()]);
}

void rawLocate(benchmark::State& st)
{
    for (auto _ : st) {
        sqlite3_bind_int64(F->book[0], 1, F->ids[F->pick++ % F->ids.size()]);
        bench::fetch(F->book[0], F->refRow);
    }
}

void oursModuleStep()
{
    db::Table* t = F->module->T_in;
    t->next();
    if (t->eof())
        t->first();
}

void oursStepWithModule(benchmark::State& st)
{
    for (auto _ : st)
        oursModuleStep();
}

void rawStepWithModule(benchmark::State& st)
{
    for (auto _ : st)
        rawModuleStep();
}

void oursRecount(benchmark::State& st)
{
    const int before = F->count->runCount();
    int64_t n = 0;
    for (auto _ : st) {
        otherCommits();
        const auto t0 = Clock::now();
        oursModuleStep();
        st.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        ++n;
    }
    if (F->count->runCount() - before != n)
        st.SkipWithError("the count was not re-run after every commit");
}

void rawRecount(benchmark::State& st)
{
    for (auto _ : st) {
        otherCommits();
        const auto t0 = Clock::now();
        rawModuleStep();
        st.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}

// --- collecting the figures -----------------------------------------------------------

class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred) {
                errors[r.run_name.function_name] = r.error_message;
                continue;
            }
            if (r.run_type == Run::RT_Iteration)
                samples[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
            else if (r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double median(const std::string& name) const
    {
        if (auto it = medians.find(name); it != medians.end())
            return it->second;
        auto it = samples.find(name);
        if (it == samples.end() || it->second.empty())
            return -1;
        std::vector<double> v = it->second;
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    }
    std::map<std::string, std::vector<double>> samples;
    std::map<std::string, double> medians;
    std::map<std::string, std::string> errors;
};

// Walks every card from first to last with the module's listeners attached; returns the
// growth of resident memory in MB and the number of cards seen.
double walkMemoryMb(int64_t* cards, long* baseKb, long* peakKb)
{
    db::Table* t = F->module->T_in;
    t->setIndexName(QString());
    t->first();
    bool canReset = false;
    {
        // "5" resets the peak resident size to the current one
        std::ofstream clear("/proc/self/clear_refs");
        canReset = bool(clear << "5" << std::flush);
    }
    const long base = bench::statusKb("VmRSS:");
    long peak = base;
    int64_t n = 1;
    while (true) {
        t->next();
        if (t->eof())
            break;
        ++n;
        if (!canReset && (n & 4095) == 0)
            peak = std::max(peak, bench::statusKb("VmRSS:"));
    }
    if (canReset)
        peak = std::max(peak, bench::statusKb("VmHWM:"));
    else
        peak = std::max(peak, bench::statusKb("VmRSS:"));
    *cards = n;
    *baseKb = base;
    *peakKb = peak;
    return double(peak - base) / 1024.0;
}

std::string explain(bench::RawDb& d, const std::string& sql)
{
    sqlite3_stmt* st = d.prepareOnce("EXPLAIN QUERY PLAN " + sql);
    std::string out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out += std::string(out.empty() ? "" : "; ") + reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
    sqlite3_finalize(st);
    return out;
}

void usage()
{
    std::cerr << "usage: registron-bench --db DIR [--cards N] [--launch-runs N] [--care-runs N] [--windows-only] [--engine-only] [--import-only] [--reports-only] [--export-only] [--care-only] [--benchmark_... flags]\n"
                 "  makes a register of N (default 1000000) incoming cards in DIR on its first run;\n"
                 "  starts the program and a bare window N times each (default 9, 0: not at all);\n"
                 "  copies the register and clears an archive N times each (default 5, 0: not at all);\n"
                 "  --windows-only: only the figures of the windows and of the launch (for profiling)\n"
                 "  --engine-only: only the figures of the data engine, without the windows (for profiling)\n"
                 "  --import-only: only the figure of the legacy import\n"
                 "  --postgresql CONNECTION: the PostgreSQL figures on that server (e.g. \"host=/tmp/x dbname=postgres\"), where\n"
                 "  the register is copied into a database of its own; without it on a private cluster started for the run;\n"
                 "  --no-postgresql: none of them; --postgresql-only: only they\n"
                 "  --reports-only: only the report figures\n"
                 "  --export-only: only the export figures (the register to XLSX)\n"
                 "  --care-only: only the figures of the copy and the clearing (with --care-runs)\n"
                 "  the window figures can be picked with --benchmark_filter=REGEX (with --windows-only --launch-runs 0 --care-runs 0)\n";
}

} // namespace

int main(int argc, char** argv)
{
    QString dir;
    int cards = 1000000;
    int launchRuns = 9;
    int careRuns = 5;
    bool windowsOnly = false;
    bool engineOnly = false;
    bool importOnly = false;
    QString postgres;  // a server on which the PostgreSQL figures make their databases
    bool withPostgres = true, postgresOnly = false;
    bool reportsOnly = false;
    bool careOnly = false;
    bool exportOnly = false;
    std::vector<char*> rest{argv[0]};
    static char defaults[][64] = {"--benchmark_repetitions=5", "--benchmark_min_time=0.2", "--benchmark_enable_random_interleaving=true",
                                  "--benchmark_display_aggregates_only=true"};
    for (auto& d : defaults)
        rest.push_back(d);
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--db") && i + 1 < argc)
            dir = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--cards") && i + 1 < argc)
            cards = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--launch-runs") && i + 1 < argc)
            launchRuns = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--care-runs") && i + 1 < argc)
            careRuns = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--windows-only"))
            windowsOnly = true;
        else if (!std::strcmp(argv[i], "--engine-only"))
            engineOnly = true;
        else if (!std::strcmp(argv[i], "--import-only"))
            importOnly = true;
        else if (!std::strcmp(argv[i], "--postgresql") && i + 1 < argc)
            postgres = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-postgresql"))
            withPostgres = false;
        else if (!std::strcmp(argv[i], "--postgresql-only"))
            postgresOnly = true;
        else if (!std::strcmp(argv[i], "--reports-only"))
            reportsOnly = true;
        else if (!std::strcmp(argv[i], "--care-only"))
            careOnly = true;
        else if (!std::strcmp(argv[i], "--export-only"))
            exportOnly = true;
        else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage();
            return 0;
        } else
            rest.push_back(argv[i]);
    }
    if (engineOnly) {
        // the engine's figures alone: no import, window, report, launch, care or server figures
        launchRuns = careRuns = 0;
        withPostgres = false;
    }
    if (careOnly) {
        // no engine, window, report, launch or server figures
        windowsOnly = true;
        launchRuns = 0;
    }
    if (dir.isEmpty() || cards <= 0) {
        usage();
        return 2;
    }
    // the window figures need a GUI application; without a display it draws off screen
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    ui::Application app(qargc, argv);
    dir = QDir(dir).absolutePath();
    QDir().mkpath(dir);
    qputenv("XDG_CONFIG_HOME", QDir(dir).filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", QDir(dir).filePath(QStringLiteral("data")).toUtf8());
    const QString dbDir = QDir(dir).filePath(QStringLiteral("Doc"));
    const QString file = QDir(dbDir).filePath(db::Database::databaseFileName());

    try {
        bench::ImportTimes imported;
        if (!windowsOnly && !engineOnly && !postgresOnly && !reportsOnly && !exportOnly) {
            imported = bench::timeImport(dir, 100000, 5);
            if (!imported.error.isEmpty())
                std::cout << "# import_rows failed: " << imported.error.toStdString() << '\n';
            else
                std::cout << "# import_rows: " << imported.rows << " legacy cards imported in " << std::fixed << std::setprecision(1) << imported.ours
                          << " ms, raw inserts " << imported.raw << " ms (medians)" << std::endl;
            if (importOnly) {
                if (imported.ours > 0 && imported.raw > 0)
                    std::cout << "RATIO import_rows " << std::setprecision(2) << imported.ours / imported.raw << std::endl;
                return imported.error.isEmpty() ? 0 : 1;
            }
        }
        if (!QFileInfo::exists(file)) {
            // made aside and moved into place when complete: an interrupted run leaves no
            // half-filled register behind to be benchmarked later
            const QString part = dbDir + QStringLiteral(".part");
            QDir(part).removeRecursively();
            std::cout << "generating " << cards << " incoming cards in " << dbDir.toStdString() << " ..." << std::endl;
            QElapsedTimer timer;
            timer.start();
            tools::createDatabase(part);
            tools::fillDemo(part, tools::DemoSize::benchmark(cards));
            if (!QDir().rename(part, dbDir))
                throw db::DbError(QStringLiteral("cannot rename %1 to %2").arg(part, dbDir));
            std::cout << "generated " << cards << " cards in " << std::fixed << std::setprecision(1) << timer.elapsed() / 1000.0 << " s, "
                      << QFileInfo(file).size() / (1024 * 1024) << " MB" << std::endl;
        }
        db::Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("sqlite"), dbDir, {}, {}});
        if (exportOnly) {
            // the register to a workbook; it only reads the register
            const bench::ExportFigures e = bench::measureExport(dbDir.toStdString(), dir.toStdString(), 3);
            if (!e.error.empty()) {
                std::cout << "# export failed: " << e.error << '\n';
                return 1;
            }
            std::cout << std::fixed << std::setprecision(1) << "# export_xlsx_rows, 100,000 cards: " << e.oursMs << " ms, raw libxlsxwriter "
                      << e.rawMs << " ms (medians)\n"
                      << "# export_memory_mb: " << e.memoryMb << " MB writing all " << e.rows << " cards in " << e.seconds << " s\n"
                      << std::setprecision(2) << "RATIO export_xlsx_rows " << e.oursMs / e.rawMs << '\n'
                      << "RATIO export_memory_mb " << e.memoryMb << std::endl;
            return 0;
        }
        if (postgresOnly) {
            std::cout << bench::postgresFigures(dbDir, postgres) << std::flush;
            return 0;
        }

        Fixture fx;
        F = &fx;
        fx.file = file.toStdString();
        fx.plain = std::make_unique<TDM1>();
        fx.module = std::make_unique<TDM1>();
        fx.count = std::make_unique<db::Query>();
        fx.count->setObjectName(QStringLiteral("QCount"));
        fx.count->setDatabaseName(QStringLiteral("Doc"));
        fx.count->setSql({QString::fromStdString(kCountSql)});
        fx.count->setLinkedSource(fx.module->DS1);
        fx.count->open();
        TDM1& m = *fx.module;
        db::Field* codes[5] = {m.T_inAvtor, m.T_inTip, m.T_inIsp, m.T_inA1_rez, m.T_inA2_rez};
        db::DataSource* books[5] = {m.DS2, m.DS3, m.DS4, m.DS8, m.DS9};
        for (int k = 0; k < 5; ++k) {
            auto link = std::make_unique<db::LookupLink>();
            link->setListSource(books[k]);
            link->setKeyField(codes[k]->fieldName());
            link->setSource(m.DS1);
            fx.links.push_back(std::move(link));
        }

        fx.raw = std::make_unique<bench::RawDb>(fx.file);
        fx.other = std::make_unique<bench::RawDb>(fx.file);
        fx.other->exec("PRAGMA synchronous = OFF");  // its commits are set-up, not measured
        bench::RawDb& r = *fx.raw;
        fx.first = r.prepare(kSelect + "ORDER BY rowid LIMIT 1");
        fx.next = r.prepare(kSelect + "WHERE rowid > ? ORDER BY rowid LIMIT 1");
        fx.firstReg = r.prepare(kSelect + "ORDER BY \"Regnom\", rowid LIMIT 1");
        fx.lastReg = r.prepare(kSelect + "ORDER BY \"Regnom\" DESC, rowid DESC LIMIT 1");
        fx.nextReg = r.prepare(kSelect + "WHERE (\"Regnom\", rowid) > (?, ?) ORDER BY \"Regnom\", rowid LIMIT 1");
        fx.nearest = r.prepare(kSelect + "WHERE \"Regnom\" >= ? ORDER BY \"Regnom\", rowid LIMIT 1");
        for (int k = 0; k < 5; ++k)
            fx.book[k] = r.prepare(std::string("SELECT \"Id\",\"") + kBooks[k].name + "\" FROM \"" + kBooks[k].table + "\" WHERE \"Id\" = ?");
        fx.dataVersion = r.prepare("PRAGMA data_version");
        fx.countSt = r.prepare(kCountSql);
        fx.toggle = fx.other->prepare("UPDATE Doc_in SET Kontrol = ? WHERE rowid = ?");
        bench::fetch(fx.first, fx.row);
        bench::fetch(fx.firstReg, fx.regRow);
        bench::fetch(fx.first, fx.modRow);
        rawModuleStep();

        const int64_t total = r.scalar("SELECT count(*) FROM Doc_in");
        fx.toggledRow = r.scalar("SELECT min(rowid) FROM Doc_in WHERE Kontrol = 'Контроль'");
        const int64_t authors = r.scalar("SELECT max(Id) FROM Avtor");
        std::cout << "register: " << total << " cards, " << fx.rawCount << " distinct numbers on control\n"
                  << "plan of the step in reg order: " << explain(r, kSelect + "WHERE (\"Regnom\", rowid) > (?, ?) ORDER BY \"Regnom\", rowid LIMIT 1")
                  << "\nplan of the count: " << explain(r, kCountSql) << std::endl;
        if (fx.count->fieldByName(QStringLiteral("n_naim"))->asInteger() != fx.rawCount)
            throw db::DbError(QStringLiteral("the count query disagrees with SQLite"));

        // prefixes a clerk types into the search box, and reference codes
        bench::Lcg rnd{42};
        for (int i = 0; i < 4096; ++i) {
            const std::string p = bench::typedPrefix(rnd);
            fx.rawPrefixes.push_back(p);
            fx.prefixes.push_back(QString::fromStdString(p));
            fx.ids.push_back(int(1 + rnd() % uint64_t(std::max<int64_t>(1, authors))));
        }

        auto reg = [](const char* name, void (*fn)(benchmark::State&)) { return benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond); };
        reg("open_table/ours", oursOpenTable);
        reg("open_table/raw", rawOpenTable);
        reg("step_next/ours", oursStepNext);
        reg("step_next/raw", rawStepNext);
        reg("step_next_reg/ours", oursStepNextReg);
        reg("step_next_reg/raw", rawStepNextReg);
        reg("nearest_search/ours", oursNearest);
        reg("nearest_search/raw", rawNearest);
        reg("locate_lookup/ours", oursLocate);
        reg("locate_lookup/raw", rawLocate);
        reg("step_with_module/ours", oursStepWithModule);
        reg("step_with_module/raw", rawStepWithModule);
        reg("recount_external/ours", oursRecount)->UseManualTime();
        reg("recount_external/raw", rawRecount)->UseManualTime();

        int bargc = int(rest.size());
        benchmark::Initialize(&bargc, rest.data());
        Collector collector;
        double mb = -1;
        if (reportsOnly)
            launchRuns = careRuns = 0;
        if (!windowsOnly && !reportsOnly) {
            benchmark::RunSpecifiedBenchmarks(&collector);
            int64_t walked = 0;
            long baseKb = 0, peakKb = 0;
            mb = walkMemoryMb(&walked, &baseKb, &peakKb);
            std::cout << "# walked " << walked << " cards with the module's listeners: resident " << baseKb << " kB before, peak " << peakKb
                      << " kB" << std::endl;
        }

        // the windows: a second round, with the whole program started for it alone, so the
        // engine figures above run without its windows listening
        benchmark::ClearRegisteredBenchmarks();
        if (!reportsOnly && !careOnly && !engineOnly) {
            bench::startGui(fx.file);
            bench::startOutgoing(fx.file);
            bench::registerGuiBenchmarks();
            bench::registerOutgoingBenchmarks();
            benchmark::RunSpecifiedBenchmarks(&collector);
            bench::stopOutgoing();
            bench::stopGui();
        }
        benchmark::Shutdown();

        // the reports: the full register on this register and on one of 100 cards
        const QString smallDir = QDir(dir).filePath(QStringLiteral("Doc100"));
        if (!QFileInfo::exists(QDir(smallDir).filePath(db::Database::databaseFileName()))) {
            QDir(smallDir).removeRecursively();
            tools::createDatabase(smallDir);
            tools::fillDemo(smallDir, tools::DemoSize::benchmark(100));
        }
        const bool noReports = windowsOnly || engineOnly;
        const bench::ReportFigures rep = noReports ? bench::ReportFigures{}
                                                     : bench::measureReports(dbDir.toStdString(), smallDir.toStdString(), dir.toStdString(), 9);
        db::Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("sqlite"), dbDir, {}, {}});
        if (!rep.error.empty())
            std::cout << "# reports failed: " << rep.error << '\n';
        if (!noReports)
            std::cout << std::fixed << std::setprecision(2) << "# report_first_page: " << rep.firstPageMs << " ms on the register, "
                      << rep.firstPageSmallMs << " ms on 100 cards (medians)\n"
                      << "# report_last_page: " << rep.lastPageMs << " ms, raw " << rep.lastPageRawMs << " ms\n"
                      << "# report_pdf, 10,000 cards: " << rep.pdfMs << " ms, raw " << rep.pdfRawMs << " ms\n"
                      << "# report_memory_mb: " << rep.pagingMb << " MB paging through " << rep.pages << " pages, " << rep.pdfMb
                      << " MB writing 100,000 cards to PDF\n";

        bench::LaunchTimes launch;
        if (launchRuns > 0) {
            const std::string binDir = QCoreApplication::applicationDirPath().toStdString();
            launch = bench::timeLaunches(binDir + "/registron-bench-launch", binDir + "/registron-bench-bare", fx.file, launchRuns);
            std::cout << "# launch, ms from spawning to shown: ours";
            for (double t : launch.ours)
                std::cout << ' ' << std::setprecision(1) << std::fixed << t;
            std::cout << "; bare";
            for (double t : launch.bare)
                std::cout << ' ' << t;
            std::cout << "; bare with the launcher's two counts";
            for (double t : launch.bareWithCounts)
                std::cout << ' ' << t;
            std::cout << '\n';
            if (!launch.error.empty())
                std::cout << "# launch failed: " << launch.error << '\n';
        }

        // copies and clearing last: the clearing points the alias at a database of its own
        const bench::CareTimes care = careRuns > 0 ? bench::timeCare(fx.file, QDir(dir).filePath(QStringLiteral("care")), careRuns) : bench::CareTimes{};
        if (!care.error.empty())
            std::cout << "# care figures failed: " << care.error << '\n';
        const double backupOurs = bench::medianOf(care.backupOurs), backupRaw = bench::medianOf(care.backupRaw);
        const double clearOurs = bench::medianOf(care.clearOurs), clearRaw = bench::medianOf(care.clearRaw);
        const auto each = [](const std::vector<double>& v) {
            std::ostringstream s;
            s << std::fixed << std::setprecision(0);
            for (double x : v)
                s << ' ' << x;
            return s.str();
        };
        std::cout << "# copies, ms: ours" << each(care.backupOurs) << "; sqlite3 .backup" << each(care.backupRaw) << "\n# clearings, ms: ours"
                  << each(care.clearOurs) << "; raw move" << each(care.moveRaw) << "; raw DELETE" << each(care.clearRaw) << '\n';
        if (backupOurs > 0 && backupRaw > 0)
            std::cout << "# backup of " << QFileInfo(file).size() / (1024 * 1024) << " MB: ours " << std::setprecision(1) << std::fixed << backupOurs
                      << " ms, sqlite3 .backup " << backupRaw << " ms (medians of " << care.backupOurs.size() << ")\n";
        const double moveRaw = bench::medianOf(care.moveRaw);
        if (clearOurs > 0 && clearRaw > 0 && moveRaw > 0)
            std::cout << "# clearing " << care.archived << " archived cards: into the kept store " << clearOurs << " ms, the same move in raw SQL "
                      << moveRaw << " ms, a raw DELETE alone " << clearRaw << " ms (medians of " << care.clearOurs.size()
                      << "); ours / the DELETE alone " << std::setprecision(2) << clearOurs / clearRaw << "\n";

        std::ostringstream out;
        out << std::fixed << std::setprecision(2);
        const char* names[] = {"open_table", "step_next", "step_next_reg", "nearest_search", "locate_lookup", "step_with_module", "recount_external"};
        std::cout << std::fixed;
        const char* windowNames[] = {"grid_scroll", "search_keystroke", "outgoing_search_keystroke"};
        for (const auto& list : {std::vector<const char*>(std::begin(names), std::end(names)), std::vector<const char*>(std::begin(windowNames), std::end(windowNames))})
            for (const char* n : list) {
                const double ours = collector.median(std::string(n) + "/ours"), raw = collector.median(std::string(n) + "/raw");
                if (ours > 0 && raw > 0)
                    std::cout << "# " << n << ": ours " << std::setprecision(2) << ours << " us, raw " << raw << " us\n";
            }
        if (const double painted = collector.median("grid_scroll/ours"), raw = collector.median("grid_scroll/raw"); painted > 0 && raw > 0)
            std::cout << "# grid_scroll with one paint of the page: ours " << painted << " us, " << painted / raw << " x raw\n";
        // the painted keystroke against the same rows read; the card view's box, which shows
        // one card, against the nearest-key query alone, and the table view's keystroke too
        if (const double ours = collector.median("outgoing_search_keystroke_painted/ours"), raw = collector.median("outgoing_search_keystroke/raw");
            ours > 0 && raw > 0)
            std::cout << "# outgoing_search_keystroke_painted: ours " << ours << " us, " << ours / raw << " x raw\n";
        if (const double ours = collector.median("outgoing_search_keystroke_card/ours"), raw = collector.median("outgoing_search_keystroke_card/raw");
            ours > 0 && raw > 0)
            std::cout << "# outgoing_search_keystroke_card: ours " << ours << " us, nearest-key query " << raw << " us, " << ours / raw << " x raw\n";
        if (const double ours = collector.median("outgoing_search_keystroke/ours"), raw = collector.median("outgoing_search_keystroke_card/raw");
            ours > 0 && raw > 0)
            std::cout << "# outgoing_search_keystroke against the nearest-key query alone: " << ours / raw << " x\n";
        const double oursLaunch = bench::medianOf(launch.ours), bareLaunch = bench::medianOf(launch.bare);
        if (launch.error.empty() && oursLaunch > 0 && bareLaunch > 0)
            std::cout << "# launch: ours " << oursLaunch << " ms, bare " << bareLaunch << " ms, bare with the launcher's two counts "
                      << bench::medianOf(launch.bareWithCounts) << " ms (medians); ours / the latter "
                      << oursLaunch / bench::medianOf(launch.bareWithCounts) << "\n";
        for (const auto& [n, e] : collector.errors)
            std::cout << "# " << n << " failed: " << e << "\n";
        for (const char* n : names) {
            const double ours = collector.median(std::string(n) + "/ours"), raw = collector.median(std::string(n) + "/raw");
            if (ours > 0 && raw > 0)
                out << "RATIO " << n << ' ' << ours / raw << '\n';
        }
        if (mb >= 0)
            out << "RATIO walk_memory_mb " << mb << '\n';
        if (imported.ours > 0 && imported.raw > 0)
            out << "RATIO import_rows " << imported.ours / imported.raw << '\n';
        // the scroll itself (rows read, current record moved, everything bound to it told), as
        // the raw side reads the rows; the paint that follows is printed above
        if (const double ours = collector.median("grid_scroll_nopaint/ours"), raw = collector.median("grid_scroll/raw"); ours > 0 && raw > 0)
            out << "RATIO grid_scroll " << ours / raw << '\n';
        if (launch.error.empty() && oursLaunch > 0 && bareLaunch > 0)
            out << "RATIO launch " << oursLaunch / bareLaunch << '\n';
        if (const double ours = collector.median("search_keystroke/ours"), raw = collector.median("search_keystroke/raw"); ours > 0 && raw > 0)
            out << "RATIO search_keystroke " << ours / raw << '\n';
        if (const double ours = collector.median("outgoing_search_keystroke/ours"), raw = collector.median("outgoing_search_keystroke/raw");
            ours > 0 && raw > 0)
            out << "RATIO outgoing_search_keystroke " << ours / raw << '\n';
        if (!noReports && rep.error.empty()) {
            out << "RATIO report_first_page " << rep.firstPageMs / rep.firstPageSmallMs << '\n';
            out << "RATIO report_last_page " << rep.lastPageMs / rep.lastPageRawMs << '\n';
            out << "RATIO report_pdf " << rep.pdfMs / rep.pdfRawMs << '\n';
            out << "RATIO report_memory_mb " << std::max(rep.pagingMb, rep.pdfMb) << '\n';
        }
        if (backupOurs > 0 && backupRaw > 0)
            out << "RATIO backup_vs_raw " << backupOurs / backupRaw << '\n';
        if (clearOurs > 0 && moveRaw > 0)
            out << "RATIO clear_archive " << clearOurs / moveRaw << '\n';
        if (withPostgres && !windowsOnly && !reportsOnly)
            out << bench::postgresFigures(dbDir, postgres);
        std::cout << out.str() << std::flush;
        F = nullptr;
    } catch (const db::DbError& e) {
        bench::stopOutgoing();
        bench::stopGui();
        std::cerr << "registron-bench: " << e.message().toStdString() << std::endl;
        return 1;
    } catch (const std::exception& e) {
        bench::stopOutgoing();
        bench::stopGui();
        std::cerr << "registron-bench: " << e.what() << std::endl;
        return 1;
    }
    db::Database::closeAll();
    return 0;
}
