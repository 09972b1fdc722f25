#include "pg_backend.h"

#include "dberror.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QVarLengthArray>
#include <QVector>
#include <array>
#include <cstdlib>
#include <cstring>
#include "pq.h"

namespace db {
namespace {

// type oids of pg_type that the engine reads
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kFloat4 = 700, kFloat8 = 701, kBpChar = 1042,
              kVarChar = 1043, kDate = 1082, kNumeric = 1700;

const char* const kChannel = "table_changes";

// The SQL the engine writes (SQLite's forms: `?` and `:name` parameters, `IS ?`, case-blind
// names, empty keys first) made into this engine's: `$n` parameters, IS NOT DISTINCT FROM,
// names folded to lower case as unquoted names are, and NULLS FIRST / LAST in each ordering.
struct Translated {
    QByteArray sql;
    QStringList paramNames;                   // per parameter; empty for positional ones
    QHash<QString, QString> spelledNames;     // lower case -> as written, for result names
};

bool identStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool identChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

Translated translate(const QString& in)
{
    Translated t;
    QString out;
    out.reserve(in.size() + 32);
    QString lastWord, wordBefore;
    // ORDER BY lists: where each one is open (parenthesis depth) and what its current item says
    struct Order {
        int depth;
        bool desc = false, nulls = false, any = false;
        int words = 0;
        bool rowId = false;  // the item is the row id alone, which is never empty
    };
    QVector<Order> orders;
    int depth = 0;
    bool pendingOrder = false;  // "ORDER" seen, waiting for "BY"
    const auto endItem = [&] {
        Order& o = orders.last();
        if (o.any && !o.nulls && !(o.rowId && o.words == 1)) {
            int at = int(out.size());
            while (at > 0 && out[at - 1].isSpace())
                --at;
            out.insert(at, o.desc ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST"));
        }
        o.desc = o.nulls = o.any = o.rowId = false;
        o.words = 0;
    };
    const auto closeOrder = [&] {
        endItem();
        orders.removeLast();
    };
    const int n = int(in.size());
    for (int i = 0; i < n;) {
        const QChar c = in[i];
        if (c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < n) {
                if (in[j] == QLatin1Char('\'')) {
                    if (j + 1 < n && in[j + 1] == QLatin1Char('\'')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += QStringView(in).mid(i, qMin(j + 1, n) - i);
            if (!orders.isEmpty())
                { orders.last().any = true; ++orders.last().words; }
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('"')) {
            int j = in.indexOf(QLatin1Char('"'), i + 1);
            while (j >= 0 && j + 1 < n && in[j + 1] == QLatin1Char('"'))
                j = in.indexOf(QLatin1Char('"'), j + 2);
            if (j < 0)
                j = n - 1;
            const QString name = in.mid(i + 1, j - i - 1);
            t.spelledNames.insert(name.toLower(), name);
            // a collation's name is its own ("C"), not a name of ours
            out += QLatin1Char('"') + (lastWord == QLatin1String("COLLATE") ? name : name.toLower()) + QLatin1Char('"');
            wordBefore = lastWord;
            lastWord = name.toUpper();
            if (!orders.isEmpty())
                { orders.last().any = true; ++orders.last().words; }
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && in[i + 1] == QLatin1Char('-')) {
            int j = in.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = n;
            out += QStringView(in).mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char('$') && (i == 0 || !identChar(in[i - 1]))) {
            // a dollar-quoted body ($$ ... $$ or $tag$ ... $tag$) stays as written
            int j = i + 1;
            while (j < n && (in[j].isLetterOrNumber() || in[j] == QLatin1Char('_')))
                ++j;
            if (j < n && in[j] == QLatin1Char('$') && !(j > i + 1 && in[i + 1].isDigit())) {
                // a function body: its names are folded as well
                const QString tag = in.mid(i, j - i + 1);
                int end = in.indexOf(tag, j + 1);
                if (end < 0)
                    end = n;
                const Translated body = translate(in.mid(j + 1, end - j - 1));
                out += tag + QString::fromUtf8(body.sql) + tag;
                i = qMin(n, end + int(tag.size()));
                continue;
            }
        }
        if (c == QLatin1Char('?') || (c == QLatin1Char(':') && i + 1 < n && identStart(in[i + 1]) && (i == 0 || (!identChar(in[i - 1]) && in[i - 1] != QLatin1Char(':'))))) {
            QString name;
            int j = i + 1;
            if (c == QLatin1Char(':')) {
                while (j < n && (in[j].isLetterOrNumber() || in[j] == QLatin1Char('_')))
                    ++j;
                name = in.mid(i + 1, j - i - 1);
            }
            int number = -1;
            if (!name.isEmpty())
                for (int k = 0; k < t.paramNames.size(); ++k)
                    if (t.paramNames[k].compare(name, Qt::CaseInsensitive) == 0)
                        number = k;
            if (number < 0) {
                t.paramNames << name;
                number = int(t.paramNames.size()) - 1;
            }
            if (lastWord == QLatin1String("IS") && wordBefore != QLatin1String("NOT"))
                out += QStringLiteral("NOT DISTINCT FROM ");
            out += QLatin1Char('$') + QString::number(number + 1);
            wordBefore = lastWord;
            lastWord = QStringLiteral("?");
            if (!orders.isEmpty())
                { orders.last().any = true; ++orders.last().words; }
            i = j;
            continue;
        }
        if (c == QLatin1Char(':') && i + 1 < n && in[i + 1] == QLatin1Char(':')) {
            out += QStringLiteral("::");
            i += 2;
            continue;
        }
        if (identStart(c)) {
            int j = i + 1;
            while (j < n && identChar(in[j]))
                ++j;
            const QString word = in.mid(i, j - i);
            const QString up = word.toUpper();
            if (!orders.isEmpty() && orders.last().depth == depth
                && (up == QLatin1String("LIMIT") || up == QLatin1String("OFFSET") || up == QLatin1String("FOR") || up == QLatin1String("UNION")))
                closeOrder();
            t.spelledNames.insert(word.toLower(), word);
            out += word;
            if (pendingOrder && up == QLatin1String("BY")) {
                orders.push_back({depth});
            } else if (!orders.isEmpty() && orders.last().depth == depth) {
                Order& o = orders.last();
                if (up == QLatin1String("DESC"))
                    o.desc = true;
                else if (up == QLatin1String("NULLS"))
                    o.nulls = true;
                else if (up != QLatin1String("ASC")) {
                    o.any = true;
                    o.rowId = ++o.words == 1 && up == QLatin1String("ROWID");
                }
            }
            pendingOrder = up == QLatin1String("ORDER");
            wordBefore = lastWord;
            lastWord = up;
            i = j;
            continue;
        }
        if (c == QLatin1Char('(')) {
            if (!orders.isEmpty())
                { orders.last().any = true; ++orders.last().words; }
            ++depth;
        } else if (c == QLatin1Char(')')) {
            if (!orders.isEmpty() && orders.last().depth == depth)
                closeOrder();
            --depth;
        } else if (c == QLatin1Char(',') && !orders.isEmpty() && orders.last().depth == depth) {
            endItem();
        } else if (c == QLatin1Char(';')) {
            while (!orders.isEmpty())
                closeOrder();
        } else if (!c.isSpace()) {
            if (!orders.isEmpty())
                { orders.last().any = true; ++orders.last().words; }
            wordBefore = lastWord;
            lastWord = c;
        }
        out += c;
        ++i;
    }
    while (!orders.isEmpty())
        closeOrder();
    t.sql = out.toUtf8();
    return t;
}

// names in the server's messages as the statement spelled them
thread_local const QHash<QString, QString>* t_spelled = nullptr;

QString resultMessage(const PGresult* r, PGconn* conn)
{
    const char* m = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    QString s = QString::fromUtf8(m ? m : PQerrorMessage(conn)).trimmed();
    if (t_spelled) {
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
        QString out;
        qsizetype from = 0;
        for (auto it = quoted.globalMatch(s); it.hasNext();) {
            const auto m = it.next();
            out += QStringView(s).mid(from, m.capturedStart() - from);
            out += QLatin1Char('"') + t_spelled->value(m.captured(1), m.captured(1)) + QLatin1Char('"');
            from = m.capturedEnd();
        }
        out += QStringView(s).mid(from);
        s = out;
    }
    return s;
}

// what a failing statement said about its names
struct Spelling {
    const QHash<QString, QString>* before;
    explicit Spelling(const QHash<QString, QString>& names) : before(std::exchange(t_spelled, &names)) {}
    ~Spelling() { t_spelled = before; }
};

// Whether a failed statement failed because the connection to the server broke.
bool connectionBroke(const PGresult* r, PGconn* conn)
{
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray code = state ? QByteArray(state) : QByteArray();
    return PQstatus(conn) == CONNECTION_BAD || code.startsWith("08") || code == "57P01" || code == "57P02" || code == "57P03";
}

[[noreturn]] void failResult(const PGresult* r, PGconn* conn)
{
    using Kind = DbError::Kind;
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray code = state ? QByteArray(state) : QByteArray();
    if (connectionBroke(r, conn))
        throw DbError(QStringLiteral("The connection to the database server was lost: %1").arg(resultMessage(r, conn)), Kind::Unreachable);
    if (code == "23505")
        throw DbError(QStringLiteral("Key violation: a record with the same key already exists"), Kind::KeyViolation);
    if (code == "23514") {
        // constraints are named <table>_<field>_check unless named otherwise
        const char* table = PQresultErrorField(r, PG_DIAG_TABLE_NAME);
        QString field = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME));
        const QString prefix = QString::fromUtf8(table ? table : "") + QLatin1Char('_');
        if (field.startsWith(prefix) && field.endsWith(QLatin1String("_check")))
            field = field.mid(prefix.size(), field.size() - prefix.size() - 6);
        else
            field.clear();
        throw DbError(field.isEmpty() ? QStringLiteral("A value is outside the range its field can hold")
                                      : QStringLiteral("The value of field '%1' is outside the range it can hold").arg(field),
                      Kind::CheckViolation);
    }
    if (code == "22003")
        throw DbError(QStringLiteral("A value is outside the range its field can hold"), Kind::OutOfRange);
    if (code == "55P03" || code == "40P01")
        throw DbError(QStringLiteral("The record is locked by another user who is changing it. Try again in a moment"), Kind::Busy);
    if (code == "40001")
        throw DbError(QStringLiteral("The record is locked by another user who is changing it. Try again in a moment"), Kind::Conflict);
    if (code == "25006")
        throw DbError(QStringLiteral("The database is read-only: changes cannot be saved"), Kind::ReadOnly);
    if (code == "53100")
        throw DbError(QStringLiteral("The database server's disk is full: changes cannot be saved"), Kind::DiskFull);
    if (code == "42501")
        throw DbError(QStringLiteral("No right to do this on the database server: %1").arg(resultMessage(r, conn)), Kind::NoRight);
    throw DbError(resultMessage(r, conn));
}

// a pending result is always cleared
struct Result {
    PGresult* r = nullptr;
    explicit Result(PGresult* p = nullptr) : r(p) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

// A statement prepared on the server, shared by every Statement of the same text: a table
// opened again finds its reads prepared already. What its rows look like is asked once.
struct Prepared {
    QByteArray name;
    bool described = false;
    QStringList names;
    QVector<Oid> types;
    QVector<int> mods;
    QVector<bool> fromTable;

    void describe(const PGresult* r)
    {
        names.clear();
        types.clear();
        mods.clear();
        fromTable.clear();
        for (int i = 0; i < PQnfields(r); ++i) {
            names << QString::fromUtf8(PQfname(r, i));
            types << PQftype(r, i);
            mods << PQfmod(r, i);
            fromTable << (PQftable(r, i) != InvalidOid);
        }
        described = true;
    }
};

// What statements and the connection share; statements may outlive the connection's use.
struct Link {
    PGconn* conn = nullptr;
    qint64 own = 0;      // rows changed through this connection
    qint64 others = 0;   // commits of other connections announced to us
    qint64 changes = 0;  // rows changed by the last statement
    qint64 lastInsertId = 0;
    quint64 readBegun = 0;  // read epoch of the last statement run
    int statementNo = 0;
    QHash<QByteArray, std::shared_ptr<Prepared>> prepared;
    QByteArray setup;        // the session's settings, made again on a new connection
    bool reconnects = true;  // a connection holding one view of the data cannot have it back
    int generation = 0;      // connections made again: what was prepared before is prepared anew

    // A connection that broke under a statement is made again at once, so that the clerk is
    // told once and can repeat what failed; while the server is away every action says so.
    [[noreturn]] void lost(const PGresult* r)
    {
        const QString why = resultMessage(r, conn);
        if (reconnect())
            throw DbError(QStringLiteral("Связь с сервером базы данных была потеряна и восстановлена. Повторите действие."),
                          DbError::Kind::ConnectionLost);
        throw DbError(QStringLiteral("The connection to the database server was lost: %1").arg(why), DbError::Kind::Unreachable);
    }
    bool reconnect()
    {
        if (!reconnects || !conn)
            return false;
        PQreset(conn);
        if (PQstatus(conn) != CONNECTION_OK)
            return false;
        prepared.clear();
        ++generation;
        ++others;  // what others committed meanwhile was announced to no one
        Result r(PQexec(conn, setup.constData()));
        return PQresultStatus(r.r) == PGRES_COMMAND_OK;
    }
    // before a statement: a connection found broken earlier is made again now
    void ensureConnected()
    {
        if (conn && PQstatus(conn) == CONNECTION_BAD && !reconnect())
            throw DbError(QStringLiteral("The connection to the database server was lost: %1").arg(QString::fromUtf8(PQerrorMessage(conn)).trimmed()),
                          DbError::Kind::Unreachable);
    }

    // notifications arrive with every answer; ours are counted in `own` already
    void takeNotifications()
    {
        if (!conn)
            return;
        PQconsumeInput(conn);
        const int me = PQbackendPID(conn);
        while (PGnotify* n = PQnotifies(conn)) {
            if (n->be_pid != me)
                ++others;
            PQfreemem(n);
        }
    }
    // runs a statement's answer through the error mapping; counts its changes
    void finished(const PGresult* r)
    {
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY && st != PGRES_COPY_IN) {
            takeNotifications();
            if (connectionBroke(r, conn))
                lost(r);
            failResult(r, conn);
        }
        const char* tag = PQcmdStatus(const_cast<PGresult*>(r));
        if (std::strncmp(tag, "INSERT", 6) == 0 || std::strncmp(tag, "UPDATE", 6) == 0 || std::strncmp(tag, "DELETE", 6) == 0
            || std::strncmp(tag, "COPY", 4) == 0) {
            changes = std::atoll(PQcmdTuples(const_cast<PGresult*>(r)));
            own += changes;
        }
        takeNotifications();
    }
    std::shared_ptr<Prepared> prepare(const QByteArray& sql, int params)
    {
        if (auto it = prepared.constFind(sql); it != prepared.cend())
            return *it;
        ensureConnected();
        if (prepared.size() >= 1000)
            forgetUnused();
        auto p = std::make_shared<Prepared>();
        p->name = "s" + QByteArray::number(++statementNo);
        Result prep(PQprepare(conn, p->name.constData(), sql.constData(), params, nullptr));
        finished(prep.r);
        prepared.insert(sql, p);
        return p;
    }
    // statements no Statement holds any more are dropped on the server, in one go
    void forgetUnused()
    {
        if (PQtransactionStatus(conn) == PQTRANS_INERROR)
            return;
        QByteArray sql;
        for (auto it = prepared.begin(); it != prepared.end();) {
            if (it.value().use_count() == 1) {
                sql += "DEALLOCATE " + it.value()->name + ";";
                it = prepared.erase(it);
            } else
                ++it;
        }
        if (!sql.isEmpty())
            PQclear(PQexec(conn, sql.constData()));
    }
};

class PgStatement final : public Statement {
public:
    PgStatement(std::shared_ptr<Link> link, Translated t, bool returnsId) : m_link(std::move(link)), m_t(std::move(t)), m_returnsId(returnsId)
    {
        const Spelling spelling(m_t.spelledNames);
        m_p = m_link->prepare(m_t.sql, int(m_t.paramNames.size()));
        m_generation = m_link->generation;
        m_values.resize(m_t.paramNames.size());
        m_null.fill(true, m_t.paramNames.size());
    }
    ~PgStatement() override { PQclear(m_res); }

    void bind(int i, const QVariant& v) override
    {
        if (i < 0 || i >= m_values.size())
            throw DbError(QStringLiteral("Parameter index %1 out of range").arg(i));
        m_null[i] = false;
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            m_null[i] = true;
            break;
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UInt:
            m_values[i] = QByteArray::number(v.toLongLong());
            break;
        case QMetaType::Bool:
            m_values[i] = v.toBool() ? "1" : "0";
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            m_values[i] = QByteArray::number(v.toDouble(), 'g', 17);
            break;
        case QMetaType::QByteArray:
            m_values[i] = v.toByteArray();
            break;
        case QMetaType::QDate:
            m_values[i] = v.toDate().toString(Qt::ISODate).toLatin1();
            break;
        default:
            if (v.isNull())
                m_null[i] = true;
            else
                m_values[i] = v.toString().toUtf8();
        }
    }
    int parameterCount() const override { return int(m_t.paramNames.size()); }
    QString parameterName(int i) const override { return m_t.paramNames.value(i); }
    bool step() override
    {
        if (!m_res) {
            run();
            m_row = 0;
        } else
            ++m_row;
        return m_row < m_rows;
    }
    void reset() override
    {
        PQclear(m_res);
        m_res = nullptr;
        m_rows = m_row = 0;
        m_null.fill(true);
    }
    // The shape of the rows: from the answer when there is one (a FETCH answers in the shape of
    // whichever cursor it reads), else as the server describes the statement.
    int columnCount() const override
    {
        if (m_returnsId)
            return 0;
        return m_res ? PQnfields(m_res) : int(shape().names.size());
    }
    QString columnName(int i) const override
    {
        const QString n = m_res ? (i >= 0 && i < PQnfields(m_res) ? QString::fromUtf8(PQfname(m_res, i)) : QString()) : shape().names.value(i);
        return m_t.spelledNames.value(n, n);
    }
    QString columnDeclaredType(int i) const override
    {
        if (i < 0 || i >= (m_res ? PQnfields(m_res) : int(shape().names.size())))
            return {};
        if (!(m_res ? PQftable(m_res, i) != InvalidOid : shape().fromTable[i]))
            return {};
        const int mod = m_res ? PQfmod(m_res, i) : shape().mods[i];
        switch (m_res ? PQftype(m_res, i) : shape().types[i]) {
        case kVarChar: return mod >= 4 ? QStringLiteral("VARCHAR(%1)").arg(mod - 4) : QStringLiteral("TEXT");
        case kBpChar: return QStringLiteral("CHAR(%1)").arg(mod - 4);
        case kInt2: return QStringLiteral("SMALLINT");
        case kInt4: return QStringLiteral("INTEGER");
        case kInt8: return QStringLiteral("BIGINT");
        case kFloat4: return QStringLiteral("REAL");
        case kFloat8: return QStringLiteral("DOUBLE PRECISION");
        case kDate: return QStringLiteral("DATE");
        case kText: return QStringLiteral("TEXT");
        default: return {};
        }
    }
    QVariant column(int i) const override
    {
        if (!m_res || m_row >= m_rows || i < 0 || i >= PQnfields(m_res) || PQgetisnull(m_res, m_row, i))
            return {};
        const char* v = PQgetvalue(m_res, m_row, i);
        switch (PQftype(m_res, i)) {
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            return QVariant(qlonglong(std::strtoll(v, nullptr, 10)));
        case kBool:
            return QVariant(qlonglong(v[0] == 't' ? 1 : 0));
        case kFloat4:
        case kFloat8:
        case kNumeric:
            return QVariant(std::strtod(v, nullptr));
        default:
            return QVariant(QByteArray(v, PQgetlength(m_res, m_row, i)));
        }
    }

private:
    // what the rows look like before there is an answer, asked of the server once per text
    // prepared on the connection there is now: one made again knows nothing of what was before
    void ensurePrepared() const
    {
        m_link->ensureConnected();
        if (m_generation != m_link->generation) {
            m_p = m_link->prepare(m_t.sql, int(m_t.paramNames.size()));
            m_generation = m_link->generation;
        }
    }
    const Prepared& shape() const
    {
        ensurePrepared();
        if (!m_p->described) {
            Result d(PQdescribePrepared(m_link->conn, m_p->name.constData()));
            const Spelling spelling(m_t.spelledNames);
            m_link->finished(d.r);
            m_p->describe(d.r);
        }
        return *m_p;
    }
    void run()
    {
        PGconn* c = m_link->conn;
        if (!c)
            throw DbError(QStringLiteral("The connection to the database server is closed"));
        ensurePrepared();
        const int n = int(m_values.size());
        QVarLengthArray<const char*, 32> values(n);
        for (int i = 0; i < n; ++i)
            values[i] = m_null[i] ? nullptr : m_values[i].constData();
        const bool beginsRead = PQtransactionStatus(c) == PQTRANS_IDLE;
        Result held(PQexecPrepared(c, m_p->name.constData(), n, values.data(), nullptr, nullptr, 0));
        const char* state = PQresultErrorField(held.r, PG_DIAG_SQLSTATE);
        if (state && std::strcmp(state, "0A000") == 0 && !m_retried && beginsRead) {
            // the table changed shape under a statement prepared before: prepare it anew
            m_retried = true;
            m_link->prepared.remove(m_t.sql);
            m_p = m_link->prepare(m_t.sql, n);
            return run();
        }
        const Spelling spelling(m_t.spelledNames);
        m_link->finished(held.r);
        PGresult* r = std::exchange(held.r, nullptr);
        if (beginsRead)
            m_link->readBegun = nextReadEpoch();
        m_res = r;
        if (m_returnsId) {
            if (PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
                m_link->lastInsertId = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
            m_rows = 0;  // the caller asked for no rows
            return;
        }
        m_rows = PQntuples(r);
    }

    std::shared_ptr<Link> m_link;
    Translated m_t;
    bool m_returnsId;
    bool m_retried = false;
    mutable std::shared_ptr<Prepared> m_p;
    mutable int m_generation = 0;
    QVector<QByteArray> m_values;
    QVector<bool> m_null;
    PGresult* m_res = nullptr;
    int m_rows = 0, m_row = 0;
};

// Names are made in lower case, what unquoted names fold to, so that SQL written without
// quotes (the stored queries) finds them; every text the engine runs has its quoted names
// folded the same way on the way to the server.
class PgBuilder final : public SqlBuilder {
public:
    QString rowId() const override { return QStringLiteral("rowid"); }
    bool keyIsRowId(const ColumnInfo& c, int primaryKeyColumns) const override
    {
        // a lone integer key is the row id: the column rowid is made from it
        return c.primaryKey && primaryKeyColumns == 1 && c.declaredType.compare(QLatin1String("integer"), Qt::CaseInsensitive) == 0;
    }
    QString nullSafeEqual(const QString& e) const override { return e + QStringLiteral(" IS NOT DISTINCT FROM ?"); }
    QString upsert(const QString& table, const QStringList& cols, const QStringList& keys) const override
    {
        QString sql = insert(table, cols);
        if (keys.isEmpty())
            return sql;
        QStringList k, sets;
        for (const auto& c : keys)
            k << quote(c);
        for (const auto& c : cols)
            if (!keys.contains(c, Qt::CaseInsensitive))
                sets << QStringLiteral("%1 = EXCLUDED.%1").arg(quote(c));
        return sql + (sets.isEmpty() ? QStringLiteral(" ON CONFLICT (%1) DO NOTHING").arg(k.join(','))
                                     : QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2").arg(k.join(','), sets.join(',')));
    }
    QString columnDefinition(const FieldDef& f, bool primaryKey, bool autoIncrement) const override
    {
        QString type;
        switch (f.type) {
        // text compares byte by byte as UTF-8, as in the file database: a search lands on the
        // same card on either engine
        case FieldType::String: type = QStringLiteral("varchar(%1) COLLATE \"C\"").arg(f.size); break;
        case FieldType::SmallInt: type = QStringLiteral("smallint"); break;
        case FieldType::Integer:
        case FieldType::AutoInc: type = QStringLiteral("integer"); break;
        case FieldType::Float: type = QStringLiteral("double precision"); break;
        case FieldType::Date: type = QStringLiteral("date"); break;
        case FieldType::Memo:
        case FieldType::Unknown: type = QStringLiteral("text COLLATE \"C\""); break;
        }
        Q_UNUSED(autoIncrement);  // the numbering is made by the schema's sequence
        return quote(f.name) + QLatin1Char(' ') + type + (primaryKey ? QStringLiteral(" PRIMARY KEY") : QString());
    }
    QString createIndex(const QString& name, const QString& table, const QStringList& columns) const override
    {
        // equal keys in the order of their row ids, empty keys first, as the other engine keeps them
        QStringList q;
        for (const auto& c : columns)
            q << quote(c) + QStringLiteral(" NULLS FIRST");
        q << rowId();
        return QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(quote(name), quote(table), q.join(QStringLiteral(", ")));
    }
    QStringList keptCountTriggers(const KeptCount& k) const override
    {
        const QStringList names = keptCountTriggerNames(k);
        const QString base = k.table + QLatin1Char('_') + k.target;
        const QString target = quote(k.target), col = quote(k.column), on = quote(k.table);
        const QString add = quote(base + QStringLiteral("_add")), remove = quote(base + QStringLiteral("_remove"));
        const auto condition = [&](const char* row) {
            QString c = QStringLiteral("%1.%2 IS NOT NULL").arg(QLatin1String(row), col);
            if (!k.filterColumn.isEmpty())
                c += QStringLiteral(" AND %1.%2 = %3").arg(QLatin1String(row), quote(k.filterColumn), literal(k.filterValue));
            return c;
        };
        QString cols = col;
        if (!k.filterColumn.isEmpty())
            cols += QStringLiteral(", ") + quote(k.filterColumn);
        return {QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                               "INSERT INTO %2 (%3, n) VALUES (NEW.%3, 1) ON CONFLICT (%3) DO UPDATE SET n = %2.n + 1; RETURN NULL; END $$")
                    .arg(add, target, col),
                QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                               "UPDATE %2 SET n = n - 1 WHERE %3 = OLD.%3; DELETE FROM %2 WHERE %3 = OLD.%3 AND n <= 0; RETURN NULL; END $$")
                    .arg(remove, target, col),
                QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION %4()").arg(quote(names[0]), on, condition("NEW"), add),
                QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION %4()").arg(quote(names[1]), on, condition("OLD"), remove),
                QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %5 ON %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION %4()")
                    .arg(quote(names[2]), on, condition("OLD"), remove, cols),
                QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %5 ON %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION %4()")
                    .arg(quote(names[3]), on, condition("NEW"), add, cols)};
    }

protected:
    QString orderBy(const CursorShape& s, bool desc) const override
    {
        // empty keys sort first, as on the other engine
        if (s.keyColumn.isEmpty())
            return SqlBuilder::orderBy(s, desc);
        return desc ? QStringLiteral(" ORDER BY %1 DESC NULLS LAST, %2 DESC").arg(quote(s.keyColumn), rowId())
                    : QStringLiteral(" ORDER BY %1 NULLS FIRST, %2").arg(quote(s.keyColumn), rowId());
    }
};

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
    const SqlBuilder& sql() const override { return m_sql; }
    PGconn* handle() const { return m_link->conn; }
    Link& link() { return *m_link; }

