#include "sqlite_errors.h"

namespace db::sqlite {

QString sqliteMessage(sqlite3* h, int rc)
{
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The database is locked by another program. Try again in a moment");
    case SQLITE_READONLY:
        return QStringLiteral("The database is read-only: changes cannot be saved");
    case SQLITE_FULL:
        return QStringLiteral("The disk is full: changes cannot be saved");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("The database file is damaged or is not a database of this program");
    case SQLITE_CONSTRAINT:
        if ((rc == SQLITE_CONSTRAINT_PRIMARYKEY) || (rc == SQLITE_CONSTRAINT_UNIQUE))
            return QStringLiteral("Key violation: a record with the same key already exists");
        if (rc == SQLITE_CONSTRAINT_CHECK) {
            // "CHECK constraint failed: Id BETWEEN ..." names the field first
            const QString raw = QString::fromUtf8(h ? sqlite3_errmsg(h) : "");
            const QString field = raw.section(QLatin1String(": "), 1).section(QLatin1Char(' '), 0, 0);
            return field.isEmpty() ? QStringLiteral("A value is outside the range its field can hold")
                                   : QStringLiteral("The value of field '%1' is outside the range it can hold").arg(field);
        }
        break;
    default:
        break;
    }
    return QString::fromUtf8(h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
}

DbError::Kind kindOf(int rc)
{
    using Kind = DbError::Kind;
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Kind::Busy;
    case SQLITE_READONLY: return Kind::ReadOnly;
    case SQLITE_FULL: return Kind::DiskFull;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return Kind::Damaged;
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE)
            return Kind::KeyViolation;
        if (rc == SQLITE_CONSTRAINT_CHECK)
            return Kind::CheckViolation;
        return Kind::Other;
    case SQLITE_TOOBIG:
    case SQLITE_RANGE: return Kind::OutOfRange;
    default: return Kind::Other;
    }
}

[[noreturn]] void fail(sqlite3* h, int rc)
{
    throw DbError(sqliteMessage(h, rc), kindOf(rc));
}

} // namespace db::sqlite
