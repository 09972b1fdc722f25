#include "pg_statement.h"

#include "dberror.h"
#include "pg_errors.h"

#include <QDate>
#include <QVarLengthArray>
#include <cstdlib>
#include <cstring>

namespace db::pg {

namespace {

// type oids of pg_type that the engine reads
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kFloat4 = 700, kFloat8 = 701, kBpChar = 1042,
              kVarChar = 1043, kDate = 1082, kNumeric = 1700, kBytea = 17;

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
        m_null[i] = !textParameter(v, &m_values[i]);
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
        case kBytea: return QStringLiteral("BYTEA");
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

    QByteArrayView columnText(int i) const override
    {
        if (!m_res || m_row >= m_rows || i < 0 || i >= PQnfields(m_res) || PQgetisnull(m_res, m_row, i))
            return {};
        return QByteArrayView(PQgetvalue(m_res, m_row, i), PQgetlength(m_res, m_row, i));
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
            ++m_link->statements;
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
        ++m_link->statements;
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

} // namespace

bool textParameter(const QVariant& v, QByteArray* out)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return false;
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UInt:
        *out = QByteArray::number(v.toLongLong());
        return true;
    case QMetaType::Bool:
        *out = v.toBool() ? "1" : "0";
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        *out = QByteArray::number(v.toDouble(), 'g', 17);
        return true;
    case QMetaType::QByteArray:
        *out = v.toByteArray();
        return true;
    case QMetaType::QDate:
        *out = v.toDate().toString(Qt::ISODate).toLatin1();
        return true;
    default:
        if (v.isNull())
            return false;
        *out = v.toString().toUtf8();
        return true;
    }
}

std::unique_ptr<Statement> makeStatement(std::shared_ptr<Link> link, Translated t, bool returnsId)
{
    return std::make_unique<PgStatement>(std::move(link), std::move(t), returnsId);
}

} // namespace db::pg
