#pragma once
#include "db/dataset.h"

#include <QList>
#include <QString>
#include <QVector>
#include <utility>

namespace db {
class Table;
class KeysetDataSet;
}

namespace ui {

// The rows of a table around what a view shows, read by key: a stretch of consecutive rows in
// the table's active order, extended a page at a time from either end and trimmed to a few
// pages, so the size of the table never matters. A jump far from the stretch reads by offset
// once and steps by key from there. Plain logic: it draws nothing and knows nothing of
// widgets; positions are the rows' places in the table's order (0 = first).
class RowWindow {
public:
    struct Entry {
        db::Row raw;
        qint64 id = -1;
        mutable QVector<QString> text;  // display texts, made by the view when first drawn
    };
    static constexpr int kMaxReadAhead = 256;

    db::KeysetDataSet* table() const { return m_table; }
    void setTable(db::KeysetDataSet* t);
    // How many rows the view shows at once: the size of a read-ahead step.
    int visibleRows() const { return m_visible; }
    void setVisibleRows(int n) { m_visible = qMax(1, n); }

    // Forgets every row and counts the table again.
    void reload();
    // Forgets every row (a closed table, or one that is read again).
    void clear();
    qint64 count() const { return m_count; }

    // Makes the rows at positions from..to (clamped to the table) present.
    void ensure(qint64 from, qint64 to);
    // The row at a position, if present.
    const Entry* at(qint64 pos) const;
    qint64 first() const { return m_start; }
    int size() const { return int(m_rows.size()); }
    // Where the row with this id stands among the present rows, looking at guess first; -1.
    qint64 find(qint64 id, qint64 guess = -1) const;
    // Where the table's current row stands: among the present rows, else just past either
    // end when the cursor moved by distance from guess, else at either end of the table, else
    // by counting (a position lookup). In a table of more rows than the count limit a row
    // found far away is not counted there and then: the rows around it are read by key and
    // placed at guess (kept off both ends), and the window's place stays an estimate until
    // settle() counts it or a read at either end of the table shows where it is.
    qint64 locateCurrent(qint64 guess, int distance);
    void setCountLimit(qint64 rows) { m_countLimit = rows; }
    // Whether the positions of the present rows were counted rather than estimated.
    bool exact() const { return m_exact; }
    // Counts where the present rows stand if that was estimated (one position lookup); every
    // position moves by what takeShift() then returns. Rows read beyond the present ones
    // settle first, so stepping on from an estimate is as right as from a count.
    void settle();
    // How far the positions moved since the last call (to be added to positions held
    // outside, such as a view's top row).
    qint64 takeShift() { return std::exchange(m_shift, 0); }
    // Drops the display texts (the columns changed).
    void clearTexts();

    // Rows read since the window was made, and reads that cost in proportion to the table's
    // size (positions counted, offset jumps): gauges for tests and benchmarks.
    qint64 rowsRead() const { return m_rowsRead; }
    qint64 positionLookups() const { return m_positionLookups; }

private:
    int page() const;
    void append(QVector<db::Row>&& rows);
    void prepend(QVector<db::Row>&& rows);
    void trim(qint64 keepFrom, qint64 keepTo);
    qint64 anchor(const db::Row& cur, qint64 guess);

    db::KeysetDataSet* m_table = nullptr;
    QList<Entry> m_rows;  // m_rows[i] is the row at position m_start + i
    qint64 m_start = 0;
    qint64 m_count = 0;
    int m_visible = 16;
    qint64 m_rowsRead = 0;
    qint64 m_positionLookups = 0;
    qint64 m_countLimit = 20000;  // counting the rows before one of them costs about 1 ms
    bool m_exact = true;
    qint64 m_shift = 0;
};

} // namespace ui