    std::unique_ptr<Statement> prepare(const QString& sql) override
    {
        Translated t = translate(sql);
        // The new row's id comes back with the insert itself: a sequence's last value could be
        // one a trigger moved.
        bool returnsId = false;
        const QString table = insertTarget(sql);
        if (!table.isEmpty() && hasRowId(table)) {
            t.sql += " RETURNING rowid";
            returnsId = true;
        }
        return std::make_unique<PgStatement>(m_link, std::move(t), returnsId);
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

private:
    // a name as created: its comment holds the spelling when it differs only in case
    static QString spelled(const QVariant& name, const QVariant& comment)
    {
        const QString n = QString::fromUtf8(name.toByteArray());
        const QString c = QString::fromUtf8(comment.toByteArray());
        return !c.isEmpty() && c.compare(n, Qt::CaseInsensitive) == 0 ? c : n;
    }
    static QString insertTarget(const QString& sql)
    {
        const QString s = sql.trimmed();
        if (!s.startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive) || s.contains(QLatin1String("RETURNING"), Qt::CaseInsensitive))
            return {};
        const QStringList words = s.simplified().split(QLatin1Char(' '));
        if (words.size() < 3 || words[1].compare(QLatin1String("INTO"), Qt::CaseInsensitive) != 0)
            return {};
        QString t = words[2].section(QLatin1Char('('), 0, 0);
        if (t.startsWith(QLatin1Char('"')))
            t = t.mid(1, t.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
        return t;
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

    PgBuilder m_sql;
    std::shared_ptr<Link> m_link = std::make_shared<Link>();
    qint64 m_rollbacks = 0;
    QHash<QString, bool> m_hasRowId;
};

} // namespace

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
    const QString setup = QStringLiteral("SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'; SET lock_timeout = '3s'; "
                                         "SET client_min_messages = warning; LISTEN %1")
                              .arg(QLatin1String(kChannel));
    conn->exec(setup);
    conn->link().setup = setup.toUtf8();
    // a database that takes no writes is refused now, not at the first card saved
    auto ro = conn->prepare(QStringLiteral("SELECT current_setting('transaction_read_only') = 'on'"));
    if (ro->step() && ro->column(0).toLongLong() != 0)
        throw DbError(QStringLiteral("The database is read-only: changes could not be saved"));
    ro.reset();
    return conn;
}

bool isPostgres(const Connection& c) { return dynamic_cast<const PgConnection*>(&c) != nullptr; }

QStringList pgChangeNotifyFunction()
{
    return {QStringLiteral("CREATE OR REPLACE FUNCTION notify_table_change() RETURNS trigger LANGUAGE plpgsql AS $$ "
                           "BEGIN PERFORM pg_notify('%1', TG_TABLE_NAME); RETURN NULL; END $$")
                .arg(QLatin1String(kChannel))};
}

QString pgChangeNotifyTrigger(const QString& table)
{
    const QString t = QLatin1Char('"') + table.toLower() + QLatin1Char('"');
    return QStringLiteral("CREATE TRIGGER \"%1_changed\" AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON %2 "
                          "FOR EACH STATEMENT EXECUTE FUNCTION notify_table_change()")
        .arg(table.toLower(), t);
}

void copyField(QByteArray& line, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        line += "\\N";
        return;
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        line += QByteArray::number(v.toLongLong());
        return;
    case QMetaType::Double:
        line += QByteArray::number(v.toDouble(), 'g', 17);
        return;
    default:
        break;
    }
    const QByteArray b = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
    // the text goes in by stretches between the few characters that need escaping
    const char* p = b.constData();
    const char* const end = p + b.size();
    for (const char* from = p; from <= end; ++p) {
        if (p < end && *p != '\\' && *p != '\t' && *p != '\n' && *p != '\r')
            continue;
        line.append(from, p - from);
        if (p == end)
            break;
        switch (*p) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        default: line += "\\r"; break;
        }
        from = p + 1;
    }
}

