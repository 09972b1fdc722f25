#pragma once
// The program's tables on a PostgreSQL server: the same tables, keys, indexes and kept counts
// as in the file database, in this engine's own terms.
#include "db/sql.h"

#include <QString>
#include <QStringList>

namespace tools {

// Creates the tables in the (existing, empty) database of connection c, in one transaction.
// Fails when any of the program's tables is there already.
void createPgDatabase(db::Connection& c);

// The statements that createPgDatabase runs, in order.
QStringList pgSchemaStatements();

// Names of the triggers on a table (as created, without the engine's own).
QStringList pgTriggerNames(db::Connection& c, const QString& table);

// The sequence that numbers the rows of an auto-increment table.
QString pgSequenceName(const QString& table);

} // namespace tools
