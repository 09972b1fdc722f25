#include "rowwindow.h"

#include "db/table.h"

namespace ui {

void RowWindow::setTable(db::Table* t)
{
    m_table = t;
    clear();
    m_count = 0;
}

void RowWindow::clear()
{
    m_rows.clear();
    m_start = 0;
}

void RowWindow::reload()
{
    clear();
    m_count = m_table && m_table->active() ? m_table->recordCount() : 0;
}

int RowWindow::page() const { return qBound(16, m_visible, kMaxReadAhead); }

const RowWindow::Entry* RowWindow::at(qint64 pos) const
{
    const qint64 i = pos - m_start;
    return i >= 0 && i < m_rows.size() ? &m_rows[int(i)] : nullptr;
}

qint64 RowWindow::find(qint64 id, qint64 guess) const
{
    const qint64 g = guess - m_start;
    if (guess >= 0 && g >= 0 && g < m_rows.size() && m_rows[int(g)].id == id)
        return guess;
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return m_start + i;
    return -1;
}

void RowWindow::clearTexts()
{
    for (Entry& r : m_rows)
        r.text.clear();
}

void RowWindow::append(QVector<db::Row>&& rows)
{
    m_rowsRead += rows.size();
    // no reserve: an exact one would copy the whole window on every page
    for (db::Row& r : rows) {
        const qint64 id = db::Table::rowId(r);
        m_rows.push_back({std::move(r), id, {}});
    }
}

void RowWindow::prepend(QVector<db::Row>&& rows)
{
    m_rowsRead += rows.size();
    // rows before come nearest first
    for (db::Row& r : rows) {
        const qint64 id = db::Table::rowId(r);
        m_rows.prepend({std::move(r), id, {}});
    }
    m_start -= rows.size();
    if (m_start < 0)
        m_start = 0;  // someone else removed rows meanwhile
}

void RowWindow::ensure(qint64 from, qint64 to)
{
    if (!m_table || !m_table->active())
        return;
    from = qMax<qint64>(0, from);
    to = qMin(m_count - 1, to);
    if (from > to)
        return;
    const int step = page();
    const qint64 end = m_start + m_rows.size() - 1;
    if (m_rows.isEmpty() || from > end + step || to < m_start - step) {
        // a jump: read by offset, then keep stepping by key from there
        const qint64 start = qMax<qint64>(0, from - step / 2);
        m_rows.clear();
        m_start = start;
        ++m_positionLookups;
        append(m_table->rowsAt(start, int(to - start + 1 + step / 2)));
    } else {
        if (to > end) {
            const db::Row last = m_rows.last().raw;
            append(m_table->rowsAfter(&last, int(to - end + step)));
        }
        if (from < m_start) {
            const db::Row first = m_rows.first().raw;
            prepend(m_table->rowsBefore(&first, int(qMin<qint64>(m_start, m_start - from + step))));
        }
    }
    if (m_start + m_rows.size() < qMin(to + 1, m_count) && !m_rows.isEmpty())
        m_count = m_start + m_rows.size();  // the table became shorter
    trim(from, to);
}

void RowWindow::trim(qint64 keepFrom, qint64 keepTo)
{
    const int maxRows = qMax(4 * m_visible + 64, 4 * kMaxReadAhead);
    while (m_rows.size() > maxRows) {
        const qint64 excess = m_rows.size() - maxRows;
        const qint64 front = keepFrom - m_start;
        const qint64 back = m_start + m_rows.size() - 1 - keepTo;
        if (front >= back && front > 0) {
            const qint64 n = qMin(front, excess);
            m_rows.remove(0, n);
            m_start += n;
        } else if (back > 0) {
            const qint64 n = qMin(back, excess);
            m_rows.remove(m_rows.size() - n, n);
        } else
            break;
    }
}

qint64 RowWindow::locateCurrent(qint64 guess, int distance)
{
    db::Table* t = m_table;
    const db::Row& cur = t->currentRow();
    const qint64 id = db::Table::rowId(cur);
    // near the old place first: a step or a page from there is the common case
    qint64 p = find(id, guess >= 0 ? guess + distance : -1);
    if (p >= 0)
        return p;
    if (!m_rows.isEmpty() && m_rows.size() < kMaxReadAhead * 2) {
        // just past either end of the window: read on in that direction
        const qint64 end = m_start + m_rows.size() - 1;
        if (distance > 0 && distance <= kMaxReadAhead)
            ensure(end + 1, end + distance);
        else if (distance < 0 && -distance <= kMaxReadAhead)
            ensure(m_start + distance, m_start - 1);
        if ((p = find(id)) >= 0)
            return p;
    }
    if (t->bof())
        return 0;
    if (t->eof())
        return qMax<qint64>(0, m_count - 1);
    ++m_positionLookups;
    return t->positionOf(cur);
}

} // namespace ui
