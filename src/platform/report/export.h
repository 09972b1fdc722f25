#pragma once
// Lists handed on as spreadsheets: a table of typed columns and a source of rows, written as an
// XLSX workbook or a CSV file a stretch of rows at a time, so that a list of any length is
// written with flat memory, can be stopped between stretches and leaves no partial file.
//
// A caller with rows of its own describes its columns and gives a row source:
//
//     report::ExportTable t;
//     t.sheet = "Results";
//     t.columns = {{"Number", report::CellType::Text, 10}, {"Date", report::CellType::Date, 12},
//                  {"Title", report::CellType::Text, 50, true}};
//     t.rows = report::ExportRows::from([] { return total; },
//                                       [](qint64 first, int n) { return rowsFrom(first, n); });
//     report::exportFile(t, report::ExportFormat::Xlsx, path);            // no screen
//     report::exportWithProgress(window, t, report::ExportFormat::Csv, path);  // preview.h
//
// A list report gives its own through listExport() (its detail band's fields, titled by the
// headings above them).
#include "output.h"
#include "reportdef.h"
#include "source.h"

#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

namespace report {

enum class CellType {
    Text,    // a text cell, whatever the value
    Number,  // a number cell; a text value that reads back as the same number is written as one,
             // any other text as text (nothing is lost)
    Date,    // a date cell shown as dd.mm.yyyy; a QDate value
};

struct ExportColumn {
    ExportColumn(QString title = {}, CellType type = CellType::Text, double width = 12, bool wrap = false, QString field = {})
        : title(std::move(title)), type(type), width(width), wrap(wrap), field(std::move(field))
    {
    }
    QString title;
    CellType type = CellType::Text;
    double width = 12;  // in characters of the spreadsheet's standard font
    bool wrap = false;  // long texts wrap within the cell (memos)
    QString field;      // where a list report took the column from ("T_in.Regnom"); free for others
};

using ExportRow = QVector<QVariant>;  // one value a column: null (empty), QString, a number, QDate

// The rows to export, read from the first on in stretches.
class ExportRows {
public:
    virtual ~ExportRows() = default;
    // How many rows there will be, for the progress shown; reading goes on until rows() runs out.
    virtual qint64 count() = 0;
    // Up to n rows from position first (0-based); fewer than n only at the end.
    virtual QVector<ExportRow> rows(qint64 first, int n) = 0;

    using Count = std::function<qint64()>;
    using Read = std::function<QVector<ExportRow>(qint64 first, int n)>;
    static std::shared_ptr<ExportRows> from(Count count, Read read);
};

struct ExportTable {
    QString sheet;  // the sheet's name in a workbook (cut to what a workbook allows)
    QVector<ExportColumn> columns;
    std::shared_ptr<ExportRows> rows;

    int column(const QString& field) const;  // by ExportColumn::field; -1 when none
};

enum class ExportFormat { Xlsx, Csv };
// By the file's suffix (.xlsx, .csv); none for any other.
std::optional<ExportFormat> exportFormatOf(const QString& path);
QString suffixOf(ExportFormat format);

// A file written a stretch of rows at a time; count() and done() count rows. The file appears
// under its name only when finish() completes it: a discarded or failed export leaves the file
// that was there, or none.
class ExportOutput : public SteppedOutput {
public:
    // XLSX: a header row in bold, frozen, with a filter; dates and numbers as typed cells; the
    // columns' widths. A sheet holds up to 1,048,575 rows under its header; more go on further
    // sheets, each with the header again.
    static std::unique_ptr<ExportOutput> xlsx(const QString& path, ExportTable table);
    // CSV as spreadsheets set to Russian read it: UTF-8 with a byte-order mark, ';' between
    // fields, CR LF between rows, dates as dd.mm.yyyy, decimal commas; a field holding ';', '"',
    // a line break or outer spaces is quoted (inner '"' doubled); a text a spreadsheet would
    // take for a formula (=, +, -, @ first) is written with a leading apostrophe.
    static std::unique_ptr<ExportOutput> csv(const QString& path, ExportTable table);
    static std::unique_ptr<ExportOutput> create(ExportFormat format, const QString& path, ExportTable table);

    ~ExportOutput() override;
    const ExportTable& table() const { return m_table; }

protected:
    explicit ExportOutput(ExportTable table);
    int step(int done) override;
    // Writes one row (its index among the data rows, 0-based).
    virtual void writeRow(qint64 index, const ExportRow& row) = 0;

    ExportTable m_table;
};

// Every row into a file in one go; false when progress stopped it (nothing is then written);
// throws db::DbError.
bool exportFile(const ExportTable& table, ExportFormat format, const QString& path, const Progress& progress = {});

// A list report as a table: the fields of its detail band left to right, each titled by the
// column heading above it (the one it overlaps most), typed by the field (dates, numbers, texts;
// rich texts wrap), as wide as it is printed or as its heading. The rows are the report's own.
ExportTable listExport(const ReportDef& def, const ReportData& data);

} // namespace report
