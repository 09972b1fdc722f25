// The figures of the execution control on the big register: the launcher's due figures after a
// commit, and the discipline report's grouped query for a year, each against raw SQLite doing
// the least equivalent work in the same run.
//
//     registron-bench-control --db DIR [--runs N]
//
// DIR holds Doc (a register made by registron-bench and brought up to date with
// `registron-db upgrade DIR/Doc`). Prints "RATIO overdue_counts ..." and
// "RATIO discipline_report ...".
#include "control/disciplinereport.h"
#include "control/duestate.h"
#include "control/figures.h"
#include "data/keptcounts.h"
#include "db/database.h"
#include "db/datasource.h"
#include "db/query.h"
#include "db/table.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sqlite3.h>
#include <vector>

namespace {

// The median of `runs` timings of f, each after an untimed `before`.
double medianMs(int runs, const std::function<void()>& f, const std::function<void()>& before = {})
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        if (before)
            before();
        QElapsedTimer e;
        e.start();
        f();
        t.push_back(double(e.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

sqlite3_stmt* prepare(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    return st;
}

void bindText(sqlite3_stmt* st, const char* name, const QDate& d)
{
    const int i = sqlite3_bind_parameter_index(st, name);
    if (i > 0)
        sqlite3_bind_text(st, i, d.toString(Qt::ISODate).toUtf8().constData(), -1, SQLITE_TRANSIENT);
}

int64_t stepAll(sqlite3_stmt* st)
{
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            sum += sqlite3_column_int64(st, c);
    sqlite3_reset(st);
    return sum;
}

} // namespace

int main(int argc, char** argv)
{
    QString dir;
    int runs = 21;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--db") && i + 1 < argc)
            dir = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(3, std::atoi(argv[++i]));
    }
    if (dir.isEmpty()) {
        std::fprintf(stderr, "usage: registron-bench-control --db DIR [--runs N]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString docDir = QDir(dir).absoluteFilePath(QStringLiteral("Doc"));
    db::Database::writeAlias(QStringLiteral("Doc"), {db::Database::fileDriver(), docDir, {}, {}});
    const QString file = QDir(docDir).filePath(db::Database::databaseFileName());
    sqlite3* raw = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3* writer = nullptr;  // another copy of the program committing
    sqlite3_open_v2(file.toUtf8().constData(), &writer, SQLITE_OPEN_READWRITE, nullptr);

    // The day: the latest due date on control, so that most of them are overdue (the worst case).
    sqlite3_stmt* last = prepare(raw, QStringLiteral("SELECT max(Date_isp) FROM Doc_in WHERE Kontrol = 'Контроль'"));
    sqlite3_step(last);
    const QDate today = QDate::fromString(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(last, 0))), Qt::ISODate);
    sqlite3_finalize(last);

    // --- overdue_counts: after another copy's commit, the launcher's figures read again, as
    // the launcher's query does: linked to the open register, re-run when the file changed
    db::Table register_;
    register_.setDatabaseName(QStringLiteral("Doc"));
    register_.setTableName(QStringLiteral("Doc_in"));
    register_.open();
    db::DataSource registerSource;
    registerSource.setDataSet(&register_);
    db::Query q;
    q.setDatabaseName(QStringLiteral("Doc"));
    q.setSql(keptcounts::dueFiguresSql());
    q.prepare();
    q.paramByName(QStringLiteral("Today")).setAsDate(today);
    q.paramByName(QStringLiteral("WeekEnd")).setAsDate(control::weekEnd(today));
    q.open();
    q.setLinkedSource(&registerSource);
    int flip = 0;
    const auto commit = [&] {
        const QString sql = QStringLiteral("UPDATE Doc_in SET Nom = '%1' WHERE Id = (SELECT min(Id) FROM Doc_in)").arg(++flip);
        sqlite3_exec(writer, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    };
    qint64 oursOverdue = 0;
    // the commit itself is untimed: it costs the writer, not the launcher
    const double ours = medianMs(
        runs,
        [&] {
            q.rerun();
            oursOverdue = q.fieldByName(QStringLiteral("Overdue"))->value().toLongLong();
        },
        commit);
    const int reruns = q.runCount();
    // raw: the indexed count of the overdue cards themselves, and the same sum over the kept table
    sqlite3_stmt* counted = prepare(raw, QStringLiteral("SELECT count(*) FROM Doc_in WHERE Date_isp < :Today AND Kontrol = 'Контроль' AND Data_isp IS NULL"));
    bindText(counted, ":Today", today);
    int64_t rawOverdue = 0;
    const double rawCount = medianMs(runs, [&] { rawOverdue = stepAll(counted); }, commit);
    sqlite3_stmt* kept = prepare(raw, keptcounts::dueFiguresSql().join(QLatin1Char(' ')));
    bindText(kept, ":Today", today);
    bindText(kept, ":WeekEnd", control::weekEnd(today));
    const double rawKept = medianMs(runs, [&] { stepAll(kept); }, commit);
    if (reruns < runs) {
        std::fprintf(stderr, "the launcher's figures were read %d times after %d commits\n", reruns, runs);
        return 1;
    }
    if (rawOverdue != oursOverdue) {
        std::fprintf(stderr, "overdue: ours %lld, raw %lld\n", static_cast<long long>(oursOverdue), static_cast<long long>(rawOverdue));
        return 1;
    }
    std::printf("# overdue_counts: ours %.3f ms, raw indexed count %.3f ms, raw sum of the kept dates %.3f ms (%lld overdue on %s)\n", ours,
                rawCount, rawKept, static_cast<long long>(oursOverdue), qPrintable(today.toString(Qt::ISODate)));

    // --- discipline_report: a year of due dates, per executor: the twelve months up to the day
    // (the calendar year of the day would hold only the few weeks of it that have passed)
    const QDate from = today.addYears(-1).addDays(1), to = today;
    control::Discipline d;
    const double oursDiscipline = medianMs(std::max(3, runs / 3), [&] { d = control::readDiscipline(QStringLiteral("Doc"), from, to, today); });
    sqlite3_stmt* grouped = prepare(raw, control::disciplineSql(QStringLiteral("Doc")));
    bindText(grouped, ":From", from);
    bindText(grouped, ":Till", to);
    bindText(grouped, ":Today", today);
    int64_t rawSum = 0;
    const double rawDiscipline = medianMs(std::max(3, runs / 3), [&] { rawSum = stepAll(grouped); });
    // first page of the report's preview, laid out from the figures
    control::DisciplineReport rep;
    rep.setPeriod(from, to, today);
    const double firstPage = medianMs(std::max(3, runs / 3), [&] {
        auto layout = rep.makeLayout();
        layout->page(0);
    });
    std::printf("# discipline_report from %s to %s: ours %.1f ms, raw grouped query %.1f ms, %lld documents of %lld executors; first page laid out %.1f ms\n",
                qPrintable(from.toString(Qt::ISODate)), qPrintable(to.toString(Qt::ISODate)), oursDiscipline, rawDiscipline,
                static_cast<long long>(d.total.due), static_cast<long long>(d.lines.size()), firstPage);
    std::printf("RATIO overdue_counts %.3f\n", ours / rawCount);
    std::printf("RATIO discipline_report %.2f\n", oursDiscipline / rawDiscipline);
    Q_UNUSED(rawSum);
    sqlite3_finalize(counted);
    sqlite3_finalize(kept);
    sqlite3_finalize(grouped);
    sqlite3_close(writer);
    sqlite3_close(raw);
    db::Database::closeAll();
    return 0;
}
