#pragma once
// The figures on a PostgreSQL server: the engine against raw libpq doing the least
// equivalent work over the same socket, and the copy of the register between the engines.
#include <QString>
#include <string>

namespace bench {

// Copies the SQLite register in sqliteDir (reached through the alias "Doc" as well) into a
// database made on the server reached by `server` (a connection string of a role that may
// create databases; empty: a private cluster started by scripts/pg-cluster.sh for the run),
// times the engine on it and returns the RATIO lines.
std::string postgresFigures(const QString& sqliteDir, const QString& server);

} // namespace bench
