#include "layout.h"

#include "db/field.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace report {

namespace {
// Metrics are taken at a fine resolution, so that they hold on paper and on screen alike.
constexpr double kRefDpi = 1200.0;
constexpr double kPxPerMm = kRefDpi / 25.4;
constexpr double kEps = 1e-6;

QPaintDevice* referenceDevice()
{
    static QImage img = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        i.setDotsPerMeterX(qRound(kRefDpi / 0.0254));
        i.setDotsPerMeterY(qRound(kRefDpi / 0.0254));
        return i;
    }();
    return &img;
}
} // namespace

QFont qFont(const Font& f)
{
    QString family = f.family;
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
        family = QStringLiteral("Liberation Sans");
    QFont q(family);
    q.setPointSizeF(f.pointSize);
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setKerning(false);
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setStyleStrategy(QFont::PreferOutline);
    return q;
}

namespace {
// A report uses a handful of fonts and prints the same names, dates and statuses again and
// again: fonts, their metrics and the widths of texts already measured are kept, since
// measuring shapes the text as painting it does once more.
struct Wrapped {
    QVector<QPair<QString, double>> lines;
    QVector<double> widths;
};
struct FontEntry {
    Font font;
    QFont qfont;
    QFontMetricsF metrics;
    QHash<QString, double> widths;                    // px at the reference resolution
    QHash<QPair<qint64, QString>, Wrapped> wrapped;   // by width (µm) and text
};
constexpr int kKeptWidths = 4096;

FontEntry& fontEntry(const Font& f)
{
    thread_local std::vector<std::unique_ptr<FontEntry>> fonts;
    for (auto& e : fonts)
        if (e->font == f)
            return *e;
    const QFont q = qFont(f);
    fonts.push_back(std::make_unique<FontEntry>(FontEntry{f, q, QFontMetricsF(q, referenceDevice()), {}, {}}));
    return *fonts.back();
}

double widthPx(FontEntry& e, const QString& text)
{
    if (auto it = e.widths.constFind(text); it != e.widths.cend())
        return *it;
    if (e.widths.size() >= kKeptWidths)
        e.widths.clear();
    const double w = e.metrics.horizontalAdvance(text);
    e.widths.insert(text, w);
    return w;
}
} // namespace

TextMetrics measure(const Font& f, const QString& text)
{
    FontEntry& e = fontEntry(f);
    return {widthPx(e, text) / kPxPerMm, e.metrics.ascent() / kPxPerMm, e.metrics.height() / kPxPerMm};
}

QVector<QPair<QString, double>> wrap(const Font& f, const QString& text, double width, double* lineHeight, QVector<double>* widths)
{
    FontEntry& e = fontEntry(f);
    if (lineHeight)
        *lineHeight = e.metrics.height() / kPxPerMm;
    // resolutions and titles repeat from card to card: each is laid out once
    const QPair<qint64, QString> key(qRound64(width * 1000), text);
    if (auto it = e.wrapped.constFind(key); it != e.wrapped.cend()) {
        if (widths)
            *widths += it->widths;
        return it->lines;
    }
    QString t = text;
    t.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    t.replace(QLatin1Char('\r'), QChar::LineSeparator);
    QTextLayout tl(t, e.qfont, referenceDevice());
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    tl.setTextOption(opt);
    tl.beginLayout();
    double y = 0;
    Wrapped w;
    for (;;) {
        QTextLine line = tl.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width * kPxPerMm);
        line.setPosition(QPointF(0, y));
        QString s = t.mid(line.textStart(), line.textLength());
        while (!s.isEmpty() && (s.back() == QChar::LineSeparator || s.back().isSpace()))
            s.chop(1);
        w.lines.append({s, y / kPxPerMm});
        w.widths.append(line.naturalTextWidth() / kPxPerMm);  // the line as laid out, without its trailing blanks
        y += line.height();
    }
    tl.endLayout();
    if (e.wrapped.size() >= kKeptWidths)
        e.wrapped.clear();
    e.wrapped.insert(key, w);
    if (widths)
        *widths += w.widths;
    return w.lines;
}

