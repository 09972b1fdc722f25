// Drawing the grid: the rows' cells with their texts, the drawing hook, and the fixed panes
// at the left (the record indicator) and in the corner.
#include "dbgrid.h"
#include "dbgrid_p.h"

#include "db/field.h"
#include "db/keyset.h"
#include "db/table.h"

#include <QApplication>
#include <QHeaderView>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <optional>

namespace ui {

using namespace grid_detail;

void FixedPane::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.fillRect(rect(), m_grid->m_fixedColor);
    if (m_indicator)
        m_grid->paintIndicator(p, e->rect());
    else {
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(width() - 1, 0, width() - 1, height() - 1);
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
    }
}

void FixedPane::mousePressEvent(QMouseEvent* e)
{
    if (!m_indicator || e->button() != Qt::LeftButton)
        return;
    const qint64 row = m_grid->rowAt(e->position().toPoint().y());
    if (row >= 0)
        m_grid->moveToRow(row);
    m_grid->setFocus(Qt::MouseFocusReason);
}

bool DBGrid::focusedHere() const
{
    const QWidget* fw = QApplication::focusWidget();
    return fw && (fw == this || fw == viewport() || (m_editor && (fw == m_editor || m_editor->isAncestorOf(fw))));
}

QString DBGrid::cellText(const CachedRow* r, int col, bool current)
{
    db::Field* f = columnField(col);
    if (!f)
        return {};
    if (current || !r)
        return f->asString();
    if (r->text.size() != columnCount()) {
        r->text.resize(columnCount());
        for (int i = 0; i < columnCount(); ++i)
            if (db::Field* fi = columnField(i))
                r->text[i] = fi->textOf(r->raw.value(fi->column()));
    }
    return r->text[col];
}

void DBGrid::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    try {
        sync();
        paintRows(p, e->rect());
    } catch (const std::exception& ex) {
        // drawing must not throw into the event loop; the next action shows the error
        p.fillRect(e->rect(), m_color);
        m_dirtyRows = true;
    }
}

void DBGrid::paintRows(QPainter& p, const QRect& clip)
{
    const int h = rowHeightOf(this);
    const int w = viewport()->width();
    p.fillRect(clip, m_color);
    db::DataSet* ds = m_link->dataSet();
    if (!table() || columnCount() == 0)
        return;
    qint64 first = m_top + clip.top() / h;
    qint64 last = qMin(displayCount() - 1, m_top + clip.bottom() / h);
    if (first > last)
        return;
    m_window.ensure(realOf(first) < 0 ? first - 1 : realOf(first), qMax(realOf(last), last - 1));
    if (const qint64 shift = m_window.takeShift()) {
        // the rows' place was counted while reading on: the same rows, at their real place
        applyWindowShift(shift);
        first += shift;
        last = qMin(displayCount() - 1, last + shift);
    }

    const bool focused = focusedHere();
    const bool hook = bool(m_drawHook) || isSignalConnected(QMetaMethod::fromSignal(&DBGrid::drawColumnCell));
    const QColor gridLine = palette().color(QPalette::Mid);
    QStyleOptionViewItem opt;
    opt.initFrom(viewport());
    opt.font = font();
    opt.backgroundBrush = m_color;
    opt.features = QStyleOptionViewItem::HasDisplay;
    const int cols = columnCount();
    for (qint64 d = first; d <= last; ++d) {
        const bool current = d == m_cur;
        const CachedRow* row = current ? nullptr : m_window.at(realOf(d));
        if (!current && !row)
            continue;
        const int y = int((d - m_top) * h);
        // while the row is drawn the data set shows it, so a drawing hook's fields read it
        std::optional<db::DataSet::DisplayRow> shown;
        if (row && hook)
            shown.emplace(ds, &row->raw);
        for (int c = 0; c < cols; ++c) {
            const int x = m_header->sectionViewportPosition(c);
            const int cw = m_header->sectionSize(c);
            if (x > w || x + cw < 0 || cw <= 0)
                continue;
            const QRect cell(x, y, cw, h);
            const bool focusCell = current && focused && c == m_curCol;
            const QString text = cellText(row, c, current);
            if (focusCell) {
                p.fillRect(cell, palette().color(QPalette::Highlight));
                p.setPen(palette().color(QPalette::HighlightedText));
            } else
                p.setPen(palette().color(QPalette::Text));
            const QRect tr = cell.adjusted(kTextMargin, 0, -kTextMargin - 1, -1);
            p.drawText(tr, int(activeCols()[c].def.alignment) | Qt::TextSingleLine, text);
            p.setPen(gridLine);
            p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
            p.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
            if (hook) {
                opt.rect = cell.adjusted(0, 0, -1, -1);
                opt.text = text;
                opt.displayAlignment = activeCols()[c].def.alignment;
                opt.state = QStyle::State_Enabled;
                if (focusCell)
                    opt.state |= QStyle::State_Selected | QStyle::State_HasFocus;
                opt.backgroundBrush = focusCell ? palette().brush(QPalette::Highlight) : QBrush(m_color);
                p.save();
                p.setClipRect(opt.rect);
                db::Field* f = columnField(c);
                if (m_drawHook)
                    m_drawHook(&p, opt.rect, c, f, opt, focusCell);
                emit drawColumnCell(&p, opt.rect, c, f, opt, focusCell);
                p.restore();
            }
        }
    }
}

void DBGrid::paintIndicator(QPainter& p, const QRect& clip)
{
    Q_UNUSED(clip);
    const int h = rowHeightOf(this);
    p.setPen(palette().color(QPalette::Mid));
    const qint64 rows = qMin<qint64>(displayCount() - m_top, m_indicator->height() / h + 1);
    for (qint64 i = 0; i < rows; ++i) {
        const int y = int(i * h);
        p.drawLine(0, y + h - 1, kIndicatorWidth - 1, y + h - 1);
    }
    p.drawLine(kIndicatorWidth - 1, 0, kIndicatorWidth - 1, m_indicator->height());
    if (m_cur < m_top || m_cur >= m_top + rows)
        return;
    const int y = int((m_cur - m_top) * h);
    const QRect r(0, y, kIndicatorWidth - 1, h - 1);
    db::DataSet* ds = m_link->dataSet();
    p.setPen(palette().color(QPalette::WindowText));
    p.setBrush(palette().color(QPalette::WindowText));
    const int cx = r.center().x(), cy = r.center().y();
    if (ds && ds->state() == db::DataSetState::Insert) {
        p.drawText(r, Qt::AlignCenter, QStringLiteral("*"));
    } else if (ds && ds->state() == db::DataSetState::Edit) {
        // a pencil: a slanted stroke with a tip
        p.drawLine(cx - 3, cy + 4, cx + 3, cy - 4);
        p.drawLine(cx - 2, cy + 4, cx + 4, cy - 4);
        p.drawPoint(cx - 4, cy + 5);
    } else {
        const QPoint tri[3] = {QPoint(cx - 2, cy - 4), QPoint(cx + 2, cy), QPoint(cx - 2, cy + 4)};
        p.drawPolygon(tri, 3);
    }
}

} // namespace ui
