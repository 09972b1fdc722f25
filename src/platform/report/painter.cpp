#include "painter.h"

#include "db/dberror.h"
#include "layout.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <cmath>

namespace report {

namespace {
constexpr double kDotMm = 0.25;
}

void paintPage(QPainter& painter, const Page& page, double dpiX, double dpiY)
{
    const double sx = dpiX / 25.4, sy = dpiY / 25.4;
    const auto pt = [&](double x, double y) { return QPointF(x * sx, y * sy); };
    const auto rc = [&](const QRectF& r) { return QRectF(pt(r.left(), r.top()), pt(r.right(), r.bottom())); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(rc(QRectF(0, 0, page.width, page.height)), Qt::white);
    Font lastFont;
    bool haveFont = false;
    for (const Primitive& p : page.primitives) {
        switch (p.kind) {
        case Primitive::Text: {
            if (p.opaque)
                painter.fillRect(rc(p.rect), Qt::white);
            if (!haveFont || !(lastFont == p.font)) {
                painter.setFont(qFont(p.font));
                lastFont = p.font;
                haveFont = true;
            }
            painter.setPen(Qt::black);
            painter.drawText(pt(p.rect.left(), p.rect.top() + p.ascent), p.text);
            break;
        }
        case Primitive::Line: {
            QPen pen(Qt::black, p.penWidth <= 1 ? 0 : p.penWidth);
            pen.setCosmetic(true);
            if (p.dotted) {
                // Dots of about a quarter millimetre on every device: a cosmetic pen counts its
                // pattern in device pixels, which at a printer's or a PDF's resolution would
                // make specks too fine to tell from a solid line.
                const double pxPerMm = sx * std::abs(painter.deviceTransform().m11());
                const double dot = std::max(1.0, std::round(kDotMm * pxPerMm / std::max(1, p.penWidth)));
                pen.setDashPattern({dot, dot});
            }
            painter.setPen(pen);
            painter.drawLine(pt(p.rect.left(), p.rect.top()), pt(p.rect.right(), p.rect.top()));
            break;
        }
        case Primitive::Rect: {
            const QRectF r = rc(p.rect);
            if (p.opaque)
                painter.fillRect(r, Qt::white);
            if (p.penWidth > 0) {
                QPen pen(Qt::black, p.penWidth <= 1 ? 0 : p.penWidth);
                pen.setCosmetic(true);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(r);
            }
            break;
        }
        }
    }
    painter.restore();
}

namespace {
template <class PageAt>
bool paintAll(QPagedPaintDevice& dev, QPainter& painter, int count, PageAt pageAt, const Progress& progress, bool pdf)
{
    for (int i = 0; i < count; ++i) {
        const Page page = pageAt(i);
        if (i > 0) {
            const QPageLayout::Orientation o = page.width > page.height ? QPageLayout::Landscape : QPageLayout::Portrait;
            if (pdf)
                dev.setPageOrientation(o);
            dev.newPage();
        }
        paintPage(painter, page, dev.logicalDpiX(), dev.logicalDpiY());
        if (progress && !progress(i + 1, count))
            return false;
    }
    return true;
}

void setUp(QPagedPaintDevice& dev, double w, double h)
{
    dev.setPageSize(QPageSize(QPageSize::A4));
    dev.setPageOrientation(w > h ? QPageLayout::Landscape : QPageLayout::Portrait);
    dev.setPageMargins(QMarginsF(0, 0, 0, 0));
}

template <class PageAt>
bool pdfOut(const QString& path, int count, double w, double h, PageAt pageAt, const Progress& progress)
{
    bool done = false;
    {
        QPdfWriter writer(path);
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral(" "));
        setUp(writer, w, h);
        QPainter painter;
        if (!painter.begin(&writer))
            throw db::DbError(QStringLiteral("Cannot write '%1'").arg(path));
        done = paintAll(writer, painter, count, pageAt, progress, true);
        painter.end();
    }
    if (!done)
        QFile::remove(path);
    return done;
}

template <class PageAt>
bool printOut(QPrinter& printer, int count, double w, double h, PageAt pageAt, const Progress& progress)
{
    printer.setFullPage(true);  // page coordinates are the paper's own
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(w > h ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&printer))
        throw db::DbError(QStringLiteral("The printer '%1' cannot be used").arg(printer.printerName()));
    const bool done = paintAll(printer, painter, count, pageAt, progress, false);
    if (!done)
        printer.abort();
    painter.end();
    return done;
}
} // namespace

bool writePdf(Layout& layout, const QString& path, const Progress& progress)
{
    const auto& d = layout.definition();
    return pdfOut(path, layout.pageCount(), d.paperWidth(), d.paperHeight(), [&](int i) { return layout.page(i); }, progress);
}

bool writePdf(Layout& layout, const QString& path, int first, int count, const Progress& progress)
{
    const auto& d = layout.definition();
    first = std::clamp(first, 0, layout.pageCount());
    count = std::clamp(count, 0, layout.pageCount() - first);
    return pdfOut(path, count, d.paperWidth(), d.paperHeight(), [&](int i) { return layout.page(first + i); }, progress);
}

bool writePdf(const QVector<Page>& pages, const QString& path, const Progress& progress)
{
    const double w = pages.isEmpty() ? 210 : pages.first().width, h = pages.isEmpty() ? 297 : pages.first().height;
    return pdfOut(path, int(pages.size()), w, h, [&](int i) { return pages[i]; }, progress);
}

bool print(Layout& layout, QPrinter& printer, const Progress& progress)
{
    const auto& d = layout.definition();
    return printOut(printer, layout.pageCount(), d.paperWidth(), d.paperHeight(), [&](int i) { return layout.page(i); }, progress);
}

bool print(const QVector<Page>& pages, QPrinter& printer, const Progress& progress)
{
    const double w = pages.isEmpty() ? 210 : pages.first().width, h = pages.isEmpty() ? 297 : pages.first().height;
    return printOut(printer, int(pages.size()), w, h, [&](int i) { return pages[i]; }, progress);
}

} // namespace report
