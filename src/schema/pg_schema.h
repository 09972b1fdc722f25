#pragma once
// The program's tables on a PostgreSQL server: the same tables, keys, indexes and kept counts
// as in the file database, with what this engine needs besides (row ids, numbering, the
// spelling of names, change notification).
#include "db/sql.h"

#include <QString>
#include <QStringList>

namespace tools {

// Creates the tables in the (existing) database of connection c, in one transaction. Fails
// when any of the program's tables is there already.
void createPgDatabase(db::Connection& c);

// The sequence that numbers the rows of an auto-increment table.
QString pgSequenceName(const QString& table);

} // namespace tools