Layout::Layout(ReportDef def, ReportData data) : m_def(std::move(def)), m_data(std::move(data))
{
    m_title = m_def.band(BandKind::Title);
    m_header = m_def.band(BandKind::ColumnHeader);
    m_detail = m_def.band(BandKind::Detail);
    // the system's long time format, without a time zone
    QString timeFormat = QLocale::system().timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+"))).remove(QRegularExpression(QStringLiteral("\\s*'[^']*'\\s*$")));
    m_moment = QLocale::c().toString(m_data.moment.date(), db::shortDateFormat()) + QLatin1Char(' ')
             + QLocale::system().toString(m_data.moment.time(), timeFormat.trimmed());
    if (!m_detail || !m_data.rows) {
        m_pages = 1;
        return;
    }
    for (const Band& b : m_def.bands)
        for (const Item& it : b.items)
            if (it.kind == ItemKind::DBText || it.kind == ItemKind::DBRichText)
                m_bindings.insert(&it, m_data.rows->bind(it.dataSet, it.field));
            else if (it.kind == ItemKind::Bar) {
                QVector<int> parts;
                for (const QString& f : it.fields)
                    parts << m_data.rows->bind(it.dataSet, f);
                parts << m_data.rows->bind(it.dataSet, it.scaleField);
                m_barBindings.insert(&it, parts);
            }
    const double h = m_def.printableHeight();
    const double header = m_header ? m_header->height : 0;
    const double title = m_title ? m_title->height : 0;
    m_first = std::max(0, int(std::floor((h - title - header) / m_detail->height + kEps)));
    m_other = std::max(1, int(std::floor((h - header) / m_detail->height + kEps)));
}

void Layout::setRowCount(qint64 n)
{
    m_rows = n;
    if (m_rows <= m_first)
        m_pages = 1;
    else
        m_pages = int(1 + (m_rows - m_first + m_other - 1) / m_other);
}

qint64 Layout::rowCount()
{
    if (m_rows < 0)
        setRowCount(m_detail && m_data.rows ? m_data.rows->count() : 0);
    return m_rows;
}

int Layout::pageCount()
{
    if (m_detail && m_data.rows)
        rowCount();
    return m_pages;
}

qint64 Layout::firstRowOf(int page) const { return page <= 0 ? 0 : m_first + qint64(page - 1) * m_other; }

int Layout::rowsOn(int page)
{
    if (page < 0 || page >= pageCount())
        return 0;
    const qint64 left = m_rows - firstRowOf(page);
    return int(std::clamp<qint64>(left, 0, page == 0 ? m_first : m_other));
}

QString Layout::textOf(const Item& it, const db::Row* row, bool emptyRow)
{
    if (row && m_data.rows) {
        const int b = m_bindings.value(&it, -1);
        if (b >= 0)
            return m_data.rows->text(*row, b);
    }
    if (emptyRow && it.dataSet.compare(m_def.dataSet, Qt::CaseInsensitive) == 0)
        return {};
    if (m_bindings.value(&it, -1) >= 0)
        return {};  // a field of the rows, on a band printed without a row
    return m_data.fixed.value(ReportData::key(it.dataSet, it.field));
}

