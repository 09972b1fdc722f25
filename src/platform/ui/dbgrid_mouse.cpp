// The mouse on the grid: a click makes a row and a cell current, a double click on the
// current row is told on; and the focus, which decides how the current cell is drawn.
#include "dbgrid.h"

#include "application.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

namespace ui {

QString DBGrid::rowToolTip(qint64 row)
{
    QString tip;
    if (m_tipHook && row >= 0 && row < rowCount()) {
        if (row == m_cur)
            tip = m_tipHook();  // the data set stands on it
        else if (realOf(row) >= 0 && (m_window.ensure(realOf(row), realOf(row)), true))
            if (const CachedRow* r = m_window.at(realOf(row))) {
                const db::DataSet::DisplayRow shown(m_link->dataSet(), &r->raw);
                tip = m_tipHook();
            }
    }
    return tip.isEmpty() ? toolTip() : tip;
}

bool DBGrid::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::MouseButtonRelease) {
        mouseReleaseEvent(static_cast<QMouseEvent*>(e));
        return true;
    }
    if (e->type() == QEvent::ToolTip && m_tipHook) {
        auto* he = static_cast<QHelpEvent*>(e);
        const QString tip = rowToolTip(rowAt(he->pos().y()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(he->globalPos(), tip, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void DBGrid::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void DBGrid::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void DBGrid::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pos = e->position().toPoint();
    const qint64 row = rowAt(pos.y());
    const int col = columnAt(pos.x());
    m_lastPressRow = row;
    if (row < 0)
        return;
    guarded([&] {
        if (row != currentRow() && !moveToRow(row))
            return;
        if (col >= 0)
            setCurrentColumn(col);
    });
    viewport()->update();
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // the first click made the row current; a refused move leaves another row current, which
    // must not be taken for the clicked one
    const qint64 row = rowAt(e->position().toPoint().y());
    if (row >= 0 && row != currentRow() && row != m_lastPressRow)
        mousePressEvent(e);  // no press came before (a synthesized double click)
    if (row >= 0 && row == currentRow())
        emit doubleClicked();
}

void DBGrid::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
}

} // namespace ui
