#include "tablesnapshot.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/table.h"

#include <QDir>
#include <algorithm>

namespace report {

namespace {
std::unique_ptr<db::Connection> openSecond(const QString& alias)
{
    const db::Database::Alias a = db::Database::resolveAlias(alias);
    if (a.driver != QLatin1String("sqlite"))
        throw db::DbError(QStringLiteral("Database '%1': driver '%2' is not supported by this build").arg(alias, a.driver));
    return db::openSqlite(QDir(a.directory).filePath(db::Database::databaseFileName()));
}
} // namespace

TableSnapshot::TableSnapshot(db::Table& table, QString name, QVector<Lookup> lookups)
    : m_table(table), m_name(std::move(name)), m_lookups(std::move(lookups))
{
    if (!table.active() || !table.database())
        throw db::DbError(QStringLiteral("Table '%1' is not open").arg(m_name));
    m_conn = openSecond(table.database()->alias());
    db::Connection& c = *m_conn;
    // A held read transaction blocks no writer only where readers and writers coexist.
    {
        auto st = c.prepare(QStringLiteral("PRAGMA journal_mode"));
        const bool wal = st->step() && st->column(0).toByteArray().toLower() == "wal";
        st.reset();
        if (wal) {
            c.begin(false);
            m_held = true;
        }
    }
    const QString real = table.realTableName();
    m_rid = QStringLiteral("m.") + c.sql().rowId();
    QStringList cols;
    for (const QString& col : table.physicalColumns())
        cols << QStringLiteral("m.") + c.sql().quote(col);
    cols << m_rid;
    m_width = int(cols.size());
    for (const Lookup& l : m_lookups) {
        if (!l.list || !l.list->active())
            throw db::DbError(QStringLiteral("Table for '%1' is not open").arg(l.dataSet));
        db::Field* key = table.fieldByName(l.keyField);
        db::Field* shown = l.list->fieldByName(l.field);
        l.list->fieldByName(l.listKey);
        Q_UNUSED(key);
        m_lookupFields << shown;
        const QString lt = c.sql().quote(l.list->realTableName());
        cols << QStringLiteral("(SELECT l.%1 FROM %2 l WHERE l.%3 = m.%4 ORDER BY l.%5 LIMIT 1)")
                    .arg(c.sql().quote(l.field), lt, c.sql().quote(l.listKey), c.sql().quote(l.keyField), c.sql().rowId());
    }
    m_from = QStringLiteral(" FROM %1 m ").arg(c.sql().quote(real));
    m_select = QStringLiteral("SELECT ") + cols.join(QLatin1Char(',')) + m_from;
    if (!table.indexName().isEmpty()) {
        QStringList keyCols;
        for (const auto& ix : c.indexes(real))
            if (ix.name.compare(table.indexName(), Qt::CaseInsensitive) == 0)
                keyCols = ix.columns;
        if (keyCols.isEmpty())
            throw db::DbError(QStringLiteral("Index '%1' not found").arg(table.indexName()));
        m_keyColumn = int(table.physicalColumns().indexOf(keyCols.first()));
        m_key = QStringLiteral("m.") + c.sql().quote(keyCols.first());
        m_asc = QStringLiteral(" ORDER BY %1, %2").arg(m_key, m_rid);
        m_desc = QStringLiteral(" ORDER BY %1 DESC, %2 DESC").arg(m_key, m_rid);
    } else {
        m_asc = QStringLiteral(" ORDER BY %1").arg(m_rid);
        m_desc = QStringLiteral(" ORDER BY %1 DESC").arg(m_rid);
    }
}

TableSnapshot::~TableSnapshot()
{
    m_stmts.clear();
    if (m_held) {
        try {
            m_conn->rollback();
        } catch (const db::DbError&) {
        }
    }
}

int TableSnapshot::bind(const QString& dataSet, const QString& field)
{
    if (dataSet.compare(m_name, Qt::CaseInsensitive) == 0) {
        db::Field* f = m_table.findField(field);
        return f ? m_table.fields().indexOf(f) : -1;
    }
    for (int i = 0; i < m_lookups.size(); ++i)
        if (m_lookups[i].dataSet.compare(dataSet, Qt::CaseInsensitive) == 0 && m_lookups[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return 10000 + i;
    return -1;
}

QString TableSnapshot::text(const db::Row& row, int binding) const
{
    if (binding >= 10000) {
        const int i = binding - 10000;
        return m_lookupFields[i]->textOf(row.value(m_width + i));
    }
    db::Field* f = m_table.field(binding);
    return f ? f->textOf(row.value(f->column())) : QString();
}

db::Statement& TableSnapshot::stmt(const QString& sql)
{
    auto& s = m_stmts[sql];
    if (!s)
        s = m_conn->prepare(sql);
    s->reset();
    return *s;
}

QVector<db::Row> TableSnapshot::read(db::Statement& st)
{
    QVector<db::Row> out;
    const int n = st.columnCount();
    while (st.step()) {
        db::Row r(n);
        for (int i = 0; i < n; ++i)
            r[i] = st.column(i);
        out.append(std::move(r));
    }
    st.reset();
    return out;
}

qint64 TableSnapshot::count()
{
    if (m_count < 0) {
        db::Statement& st = stmt(QStringLiteral("SELECT count(*)") + m_from);
        m_count = st.step() ? st.column(0).toLongLong() : 0;
        st.reset();
    }
    return m_count;
}

void TableSnapshot::remember(qint64 first, const QVector<db::Row>& rows)
{
    if (rows.isEmpty())
        return;
    m_after.insert(first + rows.size(), rows.last());
    while (m_after.size() > 4096)
        m_after.erase(m_after.begin());
}

QVector<db::Row> TableSnapshot::rows(qint64 first, int n)
{
    const qint64 total = count();
    if (first < 0 || first >= total || n <= 0)
        return {};
    n = int(std::min<qint64>(n, total - first));
    QVector<db::Row> out;
    if (first == 0) {
        db::Statement& st = stmt(m_select + m_asc + QStringLiteral(" LIMIT ?"));
        st.bind(0, n);
        out = read(st);
    } else if (auto it = m_after.find(first); it != m_after.end()) {
        // keyset: the rows after the one that ends the page before
        const db::Row& prev = *it;
        const QVariant rid = prev.value(m_width - 1);
        if (m_keyColumn < 0) {
            db::Statement& st = stmt(m_select + QStringLiteral("WHERE %1 > ?").arg(m_rid) + m_asc + QStringLiteral(" LIMIT ?"));
            st.bind(0, rid);
            st.bind(1, n);
            out = read(st);
        } else {
            const QVariant key = prev.value(m_keyColumn);
            if (key.isNull()) {
                db::Statement& st = stmt(m_select + QStringLiteral("WHERE %1 IS NULL AND %2 > ?").arg(m_key, m_rid) + m_asc + QStringLiteral(" LIMIT ?"));
                st.bind(0, rid);
                st.bind(1, n);
                out = read(st);
                if (out.size() < n) {
                    db::Statement& st2 = stmt(m_select + QStringLiteral("WHERE %1 IS NOT NULL").arg(m_key) + m_asc + QStringLiteral(" LIMIT ?"));
                    st2.bind(0, n - int(out.size()));
                    out += read(st2);
                }
            } else {
                db::Statement& st = stmt(m_select + QStringLiteral("WHERE (%1, %2) > (?, ?)").arg(m_key, m_rid) + m_asc + QStringLiteral(" LIMIT ?"));
                st.bind(0, key);
                st.bind(1, rid);
                st.bind(2, n);
                out = read(st);
            }
        }
    } else if (first + n >= total) {
        // the end of the table, read backwards from its last row
        db::Statement& st = stmt(m_select + m_desc + QStringLiteral(" LIMIT ?"));
        st.bind(0, total - first);
        out = read(st);
        std::reverse(out.begin(), out.end());
        out.resize(std::min<qsizetype>(out.size(), n));
    } else {
        // a jump into the middle: counted from the nearer end
        if (first > total / 2) {
            db::Statement& st = stmt(m_select + m_desc + QStringLiteral(" LIMIT ? OFFSET ?"));
            st.bind(0, n);
            st.bind(1, total - first - n);
            out = read(st);
            std::reverse(out.begin(), out.end());
        } else {
            db::Statement& st = stmt(m_select + m_asc + QStringLiteral(" LIMIT ? OFFSET ?"));
            st.bind(0, n);
            st.bind(1, first);
            out = read(st);
        }
    }
    remember(first, out);
    return out;
}

} // namespace report
