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
#include <array>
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
        Result r(PQexec(m_link->conn, t.sql.constData()));
        const Spelling spelling(t.spelledNames);
        m_link->finished(r.r);
        if (beginsRead)
            m_link->readBegun = nextReadEpoch();
    }
    qint64 lastInsertId() override { return m_link->lastInsertId; }
    qint64 changes() override { return m_link->changes; }
    ChangeStamp changeStamp(quint64 freshSince) override
    {
        // Another connection's notification reaches us before our next answer: an empty
        // statement brings in every commit made before it.
        if (m_link->readBegun <= freshSince) {
            m_link->ensureConnected();
            Result r(PQexec(m_link->conn, ""));
            m_link->finished(r.r);
            m_link->readBegun = nextReadEpoch();
        } else
            m_link->takeNotifications();
        return {m_link->own, m_link->others, m_rollbacks};
    }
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
        if (PQtransactionStatus(m_link->conn) != PQTRANS_IDLE) {
            PQclear(PQexec(m_link->conn, "ROLLBACK"));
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
    void numberFrom(const QString& table, qint64 upTo) override
    {
        if (upTo <= 0 || numberedUpTo(table) >= upTo)
            return;
        auto st = prepare(QStringLiteral("SELECT setval(%1::regclass, ?)").arg(sql().literal(quote(sequenceName(table)))));
        st->bind(0, upTo);
        readValue(*st);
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

std::unique_ptr<Connection> openPostgres(const QString& conninfo)
{
    checkConnectionString(conninfo);
    PGconn* c = PQconnectdb(conninfo.toUtf8().constData());
    if (!c)
        throw DbError(QStringLiteral("The database server cannot be reached: out of memory"));
    if (PQstatus(c) != CONNECTION_OK) {
        const QString why = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        PQfinish(c);
        throw DbError(QStringLiteral("The database server cannot be reached: %1").arg(why));
    }
    auto conn = std::make_unique<PgConnection>(c);
    // Dates as the other engine stores them; a row another clerk holds is waited for a moment,
    // as the other engine waits for a locked file, then reported.
    // The journal of changes names the server's role and what the client says of itself.
    const QString setup = QStringLiteral("SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'; SET lock_timeout = '3s'; "
                                         "SET client_min_messages = warning; SET application_name = %2; LISTEN %1")
                              .arg(QLatin1String(pg::kChangeChannel),
                                   conn->sql().literal(QLatin1Char(journal::kSaidMark) + journal::clientIdentity()));
    conn->exec(setup);
    conn->link().setup = setup.toUtf8();
    // a database that takes no writes is refused now, not at the first card saved
    auto ro = conn->prepare(QStringLiteral("SELECT current_setting('transaction_read_only') = 'on'"));
    if (ro->step() && ro->column(0).toLongLong() != 0)
        throw DbError(QStringLiteral("The database is read-only: changes could not be saved"));
    ro.reset();
    return conn;
}



} // namespace db
