#pragma once
// A table's rows in one order, read from a connection of their own that keeps one view of the
// data for the reader's life: whatever this or another program copy commits meanwhile, every
// stretch comes from the same state, so no row is read twice and none is skipped. A stretch
// that follows the one read before is found by keyset from its last row, so reading page after
// page costs the same at any depth; a jump counts from the nearer end.
#include "sql.h"

#include <QHash>
#include <QMap>
#include <memory>

namespace db {

class SnapshotReader {
public:
    // shape: the real table, its stored columns and the order (as Table::cursorShape gives it).
    // Each row read holds the shape's columns, the row id, then one value per lookup.
    SnapshotReader(const QString& alias, CursorShape shape, QVector<LookupColumn> lookups = {});
    ~SnapshotReader();
    SnapshotReader(const SnapshotReader&) = delete;
    SnapshotReader& operator=(const SnapshotReader&) = delete;

    // Whether the rows come from one view (false where the engine could hold one only by
    // keeping writers out: each stretch then reads the data as they are).
    bool consistent() const { return m_held; }
    int rowIdColumn() const { return int(m_shape.columns.size()); }
    int lookupColumn(int lookup) const { return rowIdColumn() + 1 + lookup; }

    qint64 count();
    // Up to n rows from position first (0-based).
    QVector<Row> rows(qint64 first, int n);

private:
    Statement& stmt(SqlBuilder::Seek what);
    Statement& countStmt();
    void after(const Row& prev, int n, QVector<Row>& out);
    void remember(qint64 first, const QVector<Row>& rows);

    CursorShape m_shape;
    QVector<LookupColumn> m_lookups;
    std::unique_ptr<Connection> m_conn;
    bool m_held = false;
    int m_keyColumn = -1;
    qint64 m_count = -1;
    QHash<int, std::shared_ptr<Statement>> m_stmts;
    std::unique_ptr<Statement> m_countStmt;
    QMap<qint64, Row> m_after;  // position -> the row just before it
};

} // namespace db
