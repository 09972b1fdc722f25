#include "rowwindow.h"

#include "db/keyset.h"
#include "db/table.h"

namespace ui {

void RowWindow::setTable(db::KeysetDataSet* t)
{
    m_table = t;
    clear();
    m_count = 0;
}

void RowWindow::clear()
{
    m_rows.clear();
    m_start = 0;
    m_exact = true;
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
        const qint64 id = db::KeysetDataSet::rowId(r);
        m_rows.push_back({std::move(r), id, {}});
    }
}

void RowWindow::prepend(QVector<db::Row>&& rows)
{
    m_rowsRead += rows.size();
    // rows before come nearest first
    for (db::Row& r : rows) {
        const qint64 id = db::KeysetDataSet::rowId(r);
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
    qint64 end = m_start + m_rows.size() - 1;
    if (m_rows.isEmpty() || from > end + step || to < m_start - step) {
        // a jump: read by offset, then keep stepping by key from there; from an estimated
        // place it is counted first, so that rows held outside (the current one) stay right
        if (!m_exact && !m_rows.isEmpty()) {
            const qint64 before = m_start;
            settle();
            const qint64 d = m_start - before;
            from = qBound<qint64>(0, from + d, m_count - 1);
            to = qBound<qint64>(from, to + d, m_count - 1);
        }
        const qint64 start = qMax<qint64>(0, from - step / 2);
        m_rows.clear();
        m_start = start;
        m_exact = true;
        ++m_positionLookups;
        append(m_table->rowsAt(start, int(to - start + 1 + step / 2)));
    } else {
        // From an estimated place the rows read on by key keep their places relative to one
        // another; an end of the table coming into sight shows where they really are.
        const auto rebase = [&](qint64 newStart) {
            const qint64 d = newStart - m_start;
            m_shift += d;
            m_start = newStart;
            from += d;
            to += d;
            end += d;
            m_exact = true;
        };
        if (!m_exact && ((from < m_start && from == 0) || (to > end && to == m_count - 1))) {
            // asked up to an end of the table: its real place first
            const qint64 before = m_start;
            settle();
            const qint64 d = m_start - before;
            from = qMax<qint64>(0, from + d);
            to = qMin(m_count - 1, to + d);
            end += d;
        }
        if (to > end) {
            const db::Row last = m_rows.last().raw;
            const int want = int(to - end + step);
            QVector<db::Row> rows = m_table->rowsAfter(&last, want);
            const bool atEnd = rows.size() < want;
            append(std::move(rows));
            end = m_start + m_rows.size() - 1;
            if (!m_exact && atEnd)
                rebase(qMax<qint64>(0, m_count - m_rows.size()));
        }
        if (from < m_start) {
            const db::Row first = m_rows.first().raw;
            const int want = int(qMin<qint64>(m_start, m_start - from + step));
            QVector<db::Row> rows = m_table->rowsBefore(&first, want);
            const bool atStart = rows.size() < want;
            const qint64 newStart = m_start - rows.size();
            prepend(std::move(rows));
            if (!m_exact && atStart) {
                m_start = newStart;
                rebase(0);
            }
        }
    }
    if (m_exact && m_start + m_rows.size() < qMin(to + 1, m_count) && !m_rows.isEmpty())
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
    db::KeysetDataSet* t = m_table;
    const db::Row& cur = t->currentRow();
    const qint64 id = db::KeysetDataSet::rowId(cur);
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
    if (t->bof() || t->eof()) {
        // a place at an end is known without counting; estimated rows would not fit it
        if (!m_exact)
            clear();
        return t->bof() ? 0 : qMax<qint64>(0, m_count - 1);
    }
    if (m_count > m_countLimit)
        return anchor(cur, guess);
    ++m_positionLookups;
    return t->positionOf(cur);
}

qint64 RowWindow::anchor(const db::Row& cur, qint64 guess)
{
    // what a view centred on the row shows of either side, and one more
    const int step = m_visible / 2 + 1;
    QVector<db::Row> before = m_table->rowsBefore(&cur, step);
    QVector<db::Row> after = m_table->rowsAfter(&cur, step);
    const qint64 nBefore = before.size(), nAfter = after.size();
    // fewer rows than asked on one side: that end of the table is in sight, the place is known
    qint64 pos;
    bool exact = true;
    if (nBefore < step)
        pos = nBefore;
    else if (nAfter < step)
        pos = qMax(nBefore, m_count - 1 - nAfter);
    else {
        // kept a row off either end, so that a view reaching an end reads, and so counts
        pos = qBound(nBefore + 1, guess >= 0 ? guess : m_count / 2, qMax(nBefore + 1, m_count - 2 - nAfter));
        exact = false;
    }
    m_rows.clear();
    m_rowsRead += 1;
    m_rows.push_back({cur, db::KeysetDataSet::rowId(cur), {}});
    m_start = pos;
    append(std::move(after));
    prepend(std::move(before));
    m_exact = exact;
    return pos;
}

void RowWindow::settle()
{
    if (m_exact)
        return;
    if (m_rows.isEmpty() || !m_table || !m_table->active()) {
        m_exact = true;
        return;
    }
    ++m_positionLookups;
    const qint64 pos = m_table->positionOf(m_rows.first().raw);
    m_shift += pos - m_start;
    m_start = pos;
    m_exact = true;
}

} // namespace ui
