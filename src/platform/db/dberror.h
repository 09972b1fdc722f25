#pragma once
#include <QByteArray>
#include <QString>
#include <exception>

namespace db {

// The one error type of the data layer: its message is what the user is to see, its kind what
// a caller may act on. Every engine maps its own errors (result codes, SQLSTATEs) onto the
// kinds, so that no caller looks at an engine's codes or at the wording of a message.
class DbError : public std::exception {
public:
    enum class Kind {
        Other,
        KeyViolation,    // a row with the same key exists already
        CheckViolation,  // a value outside the range its field may hold
        OutOfRange,      // a value the column's type cannot hold at all
        Busy,            // locked by another connection for longer than is waited
        Conflict,        // the stored row is no longer the one read (changed or gone meanwhile)
        ConnectionLost,  // the connection broke and was made again: what failed may be repeated
        Unreachable,     // the server cannot be reached (no connection now)
        ReadOnly,        // the database takes no writes
        DiskFull,
        Damaged,         // the file is not a database or is damaged
        NoRight,         // the server refuses this to the user
    };

    explicit DbError(QString message, Kind kind = Kind::Other)
        : m_message(std::move(message)), m_kind(kind), m_utf8(m_message.toUtf8()) {}
    // Another wording of an error, of the same kind (a message that names where it happened).
    DbError(QString message, const DbError& of) : DbError(std::move(message), of.kind()) {}
    const QString& message() const { return m_message; }
    Kind kind() const { return m_kind; }
    // The class name the error box shows before a message at start-up.
    QString className() const
    {
        return m_kind == Kind::CheckViolation ? QStringLiteral("ECheckViolation") : QStringLiteral("EDatabaseError");
    }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    Kind m_kind;
    QByteArray m_utf8;
};

} // namespace db
