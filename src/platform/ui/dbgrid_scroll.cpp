// The grid's rows: the row window read around what is visible, where the current record
// stands among the rows, scrolling, and moving the current cell.
#include "dbgrid.h"
#include "dbgrid_p.h"

#include "db/keyset.h"
#include "db/table.h"

#include <QAccessible>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>

namespace ui {

using namespace grid_detail;

qint64 DBGrid::realOf(qint64 d) const
{
    if (!m_inserting)
        return d;
    if (d == m_insertPos)
        return -1;
    return d > m_insertPos ? d - 1 : d;
}

void DBGrid::invalidateRows()
{
    m_dirtyRows = m_dirtyCurrent = true;
    viewport()->update();
}

void DBGrid::sync()
{
    db::KeysetDataSet* t = table();
    if (!t) {
        m_window.setTable(nullptr);
        m_cur = -1;
        m_inserting = false;
        m_dirtyRows = m_dirtyCurrent = false;
        return;
    }
    if (!m_dirtyRows && !m_dirtyCurrent)
        return;
    if (m_dirtyRows) {
        m_dirtyRows = false;
        m_dirtyCurrent = true;
        if (m_window.table() != t)
            m_window.setTable(t);
        m_window.setVisibleRows(visibleRowCount());
        m_window.reload();
    }
    m_dirtyCurrent = false;
    const qint64 oldScreen = m_cur >= 0 ? m_cur - m_top : -1;
    if (t->state() == db::DataSetState::Insert) {
        if (!m_inserting) {
            // a new record stands where it was inserted: at the end when the grid appended
            // it, else before the record that was current
            qint64 pos = m_window.count();
            if (!m_appendRequested && !t->isEmpty())
                pos = qMax<qint64>(0, m_window.locateCurrent(m_cur, 0));
            m_inserting = true;
            m_insertPos = qMin(pos, m_window.count());
        }
        m_cur = m_insertPos;
    } else {
        m_inserting = false;
        m_cur = t->isEmpty() ? -1 : m_window.locateCurrent(m_cur, m_pendingDistance);
    }
    if (const qint64 shift = m_window.takeShift())
        m_top = qMax<qint64>(0, m_top + shift);  // m_cur came counted already
    if (!m_window.exact())
        m_settleTimer->start();
    m_pendingDistance = 0;
    if (m_cur >= 0 && oldScreen >= 0 && (m_cur < m_top || m_cur >= m_top + visibleRowCount()))
        m_top = qMax<qint64>(0, m_cur - qMin<qint64>(oldScreen, visibleRowCount() - 1));
    updateScrollBars();
    makeVisible(m_cur);
    announceCurrent();
}

void DBGrid::announceCurrent()
{
    if (m_cur == m_announcedCur || !QAccessible::isActive())
        return;
    m_announcedCur = m_cur;
    if (m_cur < 0)
        return;
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* table = grid ? grid->tableInterface() : nullptr;
    if (!table)
        return;
    if (QAccessibleInterface* cell = table->cellAt(int(qMin<qint64>(m_cur, INT_MAX)), m_curCol)) {
        QAccessibleEvent ev(cell, hasFocus() ? QAccessible::Focus : QAccessible::Selection);
        QAccessible::updateAccessibility(&ev);
    }
}

QString DBGrid::cellDisplayText(qint64 row, int column)
{
    sync();
    if (row < 0 || row >= displayCount() || column < 0 || column >= columnCount())
        return {};
    if (row == m_cur)
        return cellText(nullptr, column, true);
    const qint64 real = realOf(row);
    if (real < 0)
        return {};
    m_window.ensure(real, real);
    const qint64 shift = m_window.takeShift();
    applyWindowShift(shift);
    const CachedRow* r = m_window.at(real + shift);
    return r ? cellText(r, column, false) : QString();
}

qint64 DBGrid::rowCount()
{
    sync();
    return displayCount();
}

qint64 DBGrid::currentRow()
{
    sync();
    return m_cur;
}

int DBGrid::visibleRowCount() const
{
    const int h = rowHeightOf(this);
    return qMax(1, viewport()->height() / h);
}

qint64 DBGrid::rowAt(int y) const
{
    if (y < 0)
        return -1;
    const qint64 r = m_top + y / rowHeightOf(this);
    return r < displayCount() ? r : -1;
}

int DBGrid::columnAt(int x) const { return m_header->logicalIndexAt(x); }

QRect DBGrid::cellRect(qint64 row, int column)
{
    sync();
    if (row < m_top || row >= displayCount() || column < 0 || column >= columnCount())
        return {};
    const int h = rowHeightOf(this);
    const qint64 y = (row - m_top) * h;
    if (y > viewport()->height())
        return {};
    return QRect(m_header->sectionViewportPosition(column), int(y), m_header->sectionSize(column), h);
}

void DBGrid::updateScrollBars()
{
    const int page = visibleRowCount();
    m_window.setVisibleRows(page);
    const qint64 maxTop = qMax<qint64>(0, displayCount() - page);
    m_settingScroll = true;
    verticalScrollBar()->setRange(0, int(qMin<qint64>(maxTop, INT_MAX)));
    verticalScrollBar()->setPageStep(page);
    if (m_top > maxTop)
        m_top = maxTop;
    verticalScrollBar()->setValue(int(m_top));
    const int total = m_header->length();
    horizontalScrollBar()->setRange(0, qMax(0, total - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    m_settingScroll = false;
    m_header->setOffset(horizontalScrollBar()->value());
}

void DBGrid::centerCurrentRow()
{
    // a hidden grid finds the row's place when it is shown: finding it can cost a count
    m_centerPending = !isVisible();
    if (m_centerPending)
        return;
    sync();
    if (m_cur < 0)
        return;
    m_top = qMax<qint64>(0, m_cur - (visibleRowCount() - 1) / 2);
    updateScrollBars();
    viewport()->update();
    m_indicator->update();
}

void DBGrid::applyWindowShift(qint64 shift)
{
    if (!shift)
        return;
    m_top = qMax<qint64>(0, m_top + shift);
    if (m_cur >= 0)
        m_cur += shift;
    if (m_inserting)
        m_insertPos += shift;
    updateScrollBars();
    m_indicator->update();
}

void DBGrid::settlePositions()
{
    if (m_window.exact())
        return;
    m_window.settle();
    applyWindowShift(m_window.takeShift());
    viewport()->update();
}

void DBGrid::makeVisible(qint64 row)
{
    if (row < 0)
        return;
    const int page = visibleRowCount();
    if (row < m_top)
        m_top = row;
    else if (row >= m_top + page)
        m_top = row - page + 1;
    updateScrollBars();
}

void DBGrid::scrollContentsBy(int dx, int dy)
{
    if (dx)
        m_header->setOffset(horizontalScrollBar()->value());
    if (dy && !m_settingScroll) {
        const qint64 value = verticalScrollBar()->value(), max = verticalScrollBar()->maximum();
        qint64 shift = 0;
        if (!m_window.exact()) {
            // moved by the scroll bar from an estimated place: counted first, the ends of the
            // bar stay the ends of the table
            const qint64 top = m_top;
            try {
                settlePositions();
            } catch (const std::exception&) {
            }
            shift = m_top - top;
        }
        m_top = value <= 0 ? 0 : value >= max ? qMax<qint64>(0, displayCount() - visibleRowCount()) : value + shift;
        if (shift) {
            m_settingScroll = true;
            verticalScrollBar()->setValue(int(m_top));
            m_settingScroll = false;
        }
    }
    placeEditor();
    viewport()->update();
    m_indicator->update();
}

void DBGrid::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    rebuildHeader();
    placeEditor();
}

void DBGrid::showEvent(QShowEvent* e)
{
    QAbstractScrollArea::showEvent(e);
    rebuildHeader();
    if (m_centerPending)
        centerCurrentRow();
}

void DBGrid::setCurrentColumn(int c)
{
    if (c < 0 || c >= columnCount() || c == m_curCol)
        return;
    if (!commitEditor())
        return;
    m_curCol = c;
    // keep the current column in view
    const int x = m_header->sectionPosition(c);
    const int w = m_header->sectionSize(c);
    QScrollBar* hb = horizontalScrollBar();
    if (x < hb->value())
        hb->setValue(x);
    else if (x + w > hb->value() + viewport()->width())
        hb->setValue(x + w - viewport()->width());
    viewport()->update();
}

bool DBGrid::moveToRow(qint64 target)
{
    try {
        sync();
        if (!m_window.exact() && (target == 0 || target == displayCount() - 1) && target != m_cur) {
            // the first or last row from an estimated place: the place is counted first
            const bool last = target != 0;
            settlePositions();
            target = last ? displayCount() - 1 : 0;
        }
        if (target == m_cur)
            makeVisible(m_cur);  // a move to where the grid stands still brings it into view
        if (target < 0 || target >= displayCount() || target == m_cur)
            return target == m_cur;
        if (!commitEditor())
            return false;
        db::KeysetDataSet* t = table();
        const qint64 real = realOf(target);
        if (real < 0)
            return false;
        m_window.ensure(real, real);
        const qint64 shift = m_window.takeShift();
        applyWindowShift(shift);
        target += shift;
        const CachedRow* r = m_window.at(real + shift);
        if (!r)
            return false;
        const db::Row row = r->raw;  // a copy: the window may be read again during the move
        const qint64 id = r->id;
        t->goToRow(row);
        if (!m_dirtyRows && db::KeysetDataSet::rowId(t->currentRow()) == id && t->state() == db::DataSetState::Browse) {
            m_cur = target;
            m_dirtyCurrent = false;
            m_pendingDistance = 0;
        }
        sync();
        makeVisible(m_cur);
        announceCurrent();
    } catch (const std::exception& e) {
        report(e);
        m_dirtyCurrent = true;
    }
    viewport()->update();
    m_indicator->update();
    return currentRow() == target;
}

} // namespace ui