void pgCopyIn(Connection& conn, const QString& table, const QStringList& columns, const std::function<bool(QByteArray& line)>& next)
{
    auto* pg = dynamic_cast<PgConnection*>(&conn);
    if (!pg)
        throw DbError(QStringLiteral("Bulk loading needs a PostgreSQL connection"));
    PGconn* c = pg->handle();
    QStringList q;
    for (const QString& col : columns)
        q << pg->quote(col.toLower());
    const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(pg->quote(table.toLower()), q.join(',')).toUtf8();
    {
        Result r(PQexec(c, sql.constData()));
        if (PQresultStatus(r.r) != PGRES_COPY_IN)
            pg->link().finished(r.r);
    }
    QByteArray buf, line;
    buf.reserve(1 << 20);
    const auto flush = [&] {
        if (!buf.isEmpty() && PQputCopyData(c, buf.constData(), int(buf.size())) != 1) {
            PQputCopyEnd(c, "failed");
            throw DbError(QStringLiteral("The connection to the database server was lost: %1").arg(QString::fromUtf8(PQerrorMessage(c)).trimmed()));
        }
        buf.truncate(0);  // keeps its room
    };
    try {
        for (;;) {
            line.truncate(0);
            if (!next(line))
                break;
            buf += line;
            buf += '\n';
            if (buf.size() > (1 << 20) - 4096)
                flush();
        }
        flush();
    } catch (const std::exception& e) {
        PQputCopyEnd(c, e.what());
        while (PGresult* r = PQgetResult(c))
            PQclear(r);
        throw;
    }
    if (PQputCopyEnd(c, nullptr) != 1)
        throw DbError(QStringLiteral("The connection to the database server was lost: %1").arg(QString::fromUtf8(PQerrorMessage(c)).trimmed()));
    while (PGresult* r = PQgetResult(c)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            while (PGresult* more = PQgetResult(c))
                PQclear(more);
        }
        Result held(r);
        pg->link().finished(held.r);
    }
}


