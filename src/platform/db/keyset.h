#pragma once
#include "dataset.h"

namespace db {

// A data set whose rows a view reads by key around what it shows, never all of them at once:
// a table, the results of a search. Positions are places in the data set's order (0 = first);
// a row ends in its row id, which no other row of the data set has.
class KeysetDataSet : public DataSet {
    Q_OBJECT
public:
    using DataSet::DataSet;

    virtual qint64 recordCount() = 0;
    // Rows around a given row, without moving the cursor.
    virtual QVector<Row> rowsAfter(const Row* from, int count) = 0;   // from == nullptr: from the start
    virtual QVector<Row> rowsBefore(const Row* from, int count) = 0;  // from == nullptr: from the end, nearest first
    virtual QVector<Row> rowsAt(qint64 offset, int count) = 0;
    virtual qint64 positionOf(const Row& row) = 0;  // number of rows before it in the order
    virtual void goToRow(const Row& row) = 0;       // makes that row current (pending record check first)
    static qint64 rowId(const Row& row) { return row.isEmpty() ? -1 : row.last().toLongLong(); }
};

} // namespace db