void Layout::placeBand(Page& p, const Band& b, double top, const db::Row* row, bool emptyRow)
{
    const double left = m_def.margin;
    for (const Item& it : b.items) {
        const QRectF box = it.box.translated(left, top);
        switch (it.kind) {
        case ItemKind::Label:
        case ItemKind::DBText:
        case ItemKind::SysData: {
            // a system item with a caption of its own prints the page's number in it ("%1")
            const QString sys = it.caption.contains(QLatin1String("%1")) ? it.caption.arg(m_pageIndex + 1) : m_moment;
            const QString text = it.kind == ItemKind::Label ? it.caption : it.kind == ItemKind::SysData ? sys : textOf(it, row, emptyRow);
            if (text.isEmpty())
                break;
            // a value without line breaks prints whole on one line, however long
            const QStringList lines = text.split(QLatin1Char('\n'));
            double y = box.top();
            for (const QString& l : lines) {
                const TextMetrics m = measure(it.font, l);
                Primitive x;
                x.kind = Primitive::Text;
                x.item = it.name;
                x.rect = QRectF(box.left(), y, m.width, m.height);
                x.ascent = m.ascent;
                x.text = l;
                x.font = it.font;
                x.opaque = !it.transparent;
                p.primitives.append(x);
                y += m.height;
            }
            break;
        }
        case ItemKind::DBRichText: {
            Primitive bg;
            bg.kind = Primitive::Rect;
            bg.item = it.name;
            bg.rect = box;
            bg.opaque = !it.transparent;
            bg.penWidth = 0;  // fill only
            if (bg.opaque)
                p.primitives.append(bg);
            const QString text = textOf(it, row, emptyRow);
            if (text.isEmpty())
                break;
            double lh = 0;
            QVector<double> widths;
            const auto lines = wrap(it.font, text, box.width(), &lh, &widths);
            const TextMetrics m = measure(it.font, QString());
            for (int i = 0; i < lines.size(); ++i) {
                const auto& [line, y] = lines[i];
                if (y + lh > box.height() + kEps)
                    break;  // what does not fit above the box's bottom is not printed
                if (line.isEmpty())
                    continue;
                Primitive x;
                x.kind = Primitive::Text;
                x.item = it.name;
                x.rect = QRectF(box.left(), box.top() + y, widths[i], m.height);
                x.ascent = m.ascent;
                x.text = line;
                x.font = it.font;
                p.primitives.append(x);
            }
            break;
        }
        case ItemKind::Rectangle: {
            Primitive x;
            x.kind = Primitive::Rect;
            x.item = it.name;
            x.rect = box;
            x.opaque = true;
            x.penWidth = it.penWidth;
            p.primitives.append(x);
            break;
        }
        case ItemKind::Bar: {
            // parts end to end, each as long as its share of the scale; on a band without a
            // row (a legend) the values are fixed ones
            const QVector<int> parts = m_barBindings.value(&it);
            const auto value = [&](int i) {
                const QString field = i < it.fields.size() ? it.fields[i] : it.scaleField;
                if (row && m_data.rows && i < parts.size() && parts[i] >= 0)
                    return m_data.rows->text(*row, parts[i]).toDouble();
                if (row || emptyRow)
                    return 0.0;
                return m_data.fixed.value(ReportData::key(it.dataSet, field)).toDouble();
            };
            const double scale = value(int(it.fields.size()));
            if (!(scale > 0))
                break;
            double x = box.left();
            for (int i = 0; i < it.fields.size(); ++i) {
                const double v = value(i);
                if (!(v > 0))
                    continue;
                const double w = box.width() * std::min(v, scale) / scale;
                Primitive f;
                f.kind = Primitive::Fill;
                f.item = it.name + QLatin1Char('.') + it.fields[i];
                f.rect = QRectF(x, box.top(), w, box.height());
                f.fill = it.fills.value(i, 0x808080);
                f.penWidth = it.penWidth;
                p.primitives.append(f);
                x += w;
            }
            break;
        }
        case ItemKind::HLine: {
            Primitive x;
            x.kind = Primitive::Line;
            x.item = it.name;
            const double y = box.top() + box.height() / 2;
            x.rect = QRectF(QPointF(box.left(), y), QPointF(box.right(), y));
            x.penWidth = it.penWidth;
            x.dotted = it.dotted;
            p.primitives.append(x);
            break;
        }
        }
    }
}

Page Layout::page(int index)
{
    Page p;
    m_pageIndex = index;
    p.width = m_def.paperWidth();
    p.height = m_def.paperHeight();
    QVector<db::Row> rows;
    if (index == 0 && m_rows < 0 && m_detail && m_data.rows) {
        // the first page needs no count: fewer rows than it holds tell the count
        rows = m_data.rows->rows(0, std::max(1, m_first));
        if (rows.size() < std::max(1, m_first))
            setRowCount(rows.size());
        rows.resize(std::min<qsizetype>(rows.size(), m_first));
    } else {
        if (index < 0 || index >= pageCount())
            return p;
        if (m_detail && m_data.rows && m_rows > 0)
            rows = m_data.rows->rows(firstRowOf(index), rowsOn(index));
    }
    double y = m_def.margin;
    if (index == 0 && m_title) {
        placeBand(p, *m_title, y, nullptr, false);
        y += m_title->height;
    }
    if (!m_detail || !m_data.rows)
        return p;
    if (m_rows == 0 && rows.isEmpty()) {
        if (m_def.printIfEmpty)
            placeBand(p, *m_detail, y, nullptr, true);  // one empty row, no column header
        return p;
    }
    if (m_header) {
        placeBand(p, *m_header, y, nullptr, false);
        y += m_header->height;
    }
    for (const db::Row& r : rows) {
        placeBand(p, *m_detail, y, &r, false);
        y += m_detail->height;
    }
    return p;
}

} // namespace report
