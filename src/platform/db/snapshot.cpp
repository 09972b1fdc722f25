#include "snapshot.h"

#include "database.h"
#include "dberror.h"

#include <algorithm>

namespace db {

namespace {
constexpr int kRemembered = 4096;  // page ends kept for keyset reads, far more than a preview caches
}

SnapshotReader::SnapshotReader(const QString& alias, CursorShape shape, QVector<LookupColumn> lookups)
    : m_shape(std::move(shape)), m_lookups(std::move(lookups))
{
    if (!m_shape.keyColumn.isEmpty()) {
        m_keyColumn = int(m_shape.columns.indexOf(m_shape.keyColumn));
        if (m_keyColumn < 0)
            throw DbError(QStringLiteral("Field '%1' not found").arg(m_shape.keyColumn));
    }
    m_conn = Database::connectForReports(alias);
    m_held = m_conn->beginSnapshot();
}

SnapshotReader::~SnapshotReader()
{
    m_stmts.clear();
    m_countStmt.reset();
    if (m_held) {
        try {
            m_conn->rollback();
        } catch (const DbError&) {
        }
    }
}

Statement& SnapshotReader::stmt(SqlBuilder::Seek what)
{
    auto& s = m_stmts[int(what)];
    if (!s)
        s = m_conn->prepare(m_conn->sql().seek(m_shape, m_lookups, what));
    return *s;
}

Statement& SnapshotReader::countStmt()
{
    if (!m_countStmt)
        m_countStmt = m_conn->prepare(m_conn->sql().count(m_shape.table));
    return *m_countStmt;
}

qint64 SnapshotReader::count()
{
    if (m_count < 0)
        m_count = readValue(countStmt()).toLongLong();
    return m_count;
}

void SnapshotReader::after(const Row& prev, int n, QVector<Row>& out)
{
    using Seek = SqlBuilder::Seek;
    const QVariant rid = prev.value(rowIdColumn());
    const qlonglong limit = n;
    if (m_keyColumn < 0) {
        Statement& st = stmt(Seek::Next);
        st.bind(0, rid);
        st.bind(1, limit);
        readRows(st, out);
        return;
    }
    const QVariant key = prev.value(m_keyColumn);
    if (key.isNull()) {
        // empty keys come first: the rest of them, then the first rows with a key
        Statement& st = stmt(Seek::NextInNulls);
        st.bind(0, rid);
        st.bind(1, limit);
        const int got = readRows(st, out);
        if (got < n) {
            Statement& rest = stmt(Seek::FirstNonNull);
            rest.bind(0, qlonglong(n - got));
            readRows(rest, out);
        }
        return;
    }
    Statement& st = stmt(Seek::Next);
    st.bind(0, key);
    st.bind(1, rid);
    st.bind(2, limit);
    readRows(st, out);
}

void SnapshotReader::remember(qint64 first, const QVector<Row>& rows)
{
    if (rows.isEmpty())
        return;
    m_after.insert(first + rows.size(), rows.last());
    while (m_after.size() > kRemembered)
        m_after.erase(m_after.begin());
}

QVector<Row> SnapshotReader::rows(qint64 first, int n)
{
    using Seek = SqlBuilder::Seek;
    if (first < 0 || n <= 0 || (m_count >= 0 && first >= m_count))
        return {};
    if (m_count >= 0)
        n = int(std::min<qint64>(n, m_count - first));
    QVector<Row> out;
    if (first == 0) {
        Statement& st = stmt(Seek::Page);
        st.bind(0, qlonglong(n));
        st.bind(1, qlonglong(0));
        readRows(st, out);
    } else if (auto it = m_after.constFind(first); it != m_after.cend()) {
        after(*it, n, out);
    } else {
        const qint64 total = count();
        if (first >= total)
            return {};
        n = int(std::min<qint64>(n, total - first));
        // a jump: counted from the nearer end (the last page is read from the end itself)
        if (first + n > total / 2) {
            Statement& st = stmt(Seek::PageFromEnd);
            st.bind(0, qlonglong(n));
            st.bind(1, qlonglong(total - first - n));
            readRows(st, out);
            std::reverse(out.begin(), out.end());
        } else {
            Statement& st = stmt(Seek::Page);
            st.bind(0, qlonglong(n));
            st.bind(1, qlonglong(first));
            readRows(st, out);
        }
    }
    remember(first, out);
    return out;
}

} // namespace db