namespace {
// one field of a COPY text line, its escapes undone
void uncopy(const char* p, const char* end, QByteArray& out)
{
    out.truncate(0);
    for (const char* from = p;; ++p) {
        if (p < end && *p != '\\')
            continue;
        out.append(from, p - from);
        if (p >= end - 1)
            return;
        ++p;
        switch (*p) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        default: out += *p; break;  // a backslash, or a character given as itself
        }
        from = p + 1;
    }
}
} // namespace

void pgCopyOut(Connection& conn, const QString& selectSql, const std::function<void(const CopyRow& row)>& each)
{
    auto* pg = dynamic_cast<PgConnection*>(&conn);
    if (!pg)
        throw DbError(QStringLiteral("Bulk reading needs a PostgreSQL connection"));
    PGconn* c = pg->handle();
    const Translated t = translate(selectSql);
    const QByteArray sql = "COPY (" + t.sql + ") TO STDOUT";
    {
        Result r(PQexec(c, sql.constData()));
        if (PQresultStatus(r.r) != PGRES_COPY_OUT) {
            const Spelling spelling(t.spelledNames);
            pg->link().finished(r.r);
        }
    }
    CopyRow row;
    const auto drain = [&] {
        while (PGresult* r = PQgetResult(c)) {
            Result held(r);
            pg->link().finished(held.r);
        }
    };
    try {
        for (;;) {
            char* buf = nullptr;
            const int n = PQgetCopyData(c, &buf, 0);
            if (n < 0) {
                if (n == -2)
                    throw DbError(QStringLiteral("The connection to the database server was lost: %1").arg(QString::fromUtf8(PQerrorMessage(c)).trimmed()));
                break;
            }
            const char* p = buf;
            const char* const end = buf + (n > 0 && buf[n - 1] == '\n' ? n - 1 : n);
            int k = 0;
            for (const char* from = p;; ++p) {
                if (p < end && *p != '\t')
                    continue;
                if (row.values.size() <= k) {
                    row.values.resize(k + 1);
                    row.null.resize(k + 1);
                }
                row.null[k] = p - from == 2 && from[0] == '\\' && from[1] == 'N';
                if (!row.null[k])
                    uncopy(from, p, row.values[k]);
                ++k;
                if (p >= end)
                    break;
                from = p + 1;
            }
            row.values.resize(k);
            row.null.resize(k);
            PQfreemem(buf);
            each(row);
        }
    } catch (...) {
        // the rest of the rows is read and dropped, so that the connection stays usable
        char* buf = nullptr;
        while (PQgetCopyData(c, &buf, 0) > 0)
            PQfreemem(buf);
        while (PGresult* r = PQgetResult(c))
            PQclear(r);
        throw;
    }
    drain();
}

} // namespace db
