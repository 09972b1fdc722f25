#pragma once
// The PostgreSQL side of the engine, reached through libpq: how a connection is opened. What
// only this engine has (its change notification, COPY, sequences) is behind Connection.
#include "sql.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace db {

// Opens a connection from a libpq connection string ("service=office", "host=/run/db
// dbname=doc"). A string carrying a password is refused: passwords belong in libpq's password
// file or its environment, never in our settings. Throws DbError.
std::unique_ptr<Connection> openPostgres(const QString& conninfo);

// A connection for reads only, also to a standby (it hears of no other connection's commits).
std::unique_ptr<Connection> openPostgresReader(const QString& conninfo);

// A connection to a standby that replays the server of `primary`, for reads only, once it has
// replayed everything that server has written by now (waited for a moment, then refused).
std::unique_ptr<Connection> openPostgresReplica(const QString& conninfo, Connection& primary);

// Throws DbError when conninfo is malformed or carries a password.
void checkConnectionString(const QString& conninfo);
// The connection string of a libpq service name.
QString serviceConnectionString(const QString& service);

// Appends one raw value (null QVariant, qlonglong, double or UTF-8 text) in COPY text form.
void copyField(QByteArray& line, const QVariant& value);

} // namespace db
