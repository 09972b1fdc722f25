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
    const bool wasOpen = m_destination->active();
    m_destination->open();
    try {
        Table& dst = *m_destination;
        Connection& c = src.database()->connection();
        const QStringList& dcols = dst.physicalColumns();
        const int n = qMin(dcols.size(), src.physicalColumns().size());
        auto st = c.prepare(c.sql().upsert(dst.realTableName(), dcols.mid(0, n), dst.keyColumns()));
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
        if (!wasOpen)
            m_destination->close();
        throw DbError(QStringLiteral("%1: %2").arg(objectName(), e.message()));
    }
    if (!wasOpen)
        m_destination->close();
}

} // namespace db
