#include "batchmove.h"

#include "database.h"
#include "dberror.h"
#include "table.h"

namespace db {

void BatchMove::execute()
{
    m_moved = 0;
    if (!m_source || !m_destination)
        throw DbError(QStringLiteral("%1: source or destination not set").arg(objectName()));
    Table& src = *m_source;
    src.checkBrowseMode();
    if (!src.active() || src.isEmpty())
        throw DbError(QStringLiteral("%1: the source table has no record to move").arg(objectName()));
    try {
        // the destination is written through the source's connection and need not be open
        Table& dst = *m_destination;
        std::shared_ptr<Database> d = Database::open(dst.databaseName());
        if (d.get() != src.database())
            throw DbError(QStringLiteral("the source and the destination are in different databases"));
        const QString real = d->resolveTable(dst.tableName());
        Connection& c = d->connection();
        QStringList dcols, keys;
        for (const ColumnInfo& ci : c.columns(real)) {
            dcols << ci.name;
            if (ci.primaryKey)
                keys << ci.name;
        }
        const int n = qMin(dcols.size(), src.physicalColumns().size());
        auto st = c.prepare(c.sql().upsert(real, dcols.mid(0, n), keys));
        const int limit = m_recordCount > 0 ? m_recordCount : std::numeric_limits<int>::max();
        Row cur = src.currentRow();
        QVector<Row> rows{cur};
        if (limit > 1)
            rows += src.rowsAfter(&cur, limit - 1);
        for (const Row& r : std::as_const(rows)) {
            for (int i = 0; i < n; ++i)
                st->bind(i, r[i]);
            readValue(*st);
            ++m_moved;
        }
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("%1: %2").arg(objectName(), e.message()), e);
    }
}

} // namespace db
