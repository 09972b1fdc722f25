#pragma once
#include <QString>
#include <QStringList>

namespace tools {

// Adds to the database in dir what later versions of the program brought, in one transaction:
// the tables that start empty (the store of cleared archives), the counts kept from a register
// (filled from it, with their triggers) and the indexes of the tables there. Returns one line
// per table or index added; empty when nothing was missing. Throws db::DbError.
QStringList upgradeDatabase(const QString& dir);

} // namespace tools
