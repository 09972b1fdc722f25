#include "export.h"

#include "db/dberror.h"
#include "db/field.h"
#include "xlsxlib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cmath>
#include <sys/stat.h>

namespace report {

namespace {
constexpr int kStretch = 512;             // rows read and written in one step
constexpr qint64 kSheetRows = 1048575;    // data rows under the header of one XLSX sheet
constexpr int kMaxCellText = 32767;       // characters a spreadsheet cell holds
constexpr int kMaxSheetName = 31;

class FunctionRows : public ExportRows {
public:
    FunctionRows(Count c, Read r) : m_count(std::move(c)), m_read(std::move(r)) {}
    qint64 count() override { return m_count ? m_count() : 0; }
    QVector<ExportRow> rows(qint64 first, int n) override { return m_read ? m_read(first, n) : QVector<ExportRow>{}; }

private:
    Count m_count;
    Read m_read;
};

int clampCount(qint64 n) { return int(std::clamp<qint64>(n, 0, INT_MAX)); }

// A text that reads back as exactly this number is one.
std::optional<double> numberIn(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    case QMetaType::QString: {
        const QString s = v.toString();
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (ok && std::isfinite(d) && QString::number(d, 'g', 15) == s)
            return d;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

QString textIn(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// The file's permissions as a file saved in its place would get them: those of the file there,
// or the default ones of a new file.
void giveTargetPermissions(const QString& written, const QString& target)
{
    struct stat st {};
    mode_t mode;
    if (::stat(QFile::encodeName(target).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::chmod(QFile::encodeName(written).constData(), mode);
}

QString sheetNameOf(QString name, int part)
{
    static const QString bad = QStringLiteral("[]:*?/\\");
    for (QChar& c : name)
        if (bad.contains(c) || c.unicode() < 0x20)
            c = QLatin1Char(' ');
    name = name.simplified();
    while (name.startsWith(QLatin1Char('\'')))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("Sheet1");
    const QString tail = part > 0 ? QStringLiteral(" (%1)").arg(part + 1) : QString();
    name = name.left(kMaxSheetName - int(tail.size())).trimmed();
    while (name.endsWith(QLatin1Char('\'')))
        name.chop(1);
    return name + tail;
}

QString lxwMessage(lxw_error e) { return QString::fromUtf8(xlsx::library().lxw_strerror(e)); }

class XlsxOutput : public ExportOutput {
public:
    XlsxOutput(const QString& path, ExportTable table) : ExportOutput(std::move(table)), m_lib(xlsx::library()), m_path(path)
    {
        const QFileInfo target(path);
        // written under a name of its own beside the target, put in its place once complete
        QTemporaryFile reserve(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
        reserve.setAutoRemove(false);
        if (!reserve.open())
            throw db::DbError(QStringLiteral("Cannot write '%1': %2").arg(path, reserve.errorString()));
        m_temp = reserve.fileName();
        reserve.close();
        m_tmpdir = QFile::encodeName(QDir::tempPath());
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;  // each row goes to disk once the next one starts
        options.tmpdir = m_tmpdir.data();
        m_book = m_lib.workbook_new_opt(QFile::encodeName(m_temp).constData(), &options);
        if (!m_book) {
            QFile::remove(m_temp);
            throw db::DbError(QStringLiteral("Cannot write '%1'").arg(path));
        }
        m_header = m_lib.workbook_add_format(m_book);
        m_lib.format_set_bold(m_header);
        m_lib.format_set_bottom(m_header, LXW_BORDER_THIN);
        m_lib.format_set_align(m_header, LXW_ALIGN_VERTICAL_TOP);
        m_lib.format_set_text_wrap(m_header);
        m_text = m_lib.workbook_add_format(m_book);
        m_lib.format_set_align(m_text, LXW_ALIGN_VERTICAL_TOP);
        m_wrap = m_lib.workbook_add_format(m_book);
        m_lib.format_set_align(m_wrap, LXW_ALIGN_VERTICAL_TOP);
        m_lib.format_set_text_wrap(m_wrap);
        m_date = m_lib.workbook_add_format(m_book);
        m_lib.format_set_align(m_date, LXW_ALIGN_VERTICAL_TOP);
        m_lib.format_set_num_format(m_date, "dd.mm.yyyy");
        m_number = m_lib.workbook_add_format(m_book);
        m_lib.format_set_align(m_number, LXW_ALIGN_VERTICAL_TOP);
        m_utf8.resize(m_table.columns.size());
        addSheet();
    }
    ~XlsxOutput() override { discard(); }

protected:
    void writeRow(qint64 index, const ExportRow& row) override
    {
        if (index / kSheetRows + 1 > m_sheets)
            addSheet();
        const lxw_row_t r = lxw_row_t(index % kSheetRows + 1);
        const int n = std::min(int(row.size()), int(m_table.columns.size()));
        for (int c = 0; c < n; ++c) {
            const QVariant& v = row[c];
            if (v.isNull())
                continue;
            const ExportColumn& col = m_table.columns[c];
            lxw_error e = LXW_NO_ERROR;
            if (col.type == CellType::Date && v.typeId() == QMetaType::QDate && v.toDate().isValid() && v.toDate().year() >= 1900) {
                const QDate d = v.toDate();
                lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                e = m_lib.worksheet_write_datetime(m_sheet, r, lxw_col_t(c), &dt, m_date);
            } else if (const auto num = col.type == CellType::Number ? numberIn(v) : std::nullopt) {
                e = m_lib.worksheet_write_number(m_sheet, r, lxw_col_t(c), *num, m_number);
            } else {
                QString s = textIn(v);
                if (s.isEmpty())
                    continue;
                if (s.size() > kMaxCellText)
                    s.truncate(kMaxCellText);
                m_utf8[c] = s.toUtf8();
                e = m_lib.worksheet_write_string(m_sheet, r, lxw_col_t(c), m_utf8[c].constData(), col.wrap ? m_wrap : m_text);
            }
            if (e != LXW_NO_ERROR)
                throw db::DbError(QStringLiteral("Cannot write '%1': %2").arg(m_path, lxwMessage(e)));
        }
        m_rowsOnSheet = index % kSheetRows + 1;
    }
    void complete() override
    {
        filterSheet();
        const lxw_error e = m_lib.workbook_close(m_book);  // frees the workbook, also when it fails
        m_book = nullptr;
        if (e != LXW_NO_ERROR) {
            QFile::remove(m_temp);
            throw db::DbError(QStringLiteral("Cannot write '%1': %2").arg(m_path, lxwMessage(e)));
        }
        giveTargetPermissions(m_temp, m_path);
        // rename() replaces a file that is there in one step
        if (::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_path).constData()) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            QFile::remove(m_temp);
            throw db::DbError(QStringLiteral("Cannot write '%1': %2").arg(m_path, why));
        }
    }
    void drop() override
    {
        if (m_book)
            m_lib.lxw_workbook_free(m_book);  // nothing is assembled, the worksheets' temporary files go
        m_book = nullptr;
        QFile::remove(m_temp);
    }

private:
    void addSheet()
    {
        filterSheet();
        const QByteArray name = sheetNameOf(m_table.sheet, m_sheets).toUtf8();
        m_sheet = m_lib.workbook_add_worksheet(m_book, name.constData());
        if (!m_sheet)
            throw db::DbError(QStringLiteral("Cannot write '%1': no sheet '%2'").arg(m_path, QString::fromUtf8(name)));
        ++m_sheets;
        m_rowsOnSheet = 0;
        for (int c = 0; c < m_table.columns.size(); ++c) {
            const ExportColumn& col = m_table.columns[c];
            m_lib.worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), std::clamp(col.width, 1.0, 255.0), nullptr);
            const QByteArray title = col.title.left(kMaxCellText).toUtf8();
            const lxw_error e = m_lib.worksheet_write_string(m_sheet, 0, lxw_col_t(c), title.constData(), m_header);
            if (e != LXW_NO_ERROR)
                throw db::DbError(QStringLiteral("Cannot write '%1': %2").arg(m_path, lxwMessage(e)));
        }
        m_lib.worksheet_freeze_panes(m_sheet, 1, 0);
    }
    // The header's filter over the rows the sheet got.
    void filterSheet()
    {
        if (m_sheet && !m_table.columns.isEmpty())
            m_lib.worksheet_autofilter(m_sheet, 0, 0, lxw_row_t(m_rowsOnSheet), lxw_col_t(m_table.columns.size() - 1));
    }

    const xlsx::Library& m_lib;
    QString m_path, m_temp;
    QByteArray m_tmpdir;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format *m_header = nullptr, *m_text = nullptr, *m_wrap = nullptr, *m_date = nullptr, *m_number = nullptr;
    int m_sheets = 0;
    qint64 m_rowsOnSheet = 0;
    QVector<QByteArray> m_utf8;  // a row's texts, alive until the row is flushed
};

class CsvOutput : public ExportOutput {
public:
    CsvOutput(const QString& path, ExportTable table) : ExportOutput(std::move(table)), m_path(path), m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            throw db::DbError(QStringLiteral("Cannot write '%1': %2").arg(path, m_file.errorString()));
        m_buffer.reserve(kFlushAt + 4096);
        m_buffer += "\xEF\xBB\xBF";
        for (int c = 0; c < m_table.columns.size(); ++c)
            field(c, m_table.columns[c].title, false);
        m_buffer += "\r\n";
    }
    ~CsvOutput() override { discard(); }

protected:
    void writeRow(qint64, const ExportRow& row) override
    {
        for (int c = 0; c < m_table.columns.size(); ++c) {
            const QVariant v = c < row.size() ? row[c] : QVariant();
            if (v.isNull()) {
                field(c, QString(), false);
                continue;
            }
            const ExportColumn& col = m_table.columns[c];
            if (col.type == CellType::Number) {
                if (const auto num = numberIn(v)) {
                    QString s = QString::number(*num, 'g', 15);
                    s.replace(QLatin1Char('.'), QLatin1Char(','));  // the decimal comma of a Russian sheet
                    field(c, s, false);
                    continue;
                }
            }
            field(c, textIn(v), v.typeId() != QMetaType::QDate);
        }
        m_buffer += "\r\n";
        if (m_buffer.size() >= kFlushAt)
            flush();
    }
    void complete() override
    {
        flush();
        if (!m_file.commit())
            throw db::DbError(QStringLiteral("Cannot write '%1': %2").arg(m_path, m_file.errorString()));
    }
    void drop() override
    {
        m_file.cancelWriting();
        m_file.commit();  // after cancelWriting: removes the temporary file, keeps the old one
    }

private:
    static constexpr int kFlushAt = 1 << 16;

    void field(int c, const QString& text, bool guard)
    {
        if (c > 0)
            m_buffer += ';';
        QString s = text;
        // a spreadsheet evaluates a field that starts like a formula: a text stays a text
        if (guard && !s.isEmpty() && QStringLiteral("=+-@").contains(s.front()))
            s.prepend(QLatin1Char('\''));
        const bool quote = s.contains(QLatin1Char(';')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n')) ||
                           s.contains(QLatin1Char('\r')) || (!s.isEmpty() && (s.front().isSpace() || s.back().isSpace()));
        if (!quote) {
            m_buffer += s.toUtf8();
            return;
        }
        s.replace(QLatin1Char('"'), QLatin1String("\"\""));
        m_buffer += '"';
        m_buffer += s.toUtf8();
        m_buffer += '"';
    }
    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        if (m_file.write(m_buffer) != m_buffer.size())
            throw db::DbError(QStringLiteral("Cannot write '%1': %2").arg(m_path, m_file.errorString()));
        m_buffer.clear();
    }

    QString m_path;
    QSaveFile m_file;
    QByteArray m_buffer;
};

// The rows of a list report, one value a column.
class ListRows : public ExportRows {
public:
    ListRows(std::shared_ptr<RowSource> source, QVector<int> bindings, QVector<QVariant> fixed)
        : m_source(std::move(source)), m_bindings(std::move(bindings)), m_fixed(std::move(fixed))
    {
    }
    qint64 count() override { return m_source ? m_source->count() : 0; }
    QVector<ExportRow> rows(qint64 first, int n) override
    {
        QVector<ExportRow> out;
        if (!m_source)
            return out;
        const QVector<db::Row> rows = m_source->rows(first, n);
        out.reserve(rows.size());
        for (const db::Row& r : rows) {
            ExportRow row(m_bindings.size());
            for (int c = 0; c < m_bindings.size(); ++c)
                row[c] = m_bindings[c] >= 0 ? m_source->value(r, m_bindings[c]) : m_fixed[c];
            out.append(std::move(row));
        }
        return out;
    }

private:
    std::shared_ptr<RowSource> m_source;
    QVector<int> m_bindings;
    QVector<QVariant> m_fixed;
};

} // namespace

std::shared_ptr<ExportRows> ExportRows::from(Count count, Read read) { return std::make_shared<FunctionRows>(std::move(count), std::move(read)); }

int ExportTable::column(const QString& f) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].field.compare(f, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

std::optional<ExportFormat> exportFormatOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0)
        return ExportFormat::Xlsx;
    if (suffix.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
        return ExportFormat::Csv;
    return std::nullopt;
}

QString suffixOf(ExportFormat format) { return format == ExportFormat::Xlsx ? QStringLiteral("xlsx") : QStringLiteral("csv"); }

ExportOutput::ExportOutput(ExportTable table) : SteppedOutput(0), m_table(std::move(table))
{
    if (!m_table.rows)
        m_table.rows = ExportRows::from({}, {});
    setCount(clampCount(m_table.rows->count()));
}

ExportOutput::~ExportOutput() = default;

int ExportOutput::step(int done)
{
    const QVector<ExportRow> rows = m_table.rows->rows(done, kStretch);
    for (int i = 0; i < rows.size(); ++i)
        writeRow(qint64(done) + i, rows[i]);
    const qint64 reached = qint64(done) + rows.size();
    if (rows.size() < kStretch)
        setCount(clampCount(reached));  // the end, whatever the count said
    else if (reached > count())
        setCount(clampCount(reached + 1));  // more rows than counted: read on
    return int(rows.size());
}

std::unique_ptr<ExportOutput> ExportOutput::xlsx(const QString& path, ExportTable table) { return std::make_unique<XlsxOutput>(path, std::move(table)); }
std::unique_ptr<ExportOutput> ExportOutput::csv(const QString& path, ExportTable table) { return std::make_unique<CsvOutput>(path, std::move(table)); }

std::unique_ptr<ExportOutput> ExportOutput::create(ExportFormat format, const QString& path, ExportTable table)
{
    return format == ExportFormat::Xlsx ? xlsx(path, std::move(table)) : csv(path, std::move(table));
}

bool exportFile(const ExportTable& table, ExportFormat format, const QString& path, const Progress& progress)
{
    auto out = ExportOutput::create(format, path, table);
    return runToEnd(*out, progress);
}

ExportTable listExport(const ReportDef& def, const ReportData& data)
{
    ExportTable t;
    const Band* detail = def.band(BandKind::Detail);
    if (!detail)
        return t;
    QVector<const Item*> items;
    for (const Item& it : detail->items)
        if ((it.kind == ItemKind::DBText || it.kind == ItemKind::DBRichText) && !it.field.isEmpty())
            items << &it;
    std::stable_sort(items.begin(), items.end(), [](const Item* a, const Item* b) { return a->box.left() < b->box.left(); });
    QVector<const Item*> headings;
    if (const Band* header = def.band(BandKind::ColumnHeader))
        for (const Item& it : header->items)
            if (it.kind == ItemKind::Label && !it.caption.trimmed().isEmpty())
                headings << &it;
    if (const Band* title = def.band(BandKind::Title))
        for (const Item& it : title->items)
            if (it.kind == ItemKind::Label && t.sheet.isEmpty())
                t.sheet = it.caption;
    constexpr double kMmPerChar = 1.9;  // one character of a sheet's standard font, about
    QVector<int> bindings;
    QVector<QVariant> fixed;
    for (const Item* it : items) {
        ExportColumn c;
        c.field = ReportData::key(it->dataSet, it->field);
        const Item* heading = nullptr;
        double best = 0;
        for (const Item* h : headings) {
            const double overlap = std::min(h->box.right(), it->box.right()) - std::max(h->box.left(), it->box.left());
            if (overlap > best) {
                best = overlap;
                heading = h;
            }
        }
        c.title = heading ? heading->caption.trimmed() : it->field;
        const int b = data.rows ? data.rows->bind(it->dataSet, it->field) : -1;
        const db::FieldType type = b >= 0 ? data.rows->type(b) : db::FieldType::String;
        switch (type) {
        case db::FieldType::Date:
            c.type = CellType::Date;
            break;
        case db::FieldType::SmallInt:
        case db::FieldType::Integer:
        case db::FieldType::Float:
        case db::FieldType::AutoInc:
            c.type = CellType::Number;
            break;
        default:
            c.type = CellType::Text;
        }
        c.wrap = it->kind == ItemKind::DBRichText;
        const double mm = std::max(it->box.width(), heading ? heading->box.width() : 0.0);
        c.width = std::clamp(mm / kMmPerChar + 1, c.type == CellType::Date ? 11.0 : 10.0, 60.0);
        t.columns << c;
        bindings << b;
        fixed << (b >= 0 ? QVariant() : QVariant(data.fixed.value(c.field)));
    }
    t.rows = std::make_shared<ListRows>(data.rows, bindings, fixed);
    return t;
}

} // namespace report
