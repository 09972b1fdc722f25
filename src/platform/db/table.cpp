#include "table.h"

#include "database.h"
#include "datasource.h"
#include "dberror.h"

namespace db {

Table::Table(QObject* parent) : KeysetDataSet(parent) {}
Table::~Table()
{
    m_stmts.clear();
    for (auto& h : m_hot)
        h.reset();
    for (auto& h : m_hotOne)
        h.reset();
}

void Table::fail(const QString& message) const { throw DbError(QStringLiteral("%1: %2").arg(objectName(), message)); }
void Table::fail(const QString& message, const DbError& cause) const { throw DbError(QStringLiteral("%1: %2").arg(objectName(), message), cause); }

const SqlBuilder& Table::sql() const { return m_db->connection().sql(); }

void Table::ensureOpen() const
{
    if (!active())
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void Table::setReadOnly(bool r)
{
    if (active() && r != m_readOnly)
        fail(QStringLiteral("Cannot perform this operation on an open dataset"));
    m_readOnly = r;
}

Field* Table::addPersistentField(const FieldDef& def, const QString& componentName)
{
    m_persistentDefs.push_back(def);
    Field* f = addField(def, -1, componentName);
    m_persistent.push_back(f);
    return f;
}

int Table::columnIndex(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Statement& Table::stmt(const QString& sql)
{
    auto it = m_stmts.find(sql);
    if (it == m_stmts.end())
        it = m_stmts.insert(sql, std::shared_ptr<Statement>(m_db->connection().prepare(sql)));
    (*it)->reset();
    return **it;
}

Statement& Table::insertStmt(const QStringList& columns)
{
    // kept beside the others, by the columns it writes (no text of it can clash with theirs)
    const QString key = QStringLiteral("\x01insert:") + columns.join(QLatin1Char(','));
    auto it = m_stmts.find(key);
    if (it == m_stmts.end())
        it = m_stmts.insert(key, std::shared_ptr<Statement>(m_db->connection().prepareInsert(m_realName, columns)));
    (*it)->reset();
    return **it;
}

Statement& Table::hot(Hot h, bool oneRow)
{
    std::unique_ptr<Statement>& st = oneRow ? m_hotOne[h] : m_hot[h];
    if (!st) {
        // written when first needed: an open reads one row and most tables step little
        using Seek = SqlBuilder::Seek;
        static constexpr Seek seeks[HotCount] = {Seek::First, Seek::Last, Seek::Next, Seek::Prior, Seek::NextInNulls, Seek::FirstNonNull,
                                                 Seek::PriorInNulls, Seek::LastNull, Seek::ByRowId, Seek::Nearest};
        st = m_db->connection().prepare(sql().seek(m_shape, seeks[h], oneRow));
    }
    return *st;
}

Statement& Table::hotFor(Hot h, int n, int limitIndex)
{
    if (n == 1)
        return hot(h, true);
    Statement& st = hot(h);
    st.bind(limitIndex, qlonglong(n));
    return st;
}

bool Table::fetchOne(Statement& st, Row& out)
{
    return readRow(st, out, int(m_columns.size()) + 1);
}

void Table::doOpen()
{
    if (m_tableName.isEmpty())
        fail(QStringLiteral("Missing TableName property"));
    try {
        m_db = Database::open(m_databaseName);
        m_realName = m_db->resolveTable(m_tableName);
    } catch (const DbError& e) {
        fail(e.message(), e);
    }
    Connection& c = m_db->connection();
    const TableInfo info = c.tableInfo(m_realName);
    const QVector<ColumnInfo>& cols = info.columns;
    const bool autoInc = info.autoIncrement;
    m_columns.clear();
    m_pkColumns.clear();
    m_physical.clear();
    m_autoIncColumn = m_rowIdKeyColumn = -1;
    int pkCount = 0;
    for (const auto& ci : cols)
        pkCount += ci.primaryKey ? 1 : 0;
    for (int i = 0; i < cols.size(); ++i) {
        const auto& ci = cols[i];
        const bool rowIdKey = c.sql().keyIsRowId(ci, pkCount);
        int size = 0;
        FieldType t = fieldTypeFromDeclared(ci.declaredType, rowIdKey && autoInc, &size);
        m_columns << ci.name;
        m_physical.push_back({ci.name, t, size});
        if (ci.primaryKey)
            m_pkColumns << ci.name;
        if (rowIdKey)
            m_rowIdKeyColumn = i;
        if (t == FieldType::AutoInc)
            m_autoIncColumn = i;
    }

    if (m_persistentDefs.isEmpty()) {
        clearFields();
        for (int i = 0; i < m_physical.size(); ++i)
            addField(m_physical[i], i, objectName() + m_physical[i].name);
    } else {
        for (int k = 0; k < m_persistentDefs.size(); ++k) {
            const FieldDef& want = m_persistentDefs[k];
            const int col = columnIndex(want.name);
            if (col < 0)
                fail(QStringLiteral("Field '%1' not found").arg(want.name));
            const FieldDef& have = m_physical[col];
            if (have.type != want.type)
                fail(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                         .arg(want.name, fieldTypeName(want.type), fieldTypeName(have.type)));
            if (want.type == FieldType::String && have.size != want.size)
                fail(QStringLiteral("Size mismatch for field '%1', expecting: %2 actual: %3").arg(want.name).arg(want.size).arg(have.size));
            m_persistent[k]->m_column = col;
        }
    }

    m_shape = {m_realName, m_columns, {}};
    m_stmts.clear();
    buildOrder();
    Row r;
    if (seekFirst(r)) {
        m_row = r;
        m_bof = true;
        m_eof = false;
    } else {
        m_row.clear();
        m_bof = m_eof = true;
    }
}

void Table::doClose()
{
    m_byId.clear();
    m_byIdValid = false;
    m_stmts.clear();
    for (auto& h : m_hot)
        h.reset();
    for (auto& h : m_hotOne)
        h.reset();
    m_db.reset();
}

void Table::buildOrder()
{
    m_keyColumn = -1;
    if (!m_indexName.isEmpty()) {
        QStringList keyCols;
        for (const auto& ix : m_db->connection().indexes(m_realName))
            if (ix.name.compare(m_indexName, Qt::CaseInsensitive) == 0)
                keyCols = ix.columns;
        if (keyCols.isEmpty())
            fail(QStringLiteral("Index '%1' not found").arg(m_indexName));
        m_keyColumn = columnIndex(keyCols.first());
    }
    m_keyField = nullptr;
    for (Field* f : fields())
        if (m_keyColumn >= 0 && f->column() == m_keyColumn)
            m_keyField = f;
    m_shape.keyColumn = m_keyColumn >= 0 ? m_columns[m_keyColumn] : QString();
    for (auto& h : m_hot)
        h.reset();
    for (auto& h : m_hotOne)
        h.reset();
}

bool Table::seekFirst(Row& out) { return fetchOne(hot(First), out); }
bool Table::seekLast(Row& out) { return fetchOne(hot(Last), out); }

// Keyset steps. Empty keys are NULL and sort before every other key.
bool Table::seekNext(const Row& from, Row& out)
{
    QVector<Row> rows;
    seekNextN(from, 1, rows);
    if (rows.isEmpty())
        return false;
    out = std::move(rows.first());
    return true;
}

bool Table::seekPrior(const Row& from, Row& out)
{
    QVector<Row> rows;
    seekPriorN(from, 1, rows);
    if (rows.isEmpty())
        return false;
    out = std::move(rows.first());
    return true;
}

int Table::fetchMany(Statement& st, QVector<Row>& out) { return readRows(st, out, int(m_columns.size()) + 1); }

void Table::seekNextN(const Row& from, int n, QVector<Row>& out)
{
    if (n <= 0)
        return;
    if (m_keyColumn < 0) {
        Statement& st = hotFor(Next, n, 1);
        st.bind(0, from.last());
        fetchMany(st, out);
        return;
    }
    const QVariant key = keyOf(from);
    if (key.isNull()) {
        Statement& st = hotFor(NextInNulls, n, 1);
        st.bind(0, from.last());
        const int got = fetchMany(st, out);
        if (got < n)
            fetchMany(hotFor(FirstNonNull, n - got, 0), out);
        return;
    }
    Statement& st = hotFor(Next, n, 2);
    st.bind(0, key);
    st.bind(1, from.last());
    fetchMany(st, out);
}

void Table::seekPriorN(const Row& from, int n, QVector<Row>& out)
{
    if (n <= 0)
        return;
    if (m_keyColumn < 0) {
        Statement& st = hotFor(Prior, n, 1);
        st.bind(0, from.last());
        fetchMany(st, out);
        return;
    }
    const QVariant key = keyOf(from);
    if (key.isNull()) {
        Statement& st = hotFor(PriorInNulls, n, 1);
        st.bind(0, from.last());
        fetchMany(st, out);
        return;
    }
    Statement& st = hotFor(Prior, n, 2);
    st.bind(0, key);
    st.bind(1, from.last());
    const int got = fetchMany(st, out);
    if (got < n)
        fetchMany(hotFor(LastNull, n - got, 0), out);
}

bool Table::readByRowId(qint64 id, Row& out)
{
    Statement& st = hot(ById);
    st.bind(0, id);
    return fetchOne(st, out);
}

bool Table::readByRowIdCached(qint64 id, Row& out)
{
    // only this table's rows are kept: others' commits to other tables leave them as they are
    if (m_byIdValid) {
        if (auto it = m_byId.constFind(id); it != m_byId.cend()) {
            if (m_db->changeStamp({m_shape.table}) == m_byIdStamp) {
                out = *it;
                return !out.isEmpty();
            }
            m_byId.clear();
            m_byIdValid = false;
        }
    }
    // A row not kept is read now, fresh: asking first whether others committed meanwhile would
    // cost the server a second round trip for nothing. The kept rows are stamped with what was
    // known when the first of them was read.
    const quint64 before = readEpoch();
    const bool found = readByRowId(id, out);
    if (!m_byIdValid) {
        m_byIdStamp = m_db->changeStampSince(before, {m_shape.table});
        m_byIdValid = true;
    }
    if (m_byId.size() < 4096)
        m_byId.insert(id, found ? out : Row());
    return found;
}

void Table::moveTo(const Row& row, bool bof, bool eof, int distance)
{
    const bool same = rowId(row) == rowId(m_row);
    m_row = row;
    m_bof = bof;
    m_eof = eof;
    if (!same)
        notify(Event::Scrolled, nullptr, distance);
}

void Table::first()
{
    const NotificationScope cascade;  // the row read below is what the cascade sees
    ensureOpen();
    checkBrowseMode();
    Row r;
    if (seekFirst(r))
        moveTo(r, true, false, -1);
    else {
        m_row.clear();
        m_bof = m_eof = true;
        notify(Event::DataSetChanged);
    }
}

void Table::last()
{
    const NotificationScope cascade;  // the row read below is what the cascade sees
    ensureOpen();
    checkBrowseMode();
    Row r;
    if (seekLast(r))
        moveTo(r, false, true, 1);
    else {
        m_row.clear();
        m_bof = m_eof = true;
        notify(Event::DataSetChanged);
    }
}

void Table::next()
{
    const NotificationScope cascade;  // the row read below is what the cascade sees
    ensureOpen();
    checkBrowseMode();
    if (m_row.isEmpty()) {
        m_eof = true;
        return;
    }
    Row r;
    if (seekNext(m_row, r))
        moveTo(r, false, false, 1);
    else
        m_eof = true;
}

void Table::prior()
{
    const NotificationScope cascade;  // the row read below is what the cascade sees
    ensureOpen();
    checkBrowseMode();
    if (m_row.isEmpty()) {
        m_bof = true;
        return;
    }
    Row r;
    if (seekPrior(m_row, r))
        moveTo(r, false, false, -1);
    else
        m_bof = true;
}

void Table::refresh()
{
    ensureOpen();
    checkBrowseMode();
    Row r;
    if (!m_row.isEmpty() && readByRowId(rowId(m_row), r))
        m_row = r;
    else if (!m_row.isEmpty() && seekNext(m_row, r))
        m_row = r;
    else if (!m_row.isEmpty() && seekPrior(m_row, r))
        m_row = r;
    else if (seekFirst(r))
        m_row = r;
    else
        m_row.clear();
    m_bof = m_eof = m_row.isEmpty();
    notify(Event::DataSetChanged);
}

void Table::setIndexName(const QString& name)
{
    if (name.compare(m_indexName, Qt::CaseInsensitive) == 0)
        return;
    if (!active()) {
        m_indexName = name;
        return;
    }
    checkBrowseMode();
    const QString old = m_indexName;
    m_indexName = name;
    try {
        buildOrder();
    } catch (...) {
        m_indexName = old;
        buildOrder();
        throw;
    }
    notify(Event::DataSetChanged);
}

void Table::findNearest(const QVariant& key)
{
    const NotificationScope cascade;  // the row read below is what the cascade sees
    ensureOpen();
    checkBrowseMode();
    if (m_keyColumn < 0)
        fail(QStringLiteral("No index currently active"));
    const Field* kf = m_keyField;
    Row r;
    bool found = false;
    if (key.isNull() || key.toString().isEmpty())
        found = seekFirst(r);
    else {
        Statement& st = hot(Nearest);
        // a search text is compared as typed, whatever its length
        st.bind(0, !kf || kf->dataType() == FieldType::String || kf->dataType() == FieldType::Memo ? QVariant(key.toString().toUtf8()) : kf->toRaw(key));
        found = fetchOne(st, r) || seekLast(r);
    }
    if (found)
        moveTo(r, false, false, 0);
}

bool Table::findKey(const QVariant& key)
{
    const NotificationScope cascade;  // the row read below is what the cascade sees
    ensureOpen();
    checkBrowseMode();
    if (m_keyColumn < 0)
        fail(QStringLiteral("No index currently active"));
    Statement& st = stmt(sql().seekEqual(m_shape, m_columns[m_keyColumn]));
    st.bind(0, key);
    Row r;
    if (!fetchOne(st, r))
        return false;
    moveTo(r, false, false, 0);
    return true;
}

namespace {
// A key compared with an integer row id: a fraction or a text that is no whole number
// equals none.
bool asRowId(const QVariant& v, qint64& id)
{
    bool ok = false;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        id = qint64(d);
        return double(id) == d;
    }
    id = v.toLongLong(&ok);
    return ok;
}
} // namespace

bool Table::locate(const QString& fieldName, const QVariant& value)
{
    ensureOpen();
    checkBrowseMode();
    const int col = columnIndex(fieldName);
    if (col < 0)
        fail(QStringLiteral("Field '%1' not found").arg(fieldName));
    if (value.isNull())
        return false;
    Row r;
    if (col == m_rowIdKeyColumn) {
        qint64 id = 0;
        if (!asRowId(value, id) || !readByRowIdCached(id, r))
            return false;
    } else {
        Statement& st = stmt(sql().seekEqual(m_shape, m_columns[col]));
        st.bind(0, value);
        if (!fetchOne(st, r))
            return false;
    }
    moveTo(r, false, false, 0);
    return true;
}

QVariant Table::lookup(const QString& keyField, const QVariant& key, const QString& resultField)
{
    ensureOpen();
    const int kc = columnIndex(keyField);
    const int rc = columnIndex(resultField);
    if (kc < 0 || rc < 0)
        fail(QStringLiteral("Field '%1' not found").arg(kc < 0 ? keyField : resultField));
    if (key.isNull())
        return {};
    QVariant out;
    if (kc == m_rowIdKeyColumn) {
        // by row id: the row a locate of the same event read is not read again
        qint64 id = 0;
        Row r;
        if (!asRowId(key, id) || !readByRowIdCached(id, r))
            return {};
        out = r.value(rc);
    } else {
        Statement& st = stmt(sql().lookup(m_realName, m_columns[kc], m_columns[rc]));
        st.bind(0, key);
        out = readValue(st);
    }
    if (out.isNull())
        return {};
    for (Field* f : fields())
        if (f->column() == rc)
            return f->valueOf(out);
    return out;
}

void Table::emptyTable()
{
    const bool wasActive = active();
    if (wasActive)
        checkBrowseMode();
    std::shared_ptr<Database> dbp = m_db;
    QString real = m_realName;
    try {
        if (!dbp) {
            dbp = Database::open(m_databaseName);
            real = dbp->resolveTable(m_tableName);
        }
        Database::Transaction tx(*dbp);
        dbp->connection().exec(dbp->connection().sql().deleteAll(real));
        tx.commit();
    } catch (const DbError& e) {
        fail(e.message(), e);
    }
    if (wasActive) {
        m_row.clear();
        m_bof = m_eof = true;
        notify(Event::DataSetChanged);
    }
}

qint64 Table::recordCount()
{
    ensureOpen();
    return readValue(stmt(sql().count(m_realName))).toLongLong();
}

QVector<Row> Table::rowsAfter(const Row* from, int count)
{
    ensureOpen();
    QVector<Row> out;
    Row cur, r;
    if (!from) {
        if (count <= 0 || !seekFirst(r))
            return out;
        out.push_back(r);
        cur = r;
    } else
        cur = *from;
    seekNextN(cur, count - int(out.size()), out);
    return out;
}

QVector<Row> Table::rowsBefore(const Row* from, int count)
{
    ensureOpen();
    QVector<Row> out;
    Row cur, r;
    if (!from) {
        if (count <= 0 || !seekLast(r))
            return out;
        out.push_back(r);
        cur = r;
    } else
        cur = *from;
    seekPriorN(cur, count - int(out.size()), out);
    return out;
}

QVector<Row> Table::rowsAt(qint64 offset, int count)
{
    ensureOpen();
    QVector<Row> out;
    Statement& st = stmt(sql().seek(m_shape, SqlBuilder::Seek::Page));
    st.bind(0, qlonglong(count));
    st.bind(1, qlonglong(qMax<qint64>(0, offset)));
    fetchMany(st, out);
    return out;
}

qint64 Table::positionOf(const Row& row)
{
    ensureOpen();
    const QVariant key = keyOf(row);
    Statement& st = stmt(sql().countBefore(m_shape, m_keyColumn >= 0 && key.isNull()));
    if (m_keyColumn >= 0 && !key.isNull()) {
        st.bind(0, key);
        st.bind(1, row.last());
    } else
        st.bind(0, row.last());
    return readValue(st).toLongLong();
}

void Table::goToRow(const Row& row)
{
    const NotificationScope cascade;  // the row read below is what the cascade sees
    ensureOpen();
    checkBrowseMode();
    Row r;
    if (readByRowId(rowId(row), r))
        moveTo(r, false, false, 0);
}

Row Table::physicalRecord() const
{
    Row r = m_row;
    if (!r.isEmpty())
        r.removeLast();
    return r;
}

Row Table::emptyRecord() const { return Row(m_columns.size() + 1); }

void Table::insert()
{
    KeysetDataSet::insert();
    m_postInDoubt = false;
    m_reserved = 0;
}

bool Table::rowHolds(qint64 id, const QStringList& columns, const QVector<QVariant>& values)
{
    Statement& st = stmt(sql().rowHolds(m_realName, columns));
    st.bind(0, id);
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values[i]);
    return readValue(st).toLongLong() > 0;
}

void Table::beforeEdit()
{
    m_postInDoubt = false;
    // edit what is stored now, not what was read a while ago
    Row r;
    if (!readByRowId(rowId(m_row), r)) {
        refresh();
        // a conflict like any other with another copy's work: the caller may act on its kind
        fail(QStringLiteral("The record was deleted by another user"), DbError(QString(), DbError::Kind::Conflict));
    }
    if (r != m_row) {
        m_row = r;
        notify(Event::RecordChanged);
    }
}

void Table::doPost()
{
    if (m_readOnly)
        fail(QStringLiteral("Cannot modify a read-only dataset"));
    Connection& c = m_db->connection();
    Row& b = m_buffer;
    b.resize(m_columns.size() + 1);
    Row stored;
    try {
        if (state() == DataSetState::Insert) {
            QStringList cols;
            QVector<QVariant> vals;
            for (int i = 0; i < m_columns.size(); ++i) {
                if ((i == m_autoIncColumn || i == m_rowIdKeyColumn) && b[i].isNull())
                    continue;  // the table assigns the next free value
                cols << m_columns[i];
                vals << b[i];
            }
            // where the engine numbers a new row before it is written, the number goes with it
            const bool numbered = m_autoIncColumn >= 0 && m_autoIncColumn == m_rowIdKeyColumn && b[m_autoIncColumn].isNull();
            if (numbered && m_reserved == 0)
                m_reserved = c.reserveNumber(m_realName);
            if (numbered && m_reserved > 0) {
                cols.prepend(m_columns[m_autoIncColumn]);
                vals.prepend(QVariant(qlonglong(m_reserved)));
            }
            const auto insertRow = [&] {
                Statement& st = insertStmt(cols);
                for (int i = 0; i < vals.size(); ++i)
                    st.bind(i, vals[i]);
                readValue(st);
            };
            const bool codeLeftEmpty = m_rowIdKeyColumn >= 0 && m_rowIdKeyColumn != m_autoIncColumn && b[m_rowIdKeyColumn].isNull();
            qint64 id = 0;
            try {
                insertRow();
                id = c.lastInsertId();
            } catch (const DbError& e) {
                const bool ownNumber = numbered && m_reserved > 0;
                const bool givenKey = m_rowIdKeyColumn >= 0 && !b[m_rowIdKeyColumn].isNull();
                if (e.kind() == DbError::Kind::KeyViolation && (ownNumber || (givenKey && m_postInDoubt))) {
                    // repeated after a broken connection: the first write may have been saved
                    const qint64 key = ownNumber ? m_reserved : b[m_rowIdKeyColumn].toLongLong();
                    if (rowHolds(key, cols, vals))
                        id = key;
                    else if (!ownNumber)
                        throw;
                    else {
                        // the number went to a row that is not this one: a number of its own
                        m_reserved = c.reserveNumber(m_realName);
                        vals[0] = QVariant(qlonglong(m_reserved));
                        insertRow();
                        id = m_reserved;
                    }
                } else if (codeLeftEmpty && e.kind() == DbError::Kind::CheckViolation) {
                    // the code after the highest one does not fit the column: take the lowest free one
                    const qint64 code = readValue(stmt(sql().lowestFreeKey(m_realName, m_columns[m_rowIdKeyColumn]))).toLongLong();
                    cols.prepend(m_columns[m_rowIdKeyColumn]);
                    vals.prepend(QVariant(qlonglong(code)));
                    insertRow();
                    id = c.lastInsertId();
                } else
                    throw;
            }
            readByRowId(id, stored);
        } else {
            // the table gives a code only to a new row
            if (m_rowIdKeyColumn >= 0 && b[m_rowIdKeyColumn].isNull())
                throw DbError(QStringLiteral("Field '%1' must have a value").arg(m_columns[m_rowIdKeyColumn]));
            // Writes only if the row still holds what was read: another program copy's change
            // is never overwritten.
            Statement& st = stmt(sql().updateChecked(m_realName, m_columns));
            int p = 0;
            for (int i = 0; i < m_columns.size(); ++i)
                st.bind(p++, b[i]);
            st.bind(p++, m_row.last());
            for (int i = 0; i < m_columns.size(); ++i)
                st.bind(p++, m_row[i]);
            readValue(st);
            // repeated after a broken connection, the change may be there already: the row as
            // this copy would write it is saved, not changed by another
            const qint64 id = m_rowIdKeyColumn >= 0 && !b[m_rowIdKeyColumn].isNull() ? b[m_rowIdKeyColumn].toLongLong() : rowId(m_row);
            if (c.changes() == 0 && !(m_postInDoubt && rowHolds(id, m_columns, QVector<QVariant>(b.cbegin(), b.cbegin() + m_columns.size())))) {
                Row now;
                if (!readByRowId(rowId(m_row), now))
                    throw DbError(QStringLiteral("The record was deleted by another user meanwhile; your changes were not saved. Cancel to drop them"), DbError::Kind::Conflict);
                throw DbError(QStringLiteral("The record was changed by another user meanwhile; your changes were not saved. Cancel and edit it again"), DbError::Kind::Conflict);
            }
            readByRowId(id, stored);
        }
    } catch (const DbError& e) {
        using K = DbError::Kind;
        if (e.kind() == K::ConnectionLost || e.kind() == K::Unreachable)
            m_postInDoubt = true;
        fail(e.message(), e);
    }
    m_postInDoubt = false;
    m_reserved = 0;
    m_row = stored;
    m_bof = m_eof = false;
}

Row Table::currentAsStored(const QString& refused)
{
    ensureOpen();
    if (m_row.isEmpty())
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    Row now;
    try {
        if (!readByRowId(rowId(m_row), now))
            throw DbError(QStringLiteral("The record was deleted by another user meanwhile; %1").arg(refused), DbError::Kind::Conflict);
        if (now != m_row)
            throw DbError(QStringLiteral("The record was changed by another user meanwhile; %1. It is shown now as stored").arg(refused), DbError::Kind::Conflict);
    } catch (const DbError& e) {
        fail(e.message(), e);
    }
    return now;
}

void Table::doDelete()
{
    const Row gone = m_row;
    bool deleted = false;
    try {
        // only the row as this copy shows it: another copy's change is never deleted unseen
        Statement& st = stmt(sql().deleteChecked(m_realName, m_columns));
        st.bind(0, gone.last());
        for (int i = 0; i < m_columns.size(); ++i)
            st.bind(i + 1, gone[i]);
        readValue(st);
        deleted = m_db->connection().changes() == 1;
    } catch (const DbError& e) {
        fail(e.message(), e);
    }
    if (!deleted) {
        Row now;
        const bool stillThere = readByRowId(rowId(gone), now);
        refresh();  // the stored state, or where the record was
        fail(stillThere ? QStringLiteral("The record was changed by another user meanwhile; it was not deleted. It is shown now as stored")
                        : QStringLiteral("The record was deleted by another user meanwhile"),
             DbError(QString(), DbError::Kind::Conflict));
    }
    Row r;
    if (seekNext(gone, r)) {
        m_row = r;
        m_bof = m_eof = false;
    } else if (seekPrior(gone, r)) {
        m_row = r;
        m_bof = false;
        m_eof = true;
    } else {
        m_row.clear();
        m_bof = m_eof = true;
    }
}

} // namespace db
