#include "sql.h"

#include "textindex.h"

namespace db {

namespace {
// the columns of the row a statement stands on
void fill(Statement& st, Row& r, int columns)
{
    const int n = columns < 0 ? st.columnCount() : columns;
    r.resize(n);
    for (int i = 0; i < n; ++i)
        r[i] = st.column(i);
}
} // namespace

QString privilegeNames(Privileges p)
{
    QStringList names;
    const std::pair<Privilege, const char*> all[] = {
        {Privilege::Select, "SELECT"}, {Privilege::Insert, "INSERT"}, {Privilege::Update, "UPDATE"}, {Privilege::Delete, "DELETE"}};
    for (const auto& [flag, name] : all)
        if (p.testFlag(flag))
            names << QLatin1String(name);
    return names.join(QStringLiteral(", "));
}

Privileges privilegesNeeded(const TableDef& t)
{
    Privileges p = t.used;
    if (t.autoIncrement && p.testFlag(Privilege::Insert))
        p |= Privilege::Number;
    return p;
}

int readRows(Statement& st, QVector<Row>& out, int columns, int max)
{
    int got = 0;
    try {
        while ((max < 0 || got < max) && st.step()) {
            Row r;
            fill(st, r, columns);
            out.push_back(std::move(r));
            ++got;
        }
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
    return got;
}

bool readRow(Statement& st, Row& out, int columns)
{
    bool found = false;
    try {
        found = st.step();
        if (found)
            fill(st, out, columns);
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
    return found;
}

QVariant readValue(Statement& st)
{
    QVariant v;
    try {
        if (st.step())
            v = st.column(0);
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
    return v;
}

QStringList SqlBuilder::keptCountTriggerNames(const KeptCount& k) const
{
    const QString base = k.table + QLatin1Char('_') + k.target;
    return {base + QStringLiteral("_ins"), base + QStringLiteral("_del"), base + QStringLiteral("_upd_old"), base + QStringLiteral("_upd_new")};
}

QStringList SqlBuilder::journalTriggerNames(const TableDef& t) const
{
    return {t.name + QStringLiteral("_journal_ins"), t.name + QStringLiteral("_journal_upd"), t.name + QStringLiteral("_journal_del")};
}

QString SqlBuilder::quote(const QString& id) const
{
    QString q = id;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString SqlBuilder::literal(const QString& text) const
{
    QString q = text;
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QString SqlBuilder::selectList(const CursorShape& s, const QVector<LookupColumn>& lookups) const
{
    QStringList q;
    for (const auto& n : s.columns)
        q << quote(n);
    q << rowId();
    // the looked-up table goes by an alias of its own, so the outer table's name stays the
    // outer row's even when both are the same table
    for (const LookupColumn& l : lookups)
        q << QStringLiteral("(SELECT lk.%1 FROM %2 lk WHERE lk.%3 = %4.%5 ORDER BY lk.%6 LIMIT 1)")
                 .arg(quote(l.resultColumn), quote(l.table), quote(l.keyColumn), quote(s.table), quote(l.sourceColumn), rowId());
    return QStringLiteral("SELECT %1 FROM %2 ").arg(q.join(','), quote(s.table));
}

QString SqlBuilder::orderBy(const CursorShape& s, bool desc) const
{
    const QString d = desc ? QStringLiteral(" DESC") : QString();
    if (s.keyColumn.isEmpty())
        return QStringLiteral(" ORDER BY %1%2").arg(rowId(), d);
    return QStringLiteral(" ORDER BY %1%3, %2%3").arg(quote(s.keyColumn), rowId(), d);
}

QString SqlBuilder::seek(const CursorShape& s, Seek what, bool oneRow) const { return seek(s, {}, what, oneRow); }

QString SqlBuilder::seek(const CursorShape& s, const QVector<LookupColumn>& lookups, Seek what, bool oneRow) const
{
    const QString sel = selectList(s, lookups), rid = rowId();
    const QString asc = orderBy(s, false), desc = orderBy(s, true);
    const QString one = QStringLiteral(" LIMIT 1"), many = oneRow ? one : QStringLiteral(" LIMIT ?");
    const bool keyed = !s.keyColumn.isEmpty();
    const QString k = keyed ? quote(s.keyColumn) : QString();
    switch (what) {
    case Seek::First: return sel + asc + one;
    case Seek::Last: return sel + desc + one;
    case Seek::Next:
        return keyed ? sel + QStringLiteral("WHERE (%1, %2) > (?, ?)").arg(k, rid) + asc + many
                     : sel + QStringLiteral("WHERE %1 > ?").arg(rid) + asc + many;
    case Seek::Prior:
        return keyed ? sel + QStringLiteral("WHERE (%1, %2) < (?, ?)").arg(k, rid) + desc + many
                     : sel + QStringLiteral("WHERE %1 < ?").arg(rid) + desc + many;
    case Seek::NextInNulls: return sel + QStringLiteral("WHERE %1 IS NULL AND %2 > ?").arg(k, rid) + asc + many;
    case Seek::FirstNonNull: return sel + QStringLiteral("WHERE %1 IS NOT NULL").arg(k) + asc + many;
    case Seek::PriorInNulls: return sel + QStringLiteral("WHERE %1 IS NULL AND %2 < ?").arg(k, rid) + desc + many;
    case Seek::LastNull: return sel + QStringLiteral("WHERE %1 IS NULL").arg(k) + desc + many;
    case Seek::Nearest: return sel + QStringLiteral("WHERE %1 >= ?").arg(k) + asc + one;
    case Seek::ByRowId: return sel + QStringLiteral("WHERE %1 = ?").arg(rid);
    case Seek::Page: return sel + asc + QStringLiteral(" LIMIT ? OFFSET ?");
    case Seek::PageFromEnd: return sel + desc + QStringLiteral(" LIMIT ? OFFSET ?");
    }
    return {};
}

QString SqlBuilder::seekEqual(const CursorShape& s, const QString& column) const
{
    return selectList(s) + QStringLiteral("WHERE %1 = ?").arg(quote(column)) + orderBy(s, false) + QStringLiteral(" LIMIT 1");
}

QString SqlBuilder::countBefore(const CursorShape& s, bool emptyKey) const
{
    const QString t = quote(s.table), rid = rowId();
    if (s.keyColumn.isEmpty())
        return QStringLiteral("SELECT count(*) FROM %1 WHERE %2 < ?").arg(t, rid);
    const QString k = quote(s.keyColumn);
    if (emptyKey)
        return QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NULL AND %3 < ?").arg(t, k, rid);
    return QStringLiteral("SELECT (SELECT count(*) FROM %1 WHERE %2 IS NULL) + (SELECT count(*) FROM %1 WHERE (%2, %3) < (?, ?))").arg(t, k, rid);
}

QString SqlBuilder::lookup(const QString& table, const QString& keyColumn, const QString& resultColumn) const
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? LIMIT 1").arg(quote(resultColumn), quote(table), quote(keyColumn));
}

QString SqlBuilder::count(const QString& table) const { return QStringLiteral("SELECT count(*) FROM %1").arg(quote(table)); }

QString SqlBuilder::lowestFreeKey(const QString& table, const QString& keyColumn) const
{
    return QStringLiteral("SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM %1 WHERE %2 = 1) THEN 1 ELSE "
                          "(SELECT min(a.%2) + 1 FROM %1 a WHERE a.%2 > 0 AND NOT EXISTS "
                          "(SELECT 1 FROM %1 n WHERE n.%2 = a.%2 + 1)) END")
        .arg(quote(table), quote(keyColumn));
}

QString SqlBuilder::insert(const QString& table, const QStringList& columns) const
{
    if (columns.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quote(table));
    QStringList q, marks;
    for (const auto& c : columns) {
        q << quote(c);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(quote(table), q.join(','), marks.join(','));
}

QString SqlBuilder::updateChecked(const QString& table, const QStringList& columns) const
{
    QStringList sets, checks;
    for (const auto& c : columns) {
        sets << quote(c) + QStringLiteral(" = ?");
        checks << nullSafeEqual(quote(c));
    }
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? AND %4").arg(quote(table), sets.join(','), rowId(), checks.join(QLatin1String(" AND ")));
}

QString SqlBuilder::deleteChecked(const QString& table, const QStringList& columns) const
{
    QStringList checks{rowId() + QStringLiteral(" = ?")};
    for (const auto& c : columns)
        checks << nullSafeEqual(quote(c));
    return QStringLiteral("DELETE FROM %1 WHERE %2").arg(quote(table), checks.join(QLatin1String(" AND ")));
}

QString SqlBuilder::rowHolds(const QString& table, const QStringList& columns) const
{
    QStringList checks{rowId() + QStringLiteral(" = ?")};
    for (const auto& c : columns)
        checks << nullSafeEqual(quote(c));
    return QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(quote(table), checks.join(QLatin1String(" AND ")));
}

QString SqlBuilder::deleteAll(const QString& table) const { return QStringLiteral("DELETE FROM %1").arg(quote(table)); }

QString SqlBuilder::rangeCheck(const ValueRange& r) const
{
    // the column unquoted: the engines name it so in their messages, which tell the field
    return QStringLiteral("CHECK (%1 BETWEEN %2 AND %3)").arg(r.column).arg(r.min).arg(r.max);
}

QString SqlBuilder::createTableOnly(const TableDef& t, const QStringList& extraColumns) const
{
    QStringList defs;
    for (const ColumnDef& cd : t.columns)
        defs << columnDefinition(cd.field, cd.primaryKey, t.autoIncrement);
    defs << extraColumns;
    for (const ValueRange& r : t.ranges)
        defs << rangeCheck(r);
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(quote(t.name), defs.join(QStringLiteral(", ")));
}

QStringList SqlBuilder::createTable(const TableDef& t) const
{
    QStringList out{createTableOnly(t)};
    for (const IndexDef& ix : t.indexes)
        out << createIndex(ix.name, t.name, ix.columns, ix.unique);
    for (const TextIndex& ix : t.textIndexes)
        out << textIndexes().create(t.name, ix);
    return out;
}

QStringList SqlBuilder::createKeptCounts(const QVector<TableDef>& tables) const
{
    QStringList out;
    for (const TableDef& t : tables)
        for (const KeptCount& k : t.kept)
            out << keptCountTriggers(k);
    return out;
}

QString SqlBuilder::keptCountCondition(const KeptCount& k, const QString& row) const
{
    const QString r = row.isEmpty() ? QString() : row + QLatin1Char('.');
    QString c = QStringLiteral("%1%2 IS NOT NULL").arg(r, quote(k.column));
    if (!k.filterColumn.isEmpty())
        c += QStringLiteral(" AND %1%2 = %3").arg(r, quote(k.filterColumn), literal(k.filterValue));
    if (!k.emptyColumn.isEmpty())
        c += QStringLiteral(" AND %1%2 IS NULL").arg(r, quote(k.emptyColumn));
    return c;
}

QString SqlBuilder::keptCountColumns(const KeptCount& k) const
{
    QStringList cols{quote(k.column)};
    if (!k.filterColumn.isEmpty())
        cols << quote(k.filterColumn);
    if (!k.emptyColumn.isEmpty())
        cols << quote(k.emptyColumn);
    return cols.join(QStringLiteral(", "));
}

QString SqlBuilder::keptCountFill(const KeptCount& k) const
{
    return QStringLiteral("INSERT INTO %1 (%2, %3) SELECT %2, count(*) FROM %4 WHERE %5 GROUP BY %2")
        .arg(quote(k.target), quote(k.column), quote(QStringLiteral("n")), quote(k.table), keptCountCondition(k, {}));
}

QString SqlBuilder::keptCountAgrees(const KeptCount& k) const
{
    const QString where = keptCountCondition(k, {});
    return QStringLiteral("SELECT (SELECT count(*) FROM %3) = (SELECT count(DISTINCT %2) FROM %1 WHERE %4) "
                          "AND (SELECT coalesce(sum(%5), 0) FROM %3) = (SELECT count(*) FROM %1 WHERE %4)")
        .arg(quote(k.table), quote(k.column), quote(k.target), where, quote(QStringLiteral("n")));
}

QString SqlBuilder::dropIndex(const QString& name) const { return QStringLiteral("DROP INDEX %1").arg(quote(name)); }

QString SqlBuilder::createIndex(const QString& name, const QString& table, const QStringList& columns, bool unique) const
{
    QStringList q;
    for (const auto& c : columns)
        q << quote(c);
    return QStringLiteral("CREATE %4INDEX %1 ON %2 (%3)").arg(quote(name), quote(table), q.join(','), unique ? QStringLiteral("UNIQUE ") : QString());
}

namespace {
// A statement stepped row by row: it stays open between rows.
class StatementCursor final : public RowCursor {
public:
    explicit StatementCursor(std::unique_ptr<Statement> st) : m_st(std::move(st)) {}
    bool next(Row& r) override
    {
        if (m_done)
            return false;
        try {
            if (!m_st->step()) {
                m_st->reset();
                m_done = true;
                return false;
            }
        } catch (...) {
            m_st->reset();
            throw;
        }
        const int n = m_st->columnCount();
        r.resize(n);
        for (int i = 0; i < n; ++i)
            r[i] = m_st->column(i);
        return true;
    }

private:
    std::unique_ptr<Statement> m_st;
    bool m_done = false;
};
} // namespace

std::unique_ptr<RowCursor> Connection::readRows(const QString& select) { return std::make_unique<StatementCursor>(prepare(select)); }

void Connection::insertWithBlob(const QString& table, const QStringList& columns, const QVariantList& values, const QString& blobColumn, const char* data,
                                qint64 size)
{
    auto st = prepareInsert(table, columns);
    for (int i = 0; i < values.size(); ++i)
        st->bind(i, values[i]);
    readValue(*st);
    const qint64 row = lastInsertId();
    writeBlob(table, blobColumn, row, size)->write(data, size);
}

void Connection::readText(const QString& select, const std::function<void(const TextRow& row)>& each)
{
    auto rows = readRows(select);
    Row r;
    TextRow t;
    while (rows->next(r)) {
        t.values.resize(r.size());
        t.null.resize(r.size());
        for (int i = 0; i < r.size(); ++i) {
            const QVariant& v = r[i];
            t.null[i] = v.isNull();
            if (t.null[i])
                continue;
            switch (v.typeId()) {
            case QMetaType::LongLong: t.values[i] = QByteArray::number(v.toLongLong()); break;
            case QMetaType::Double: t.values[i] = QByteArray::number(v.toDouble(), 'g', 17); break;
            default: t.values[i] = v.toByteArray(); break;
            }
        }
        each(t);
    }
}

void Connection::bulkLoad(const QString& table, const QStringList& columns, const std::function<bool(Row& row)>& next)
{
    auto ins = prepare(sql().insert(table, columns));
    Row r;
    while (next(r)) {
        for (int i = 0; i < columns.size(); ++i)
            ins->bind(i, r.value(i));
        readValue(*ins);
    }
}

} // namespace db
