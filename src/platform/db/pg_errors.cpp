#include "pg_errors.h"

#include "dberror.h"

#include <QByteArray>
#include <QRegularExpression>
#include <utility>

namespace db::pg {

// names in the server's messages as the statement spelled them
namespace {
thread_local const QHash<QString, QString>* t_spelled = nullptr;
}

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

Spelling::Spelling(const QHash<QString, QString>& names) : before(std::exchange(t_spelled, &names)) {}
Spelling::~Spelling() { t_spelled = before; }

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

} // namespace db::pg
