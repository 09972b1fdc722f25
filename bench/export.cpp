#include "export.h"

#include "raw.h"

#include "data/dm1.h"
#include "db/database.h"
#include "report/export.h"
#include "reports/incoming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <stdexcept>
#include <xlsxwriter.h>

namespace bench {

namespace {

constexpr int kRows = 100000;

long settledRssKb()
{
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush;  // resets the peak
    return statusKb("VmRSS:");
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The register's columns as the list prints them, the names looked up as the report's snapshot
// looks them up.
const std::string kSelect =
    "SELECT m.\"Nom\","
    "(SELECT l.\"Tip\" FROM \"Tip\" l WHERE l.\"Id\" = m.\"Tip\" ORDER BY l.rowid LIMIT 1),"
    "m.\"Nazvan\",m.\"Rez1\",m.\"Regnom\","
    "(SELECT l.\"Isp\" FROM \"Isp_in\" l WHERE l.\"Id\" = m.\"Isp\" ORDER BY l.rowid LIMIT 1),"
    "m.\"Date_isp\",m.\"Kontrol\" FROM \"Doc_in\" m ORDER BY m.rowid LIMIT ?";

void check(lxw_error e)
{
    if (e != LXW_NO_ERROR)
        throw std::runtime_error(std::string("libxlsxwriter: ") + lxw_strerror(e));
}

// The least the same workbook takes: the rows read with the C API, each cell written with the
// same type, format and width, the header frozen and filtered.
void rawXlsx(RawDb& raw, sqlite3_stmt* st, const std::string& path, const std::string& tmpdir, const report::ExportTable& like)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmpdir.c_str());
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);
    format_set_bottom(header, LXW_BORDER_THIN);
    format_set_align(header, LXW_ALIGN_VERTICAL_TOP);
    format_set_text_wrap(header);
    lxw_format* text = workbook_add_format(book);
    format_set_align(text, LXW_ALIGN_VERTICAL_TOP);
    lxw_format* wrap = workbook_add_format(book);
    format_set_align(wrap, LXW_ALIGN_VERTICAL_TOP);
    format_set_text_wrap(wrap);
    lxw_format* date = workbook_add_format(book);
    format_set_align(date, LXW_ALIGN_VERTICAL_TOP);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format* number = workbook_add_format(book);
    format_set_align(number, LXW_ALIGN_VERTICAL_TOP);
    lxw_worksheet* sheet = workbook_add_worksheet(book, like.sheet.toUtf8().constData());
    const int columns = int(like.columns.size());
    for (int c = 0; c < columns; ++c) {
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), like.columns[c].width, nullptr);
        check(worksheet_write_string(sheet, 0, lxw_col_t(c), like.columns[c].title.toUtf8().constData(), header));
    }
    worksheet_freeze_panes(sheet, 1, 0);
    sqlite3_bind_int(st, 1, kRows);
    lxw_row_t r = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++r;
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_NULL)
                continue;
            const char* v = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            switch (like.columns[c].type) {
            case report::CellType::Date: {
                lxw_datetime dt{};
                std::sscanf(v, "%d-%d-%d", &dt.year, &dt.month, &dt.day);
                check(worksheet_write_datetime(sheet, r, lxw_col_t(c), &dt, date));
                break;
            }
            case report::CellType::Number: {
                // a whole number without a leading zero, else the text
                const size_t n = std::strlen(v);
                bool plain = n > 0 && n < 16 && (v[0] != '0' || n == 1);
                for (size_t i = 0; plain && i < n; ++i)
                    plain = v[i] >= '0' && v[i] <= '9';
                if (plain)
                    check(worksheet_write_number(sheet, r, lxw_col_t(c), std::strtod(v, nullptr), number));
                else
                    check(worksheet_write_string(sheet, r, lxw_col_t(c), v, text));
                break;
            }
            case report::CellType::Text:
                if (*v)
                    check(worksheet_write_string(sheet, r, lxw_col_t(c), v, like.columns[c].wrap ? wrap : text));
                break;
            }
        }
    }
    sqlite3_reset(st);
    worksheet_autofilter(sheet, 0, 0, r, lxw_col_t(columns - 1));
    check(workbook_close(book));
    (void)raw;
}

// The first n rows of a table.
report::ExportTable firstRows(report::ExportTable t, qint64 n)
{
    const auto all = t.rows;
    t.rows = report::ExportRows::from([n] { return n; }, [all, n](qint64 first, int k) {
        return first >= n ? QVector<report::ExportRow>{} : all->rows(first, int(std::min<qint64>(k, n - first)));
    });
    return t;
}

} // namespace

ExportFigures measureExport(const std::string& dbDir, const std::string& tmpDir, int runs)
{
    ExportFigures f;
    try {
        db::Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("sqlite"), QString::fromStdString(dbDir), {}, {}});
        reports::installPreviewTexts();
        auto module = std::make_unique<TDM1>();
        RawDb raw(QDir(QString::fromStdString(dbDir)).filePath(db::Database::databaseFileName()).toStdString());
        sqlite3_stmt* st = raw.prepare(kSelect);
        const QString ours = QDir(QString::fromStdString(tmpDir)).filePath(QStringLiteral("register.xlsx"));
        const std::string rawPath = QDir(QString::fromStdString(tmpDir)).filePath(QStringLiteral("register-raw.xlsx")).toStdString();
        const std::string tmp = QDir::tempPath().toStdString();
        std::vector<double> oursMs, rawMs;
        for (int k = 0; k < runs + 1; ++k) {
            QElapsedTimer t;
            t.start();
            // the report's own table: its snapshot of the register, its columns
            const report::ExportTable table = firstRows(QuickReport12()->exportTable(), kRows);
            if (!report::exportFile(table, report::ExportFormat::Xlsx, ours))
                throw std::runtime_error("the export stopped");
            const double o = t.nsecsElapsed() / 1e6;
            t.restart();
            rawXlsx(raw, st, rawPath, tmp, table);
            const double r = t.nsecsElapsed() / 1e6;
            if (k > 0) {  // the first run warms the caches
                oursMs.push_back(o);
                rawMs.push_back(r);
            }
        }
        f.oursMs = median(oursMs);
        f.rawMs = median(rawMs);
        QFile::remove(QString::fromStdString(rawPath));

        // the whole register, with memory watched
        const long base = settledRssKb();
        QElapsedTimer t;
        t.start();
        const report::ExportTable all = QuickReport12()->exportTable();
        f.rows = all.rows->count();
        if (!report::exportFile(all, report::ExportFormat::Xlsx, ours))
            throw std::runtime_error("the export stopped");
        f.seconds = t.nsecsElapsed() / 1e9;
        f.memoryMb = (std::max(statusKb("VmHWM:"), statusKb("VmRSS:")) - base) / 1024.0;
        QFile::remove(ours);
    } catch (const std::exception& e) {
        f.error = e.what();
    }
    return f;
}

} // namespace bench
