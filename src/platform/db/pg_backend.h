#pragma once
// The PostgreSQL side of the engine, reached through libpq. Besides opening a connection it
// gives what only this engine has: its change notification (LISTEN/NOTIFY) and bulk loading.
#include "sql.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace db {

// Opens a connection from a libpq connection string ("service=office", "host=/run/db
// dbname=doc"). A string carrying a password is refused: passwords belong in libpq's password
// file or its environment, never in our settings. Throws DbError.
std::unique_ptr<Connection> openPostgres(const QString& conninfo);

// Throws DbError when conninfo is malformed or carries a password.
void checkConnectionString(const QString& conninfo);
// The connection string of a libpq service name.
QString serviceConnectionString(const QString& service);

bool isPostgres(const Connection& c);

// Statements that make a table announce its commits to every other connection: the function
// once per database, then the trigger per table. Connections listen from the start.
QStringList pgChangeNotifyFunction();
QString pgChangeNotifyTrigger(const QString& table);

// Loads rows into a table with COPY in text form: `next` fills one line (tab-separated, with
// the COPY escapes, see copyField) and returns false at the end. Runs inside the caller's
// transaction.
void pgCopyIn(Connection& c, const QString& table, const QStringList& columns, const std::function<bool(QByteArray& line)>& next);
// Appends one raw value (null QVariant, qlonglong, double or UTF-8 text) in COPY text form.
void copyField(QByteArray& line, const QVariant& value);

} // namespace db
