#include "painter.h"

#include "db/dberror.h"
#include "layout.h"

#include <QPainter>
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
    // Rules and white boxes are placed on whole pixels of the device: a rule on the pixel row
    // its height falls in, a box on the pixels that lie wholly inside it. A box that stops short
    // of a rule then never covers it, however few pixels a millimetre comes to (the whole page
    // on the screen); texts are drawn as they are, scaled with the page.
    const QTransform scaled = painter.worldTransform();
    const bool same = scaled.isIdentity();  // a printer, a PDF: page units are the device's pixels
    const auto toPixels = [&] {
        if (!same)
            painter.setWorldTransform(QTransform());
    };
    const auto back = [&] {
        if (!same)
            painter.setWorldTransform(scaled);
    };
    const auto device = [&](const QRectF& r) { return scaled.mapRect(rc(r)); };
    const auto inside = [](const QRectF& r) {
        return QRect(QPoint(qCeil(r.left()), qCeil(r.top())), QPoint(qFloor(r.right()) - 1, qFloor(r.bottom()) - 1));
    };
    const auto fillWhite = [&](const QRectF& r) {
        const QRect px = inside(device(r));
        if (px.isEmpty())
            return;
        toPixels();
        painter.fillRect(px, Qt::white);
        back();
    };
    toPixels();
    painter.fillRect(device(QRectF(0, 0, page.width, page.height)), Qt::white);
    back();
    Font lastFont;
    bool haveFont = false;
    for (const Primitive& p : page.primitives) {
        switch (p.kind) {
        case Primitive::Text: {
            if (p.opaque)
                fillWhite(p.rect);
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
            // a cosmetic pen: one device pixel (or the item's width in pixels) at any zoom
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
            const QPointF a = scaled.map(pt(p.rect.left(), p.rect.top())), b = scaled.map(pt(p.rect.right(), p.rect.top()));
            const int y = qFloor(a.y());
            toPixels();
            painter.setPen(pen);
            painter.drawLine(QPoint(qRound(a.x()), y), QPoint(std::max(qRound(a.x()), qRound(b.x()) - 1), y));
            back();
            break;
        }
        case Primitive::Rect: {
            if (p.opaque)
                fillWhite(p.rect);
            if (p.penWidth > 0) {
                QPen pen(Qt::black, p.penWidth <= 1 ? 0 : p.penWidth);
                pen.setCosmetic(true);
                const QRectF r = device(p.rect);
                toPixels();
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(QRect(QPoint(qFloor(r.left()), qFloor(r.top())), QPoint(qFloor(r.right()), qFloor(r.bottom()))));
                back();
            }
            break;
        }
        case Primitive::Fill: {
            // a part of a bar: its colour, with a hairline edge so that parts tell apart in grey
            const QRectF r = device(p.rect);
            const QRect px(QPoint(qRound(r.left()), qRound(r.top())), QPoint(qRound(r.right()) - 1, qRound(r.bottom()) - 1));
            if (px.width() <= 0 || px.height() <= 0)
                break;
            toPixels();
            painter.fillRect(px, QColor::fromRgb(QRgb(p.fill)));
            if (p.penWidth > 0) {
                QPen pen(Qt::black, 0);
                pen.setCosmetic(true);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(px);
            }
            back();
            break;
        }
        }
    }
    painter.restore();
}

namespace {
double widthOf(const QVector<Page>& pages) { return pages.isEmpty() ? 210 : pages.first().width; }
double heightOf(const QVector<Page>& pages) { return pages.isEmpty() ? 297 : pages.first().height; }
} // namespace

std::unique_ptr<PageOutput> pdfOutput(Layout& layout, const QString& path)
{
    const auto& d = layout.definition();
    return PageOutput::pdf(path, layout.pageCount(), [&layout](int i) { return layout.page(i); }, d.paperWidth(), d.paperHeight());
}

std::unique_ptr<PageOutput> pdfOutput(const QVector<Page>& pages, const QString& path)
{
    return PageOutput::pdf(path, int(pages.size()), [&pages](int i) { return pages[i]; }, widthOf(pages), heightOf(pages));
}

std::unique_ptr<PageOutput> printOutput(Layout& layout, QPrinter& printer)
{
    const auto& d = layout.definition();
    return PageOutput::printer(printer, layout.pageCount(), [&layout](int i) { return layout.page(i); }, d.paperWidth(), d.paperHeight());
}

std::unique_ptr<PageOutput> printOutput(const QVector<Page>& pages, QPrinter& printer)
{
    return PageOutput::printer(printer, int(pages.size()), [&pages](int i) { return pages[i]; }, widthOf(pages), heightOf(pages));
}

bool writePdf(Layout& layout, const QString& path, const Progress& progress) { return runToEnd(*pdfOutput(layout, path), progress); }

bool writePdf(Layout& layout, const QString& path, int first, int count, const Progress& progress)
{
    const auto& d = layout.definition();
    first = std::clamp(first, 0, layout.pageCount());
    count = std::clamp(count, 0, layout.pageCount() - first);
    auto out = PageOutput::pdf(path, count, [&layout, first](int i) { return layout.page(first + i); }, d.paperWidth(), d.paperHeight());
    return runToEnd(*out, progress);
}

bool writePdf(const QVector<Page>& pages, const QString& path, const Progress& progress) { return runToEnd(*pdfOutput(pages, path), progress); }

bool print(Layout& layout, QPrinter& printer, const Progress& progress) { return runToEnd(*printOutput(layout, printer), progress); }

bool print(const QVector<Page>& pages, QPrinter& printer, const Progress& progress) { return runToEnd(*printOutput(pages, printer), progress); }

} // namespace report
