#pragma once
// Where a command of the database tool works: a directory holding a database file, or a
// database on a PostgreSQL server named by a libpq connection string ("service=office") or by
// an alias ("alias:Doc").
#include "db/sql.h"

#include <QString>
#include <memory>

namespace tools {

struct Target {
    bool server = false;
    QString directory;   // the file database's directory
    QString connection;  // the server's connection string (never with a password)
    QString shown;       // how messages name it
};

// A word that starts as a path ("/", "./", "../") is a directory; else a word with '=' is a
// connection string, "alias:NAME" the database of that alias, anything else a directory.
// Throws db::DbError for an empty word, an unknown alias or a string with a password.
Target resolveTarget(const QString& word);

// A new connection to the target's database; a file database must exist.
std::unique_ptr<db::Connection> openTarget(const Target& t);

} // namespace tools
