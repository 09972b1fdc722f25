#include "pg_backend.h"

#include "dberror.h"
#include "journal.h"
#include "pg_builder.h"
#include "pg_copy.h"
#include "pg_errors.h"
#include "pg_link.h"
#include "pg_statement.h"
#include "pg_translate.h"

#include <QHash>
#include <QVarLengthArray>
#include <array>
#include <unistd.h>
#include <vector>
#include <cstring>

namespace db {
namespace pg {
namespace {

class PgConnection final : public Connection {
public:
    explicit PgConnection(PGconn* c)
    {
        m_link->conn = c;
    }
    ~PgConnection() override
    {
        PQfinish(m_link->conn);
        m_link->conn = nullptr;
    }
    const SqlBuilder& sql() const override { return builder(); }
    Link& link() { return *m_link; }

    std::unique_ptr<Statement> prepare(const QString& sql) override { return makeStatement(m_link, translate(sql), false); }
    std::unique_ptr<Statement> prepareInsert(const QString& table, const QStringList& columns) override
    {
        // The new row's id comes back with the insert itself: a sequence's last value could be
        // one a trigger moved.
        Translated t = translate(sql().insert(table, columns));
        if (!hasRowId(table))
            return makeStatement(m_link, std::move(t), false);
        t.sql += " RETURNING rowid";
        return makeStatement(m_link, std::move(t), true);
    }
    void exec(const QString& sql) override
    {
        const Translated t = translate(sql);
        m_link->ensureConnected();
        const bool beginsRead = PQtransactionStatus(m_link->conn) == PQTRANS_IDLE;
        ++m_link->statements;
        Result r(PQexec(m_link->conn, t.sql.constData()));
        const Spelling spelling(t.spelledNames);
        m_link->finished(r.r);
        if (beginsRead)
            m_link->readBegun = nextReadEpoch();
    }
    qint64 lastInsertId() override { return m_link->lastInsertId; }
    qint64 changes() override { return m_link->changes; }
    ChangeStamp changeStamp(quint64 freshSince) override { return changeStamp(freshSince, {}); }
    ChangeStamp changeStamp(quint64 freshSince, const QStringList& tables) override
    {
        // Another connection's notification reaches us before our next answer: an empty
        // statement brings in every commit made before it.
        if (m_link->readBegun <= freshSince) {
            m_link->ensureConnected();
            ++m_link->statements;
            Result r(PQexec(m_link->conn, ""));
            m_link->finished(r.r);
            m_link->readBegun = nextReadEpoch();
        } else
            m_link->takeNotifications();
        return {m_link->own, m_link->othersIn(tables), m_rollbacks};
    }
    int changeSocket() override
    {
        return m_link->conn && PQstatus(m_link->conn) == CONNECTION_OK && m_link->reconnects ? PQsocket(m_link->conn) : -1;
    }
    ReconnectStep reconnectStep(bool socketReady) override
    {
        const Link::Step s = m_link->reconnectStep(socketReady);
        return {ReconnectStep::State(s.state), s.socket};
    }
    QStringList takeChanges() override
    {
        if (m_link->conn && PQstatus(m_link->conn) == CONNECTION_OK)
            m_link->takeNotifications();
        QStringList out;
        for (auto it = m_link->unseen.cbegin(); it != m_link->unseen.cend(); ++it)
            out << QString::fromUtf8(it.key());
        m_link->unseen.clear();
        return out;
    }
    qint64 statementsRun() const override { return m_link->statements; }
    void begin(bool) override { exec(QStringLiteral("BEGIN")); }
    bool beginSnapshot() override
    {
        // This connection reads for one view only: it needs no word of other commits, and a
        // listener inside a long transaction would hold up the server's notification queue.
        exec(QStringLiteral("UNLISTEN *; BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
        m_link->reconnects = false;
        // the view is fixed by the first statement: take it now, not at the first page
        auto start = prepare(QStringLiteral("SELECT 1"));
        readValue(*start);
        return true;
    }
    void commit() override
    {
        ++m_link->statements;
        Result r(PQexec(m_link->conn, "COMMIT"));
        const bool rolledBack = PQresultStatus(r.r) == PGRES_COMMAND_OK && std::strcmp(PQcmdStatus(r.r), "ROLLBACK") == 0;
        m_link->finished(r.r);
        if (rolledBack) {
            // a failed statement spoilt the transaction: nothing of it was saved
            ++m_rollbacks;
            throw DbError(QStringLiteral("The changes were not saved: an earlier step of the same operation failed"));
        }
    }
    void rollback() override
    {
        // (a connection being made in the background has no transaction to end)
        if (!m_link->resetting && PQtransactionStatus(m_link->conn) != PQTRANS_IDLE) {
            ++m_link->statements;
            PQclear(PQexec(m_link->conn, "ROLLBACK"));
            m_link->noteTransaction();
            m_link->takeNotifications();
            ++m_rollbacks;
        }
    }
    void setJournalEvent(qint64 entry) override
    {
        // for this transaction only: the journal's trigger reads it
        auto st = prepare(QStringLiteral("SELECT set_config('journal.event', ?, true)"));
        st->bind(0, entry > 0 ? QByteArray::number(entry) : QByteArray());
        readValue(*st);
    }
    bool inTransaction() override
    {
        const PGTransactionStatusType s = PQtransactionStatus(m_link->conn);
        return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
    }

    QStringList tables() override
    {
        QStringList out;
        auto st = prepare(QStringLiteral("SELECT c.relname, obj_description(c.oid, 'pg_class') FROM pg_class c "
                                         "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p') ORDER BY c.relname"));
        while (st->step())
            out << spelled(st->column(0), st->column(1));
        return out;
    }
    QVector<ColumnInfo> columns(const QString& table) override { return tableInfo(table).columns; }
    TableInfo tableInfo(const QString& table) override
    {
        // one question of the catalogue, the table looked up once: every open asks it
        TableInfo out;
        auto st = prepare(QStringLiteral(
            "SELECT a.attname, format_type(a.atttypid, a.atttypmod), k.indrelid IS NOT NULL, d.description, "
            "coalesce(pg_get_expr(f.adbin, f.adrelid) LIKE 'nextval(%', false) "
            "FROM pg_attribute a "
            "LEFT JOIN pg_index k ON k.indrelid = a.attrelid AND k.indisprimary AND a.attnum = ANY (k.indkey) "
            "LEFT JOIN pg_description d ON d.objoid = a.attrelid AND d.classoid = 'pg_class'::regclass AND d.objsubid = a.attnum "
            "LEFT JOIN pg_attrdef f ON f.adrelid = a.attrelid AND f.adnum = a.attnum "
            "WHERE a.attrelid = (SELECT to_regclass(?)) AND a.attnum > 0 AND NOT a.attisdropped AND a.attname <> 'rowid' "
            "ORDER BY a.attnum"));
        st->bind(0, quote(table.toLower()).toUtf8());
        while (st->step()) {
            out.columns.push_back({spelled(st->column(0), st->column(3)), QString::fromUtf8(st->column(1).toByteArray()), st->column(2).toLongLong() != 0});
            out.autoIncrement = out.autoIncrement || st->column(4).toLongLong() != 0;
        }
        return out;
    }
    QVector<IndexInfo> indexes(const QString& table) override
    {
        QHash<QString, QString> names;
        for (const ColumnInfo& ci : columns(table))
            names.insert(ci.name.toLower(), ci.name);
        QVector<IndexInfo> out;
        // indexes made by CREATE INDEX, not those behind a key; each ends in the row id, which
        // orders equal keys as the other engine's indexes do
        auto st = prepare(QStringLiteral(
            "SELECT ic.relname, obj_description(ic.oid, 'pg_class'), x.indisunique, "
            "(SELECT string_agg(a.attname, ',' ORDER BY k.n) FROM unnest(x.indkey) WITH ORDINALITY AS k(att, n) "
            " JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = k.att) "
            "FROM pg_index x JOIN pg_class ic ON ic.oid = x.indexrelid "
            "WHERE x.indrelid = to_regclass(?) AND NOT x.indisprimary "
            "AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = x.indexrelid) ORDER BY ic.relname"));
        st->bind(0, quote(table.toLower()).toUtf8());
        while (st->step()) {
            QStringList cols = QString::fromUtf8(st->column(3).toByteArray()).split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (!cols.isEmpty() && cols.last() == QLatin1String("rowid"))
                cols.removeLast();
            if (cols.isEmpty())
                continue;
            for (QString& c : cols)
                c = names.value(c, c);
            out.push_back({spelled(st->column(0), st->column(1)), cols, st->column(2).toLongLong() != 0});
        }
        return out;
    }
    QStringList triggers(const QString& table) override
    {
        QStringList out;
        auto st = prepare(QStringLiteral("SELECT tgname FROM pg_trigger WHERE tgrelid = to_regclass(?) AND NOT tgisinternal ORDER BY tgname"));
        st->bind(0, quote(table.toLower()).toUtf8());
        while (st->step())
            out << QString::fromUtf8(st->column(0).toByteArray());
        return out;
    }
    QStringList integrityProblems() override
    {
        // the server keeps its own pages; what can be read here is whether every table reads
        QStringList out;
        for (const QString& t : tables()) {
            try {
                auto st = prepare(QStringLiteral("SELECT count(*) FROM %1").arg(quote(t)));
                readValue(*st);
            } catch (const DbError& e) {
                out << QStringLiteral("%1: %2").arg(t, e.message());
            }
        }
        return out;
    }
    bool autoIncrement(const QString& table) override { return tableInfo(table).autoIncrement; }

    void beginConsistentRead() override { exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")); }
    std::unique_ptr<RowCursor> readRows(const QString& select) override;
    void readText(const QString& select, const std::function<void(const TextRow& row)>& each) override
    {
        const Translated t = translate(select);
        copyOut(*m_link, t, each);
    }
    void bulkLoad(const QString& table, const QStringList& columns, const std::function<bool(Row& row)>& next) override
    {
        QStringList q;
        for (const QString& col : columns)
            q << quote(col);
        const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(quote(table), q.join(',')).toUtf8();
        Row r;
        copyIn(*m_link, sql, [&](QByteArray& line) {
            if (!next(r))
                return false;
            for (int i = 0; i < columns.size(); ++i) {
                if (i)
                    line += '\t';
                copyField(line, r.value(i));
            }
            return true;
        });
    }
    qint64 numberedUpTo(const QString& table) override
    {
        auto st = prepare(QStringLiteral("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM %1").arg(quote(sequenceName(table))));
        return readValue(*st).toLongLong();
    }
    qint64 reserveNumber(const QString& table) override
    {
        auto st = prepare(QStringLiteral("SELECT nextval(%1::regclass)").arg(sql().literal(quote(sequenceName(table)))));
        return readValue(*st).toLongLong();
    }
    void numberFrom(const QString& table, qint64 upTo) override
    {
        if (upTo <= 0 || numberedUpTo(table) >= upTo)
            return;
        auto st = prepare(QStringLiteral("SELECT setval(%1::regclass, ?)").arg(sql().literal(quote(sequenceName(table)))));
        st->bind(0, upTo);
        readValue(*st);
    }

    std::unique_ptr<BlobWriter> writeBlob(const QString& table, const QString& column, qint64 rowId, qint64 size) override;
    std::unique_ptr<BlobReader> readBlob(const QString& table, const QString& column, qint64 rowId) override;
    void insertWithBlob(const QString& table, const QStringList& columns, const QVariantList& values, const QString& blobColumn, const char* data,
                        qint64 size) override;

    // Runs a statement whose parameters (text, except those marked binary) and answer are given
    // as they are, without making values of them: bytes go over unescaped.
    Result run(const QByteArray& sql, const QVector<QByteArray>& params, const QVector<bool>& binary, bool binaryAnswer)
    {
        m_link->ensureConnected();
        const int n = int(params.size());
        QVarLengthArray<const char*, 4> values(n);
        QVarLengthArray<int, 4> lengths(n), formats(n);
        for (int i = 0; i < n; ++i) {
            values[i] = params[i].constData();
            lengths[i] = int(params[i].size());
            formats[i] = binary.value(i) ? 1 : 0;
        }
        const bool beginsRead = PQtransactionStatus(m_link->conn) == PQTRANS_IDLE;
        Result r(PQexecParams(m_link->conn, sql.constData(), n, nullptr, values.data(), lengths.data(), formats.data(), binaryAnswer ? 1 : 0));
        m_link->finished(r.r);
        if (beginsRead)
            m_link->readBegun = nextReadEpoch();
        return Result(std::exchange(r.r, nullptr));
    }

private:
    // a name as created: its comment holds the spelling when it differs only in case
    static QString spelled(const QVariant& name, const QVariant& comment)
    {
        const QString n = QString::fromUtf8(name.toByteArray());
        const QString c = QString::fromUtf8(comment.toByteArray());
        return !c.isEmpty() && c.compare(n, Qt::CaseInsensitive) == 0 ? c : n;
    }
    bool hasRowId(const QString& table)
    {
        const QString key = table.toLower();
        if (auto it = m_hasRowId.constFind(key); it != m_hasRowId.cend())
            return *it;
        // asked of a broken connection, the answer would be no, and kept
        m_link->ensureConnected();
        ++m_link->statements;
        Result r(PQexecParams(m_link->conn,
                              "SELECT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass($1) AND attname = 'rowid' AND NOT attisdropped)",
                              1, nullptr, std::array<const char*, 1>{quote(key).toUtf8().constData()}.data(), nullptr, nullptr, 0));
        const bool has = PQresultStatus(r.r) == PGRES_TUPLES_OK && PQntuples(r.r) == 1 && PQgetvalue(r.r, 0, 0)[0] == 't';
        if (!inTransaction())
            m_hasRowId.insert(key, has);
        return has;
    }

    std::shared_ptr<Link> m_link = std::make_shared<Link>();
    qint64 m_rollbacks = 0;
    QHash<QString, bool> m_hasRowId;
};

// Reads a query's rows through a cursor of the caller's transaction, a stretch at a time.
class CursorRows final : public RowCursor {
public:
    CursorRows(PgConnection& c, const QString& select) : m_c(c)
    {
        m_c.exec(QStringLiteral("DECLARE engine_rows NO SCROLL CURSOR FOR ") + select);
        m_fetch = m_c.prepare(QStringLiteral("FETCH 5000 FROM engine_rows"));
    }
    ~CursorRows() override
    {
        m_fetch.reset();
        try {
            m_c.exec(QStringLiteral("CLOSE engine_rows"));
        } catch (const DbError&) {
        }
    }
    bool next(Row& r) override
    {
        while (m_pos >= m_rows.size()) {
            if (m_done)
                return false;
            m_rows.clear();
            m_pos = 0;
            if (readRows(*m_fetch, m_rows) == 0)
                m_done = true;
        }
        r = std::move(m_rows[m_pos++]);
        return true;
    }

private:
    PgConnection& m_c;
    std::unique_ptr<Statement> m_fetch;
    QVector<Row> m_rows;
    qsizetype m_pos = 0;
    bool m_done = false;
};

std::unique_ptr<RowCursor> PgConnection::readRows(const QString& select) { return std::make_unique<CursorRows>(*this, select); }

// A bytea value written by appending each piece to what the row holds, and read by slices of
// it: the column is stored out of line uncompressed (the builder says so), so that the server
// reads a slice without unpacking the whole value. The first piece replaces the empty value
// instead: a value written in one piece (a part of a file) is then stored once, where an
// append would have the server read the old value and build the new one, half as slow again.
class PgBlobWriter final : public BlobWriter {
public:
    PgBlobWriter(PgConnection& c, QByteArray first, QByteArray append, qint64 rowId, qint64 size)
        : m_c(c), m_first(std::move(first)), m_append(std::move(append)), m_rowId(QByteArray::number(rowId)), m_size(size)
    {
    }
    void write(const char* data, qint64 n) override
    {
        if (n < 0 || m_pos + n > m_size)
            throw DbError(QStringLiteral("More bytes were written than the value was made for"));
        if (n == 0)
            return;
        m_c.run(m_pos == 0 ? m_first : m_append, {QByteArray::fromRawData(data, n), m_rowId}, {true, false}, false);
        m_pos += n;
    }

private:
    PgConnection& m_c;
    QByteArray m_first, m_append, m_rowId;
    qint64 m_size, m_pos = 0;
};

class PgBlobReader final : public BlobReader {
public:
    PgBlobReader(PgConnection& c, QByteArray slice, qint64 rowId, qint64 size) : m_c(c), m_slice(std::move(slice)), m_rowId(QByteArray::number(rowId)), m_size(size) {}
    qint64 size() const override { return m_size; }
    qint64 read(qint64 offset, char* out, qint64 n) override
    {
        if (offset < 0 || offset >= m_size || n <= 0)
            return 0;
        n = qMin(n, m_size - offset);
        const Result r = m_c.run(m_slice, {m_rowId, QByteArray::number(offset + 1), QByteArray::number(n)}, {}, true);
        if (PQntuples(r.r) != 1 || PQgetisnull(r.r, 0, 0))
            throw DbError(QStringLiteral("The value was removed while it was read"));
        const qint64 got = qMin<qint64>(PQgetlength(r.r, 0, 0), n);
        std::memcpy(out, PQgetvalue(r.r, 0, 0), size_t(got));
        return got;
    }

private:
    PgConnection& m_c;
    QByteArray m_slice, m_rowId;
    qint64 m_size;
};

std::unique_ptr<BlobWriter> PgConnection::writeBlob(const QString& table, const QString& column, qint64 rowId, qint64 size)
{
    // a bytea value holds at most 1 GB
    if (size < 0 || size > (1LL << 30) - 1)
        throw DbError(QStringLiteral("A value of %1 bytes is too big for one field").arg(size));
    const QString t = quote(table), col = quote(column);
    run(QStringLiteral("UPDATE %1 SET %2 = ''::bytea WHERE rowid = $1").arg(t, col).toUtf8(), {QByteArray::number(rowId)}, {}, false);
    if (m_link->changes != 1)
        throw DbError(QStringLiteral("Table '%1' has no row %2").arg(table).arg(rowId));
    return std::make_unique<PgBlobWriter>(*this, QStringLiteral("UPDATE %1 SET %2 = $1::bytea WHERE rowid = $2").arg(t, col).toUtf8(),
                                          QStringLiteral("UPDATE %1 SET %2 = %2 || $1::bytea WHERE rowid = $2").arg(t, col).toUtf8(), rowId, size);
}

// One insert whose blob is a parameter sent as bytes: the row is stored once, where an insert
// followed by the value's update has the server write it twice, half as slow again.
void PgConnection::insertWithBlob(const QString& table, const QStringList& columns, const QVariantList& values, const QString& blobColumn, const char* data,
                                  qint64 size)
{
    if (size < 0 || size > (1LL << 30) - 1)
        throw DbError(QStringLiteral("A value of %1 bytes is too big for one field").arg(size));
    if (values.size() != columns.size())
        throw DbError(QStringLiteral("%1 values given for %2 columns").arg(values.size()).arg(columns.size()));
    // a table without row ids is told by the server (asking first would cost a round trip:
    // the answer is not kept inside a transaction)
    Translated t = translate(sql().insert(table, columns + QStringList{blobColumn}));
    t.sql += " RETURNING rowid";
    const int n = int(values.size()) + 1;
    QVector<QByteArray> text(n);
    QVarLengthArray<const char*, 8> params(n);
    QVarLengthArray<int, 8> lengths(n), formats(n);
    for (int i = 0; i + 1 < n; ++i) {
        params[i] = textParameter(values[i], &text[i]) ? text[i].constData() : nullptr;
        lengths[i] = 0;
        formats[i] = 0;
    }
    params[n - 1] = data ? data : "";
    lengths[n - 1] = int(size);
    formats[n - 1] = 1;
    m_link->ensureConnected();
    const bool beginsRead = PQtransactionStatus(m_link->conn) == PQTRANS_IDLE;
    ++m_link->statements;
    Result r(PQexecParams(m_link->conn, t.sql.constData(), n, nullptr, params.data(), lengths.data(), formats.data(), 0));
    const Spelling spelling(t.spelledNames);
    m_link->finished(r.r);
    if (beginsRead)
        m_link->readBegun = nextReadEpoch();
    if (PQntuples(r.r) != 1 || PQgetisnull(r.r, 0, 0))
        throw DbError(QStringLiteral("Table '%1': the new row's id did not come back").arg(table));
    m_link->lastInsertId = std::strtoll(PQgetvalue(r.r, 0, 0), nullptr, 10);
}

std::unique_ptr<BlobReader> PgConnection::readBlob(const QString& table, const QString& column, qint64 rowId)
{
    const QString t = quote(table), col = quote(column);
    const Result r = run(QStringLiteral("SELECT octet_length(%2) FROM %1 WHERE rowid = $1").arg(t, col).toUtf8(), {QByteArray::number(rowId)}, {}, false);
    if (PQntuples(r.r) != 1)
        throw DbError(QStringLiteral("Table '%1' has no row %2").arg(table).arg(rowId));
    if (PQgetisnull(r.r, 0, 0))
        throw DbError(QStringLiteral("Table '%1', row %2: the field '%3' holds no value").arg(table).arg(rowId).arg(column));
    return std::make_unique<PgBlobReader>(*this, QStringLiteral("SELECT substring(%2 FROM $2::integer FOR $3::integer) FROM %1 WHERE rowid = $1").arg(t, col).toUtf8(), rowId,
                                          std::strtoll(PQgetvalue(r.r, 0, 0), nullptr, 10));
}

} // namespace
} // namespace pg

using pg::PgConnection;
using pg::Result;

void checkConnectionString(const QString& conninfo)
{
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.toUtf8().constData(), &err);
    if (!opts) {
        const QString why = QString::fromUtf8(err ? err : "").trimmed();
        PQfreemem(err);
        throw DbError(QStringLiteral("The connection string is not valid: %1").arg(why));
    }
    bool password = false;
    for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
            password = true;
    PQconninfoFree(opts);
    if (password)
        throw DbError(QStringLiteral("A connection string may not carry a password: keep it in the password file (~/.pgpass) "
                                     "or in the environment (PGPASSWORD) instead"));
}

QString serviceConnectionString(const QString& service)
{
    QString v = service;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QStringLiteral("service='%1'").arg(v);
}

namespace {
// A server that stops answering (a cable pulled, a machine gone) is noticed within seconds,
// not after the system's two hours: TCP keepalives and a bound on connecting, unless the
// connection string or service sets its own. Unix sockets ignore them.
const char* const kPatience[][2] = {
    {"connect_timeout", "5"},
    {"keepalives", "1"},
    {"keepalives_idle", "5"},
    {"keepalives_interval", "2"},
    {"keepalives_count", "3"},
    {"tcp_user_timeout", "10000"},
};

PGconn* connectPatiently(const QString& conninfo)
{
    const QByteArray given = conninfo.toUtf8();
    QList<QByteArray> set;
    if (PQconninfoOption* opts = PQconninfoParse(given.constData(), nullptr)) {
        for (PQconninfoOption* o = opts; o->keyword; ++o)
            if (o->val && *o->val)
                set << QByteArray(o->keyword);
        PQconninfoFree(opts);
    }
    std::vector<const char*> keys, values;
    for (const auto& kv : kPatience)
        if (!set.contains(QByteArray(kv[0]))) {
            keys.push_back(kv[0]);
            values.push_back(kv[1]);
        }
    // the string itself last, expanded: what it says wins over the defaults above
    keys.push_back("dbname");
    values.push_back(given.constData());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return PQconnectdbParams(keys.data(), values.data(), 1);
}
} // namespace

namespace {
std::unique_ptr<PgConnection> openServer(const QString& conninfo, bool forWrites);
}

std::unique_ptr<Connection> openPostgres(const QString& conninfo) { return openServer(conninfo, true); }
std::unique_ptr<Connection> openPostgresReader(const QString& conninfo) { return openServer(conninfo, false); }

std::unique_ptr<Connection> openPostgresReplica(const QString& conninfo, Connection& primary)
{
    auto at = primary.prepare(QStringLiteral("SELECT pg_current_wal_lsn()::text"));
    const QByteArray lsn = readValue(*at).toByteArray();
    at.reset();
    auto c = openServer(conninfo, false);
    // a standby in recovery, at or past that position within two seconds
    auto st = c->prepare(QStringLiteral("SELECT pg_is_in_recovery() AND coalesce(pg_last_wal_replay_lsn() >= ?::pg_lsn, false)"));
    for (int i = 0; i < 40; ++i) {
        st->bind(0, lsn);
        if (readValue(*st).toLongLong() != 0)
            return c;
        ::usleep(50000);
    }
    throw DbError(QStringLiteral("The reports' standby has not caught up with the server"));
}

namespace {
std::unique_ptr<PgConnection> openServer(const QString& conninfo, bool forWrites)
{
    checkConnectionString(conninfo);
    PGconn* c = connectPatiently(conninfo);
    if (!c)
        throw DbError(QStringLiteral("The database server cannot be reached: out of memory"));
    if (PQstatus(c) != CONNECTION_OK) {
        const QString why = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        PQfinish(c);
        // the action may be repeated once a server answers (a standby being promoted)
        throw DbError(QStringLiteral("The database server cannot be reached: %1").arg(why), DbError::Kind::Unreachable);
    }
    // The server's notices (a session ended by an administrator, a stopping server) are no
    // one's to read on a terminal: what concerns an action comes back as its error.
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    auto conn = std::make_unique<PgConnection>(c);
    // Dates as the other engine stores them; a row another clerk holds is waited for a moment,
    // as the other engine waits for a locked file, then reported.
    // The journal of changes names the server's role and what the client says of itself.
    const QString settings = QStringLiteral("SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'; SET lock_timeout = '3s'; "
                                            "SET client_min_messages = warning; SET application_name = %1")
                                 .arg(conn->sql().literal(QLatin1Char(journal::kSaidMark) + journal::clientIdentity()));
    conn->exec(settings);
    if (!forWrites) {
        // a standby's reader reads one view and needs no word of commits (nor can it listen)
        conn->link().setup = settings.toUtf8();
        return conn;
    }
    const QString listen = QStringLiteral("LISTEN %1").arg(QLatin1String(pg::kChangeChannel));
    try {
        conn->exec(listen);
    } catch (const DbError& e) {
        if (e.kind() == DbError::Kind::ConnectionLost || e.kind() == DbError::Kind::Unreachable)
            throw;
        if (e.kind() == DbError::Kind::ReadOnly)  // a standby
            throw DbError(QStringLiteral("The database is read-only: changes could not be saved"), e);
        // A pooler sharing server connections by transaction cannot keep a LISTEN: the copy
        // would silently miss the others' changes. Said at start, not found out later.
        throw DbError(QStringLiteral("Сервер базы данных не принимает извещения об изменениях (%1). Если соединения идут через "
                                     "пул (PgBouncer), он должен работать в режиме сеансов (pool_mode = session): в режиме "
                                     "транзакций программа не узнала бы об изменениях, сделанных другими.")
                          .arg(e.message()));
    }
    conn->link().setup = (settings + QStringLiteral("; ") + listen).toUtf8();
    // a database that takes no writes is refused now, not at the first card saved
    auto ro = conn->prepare(QStringLiteral("SELECT current_setting('transaction_read_only') = 'on'"));
    if (ro->step() && ro->column(0).toLongLong() != 0)
        throw DbError(QStringLiteral("The database is read-only: changes could not be saved"));
    ro.reset();
    return conn;
}
} // namespace

} // namespace db
