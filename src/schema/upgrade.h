#pragma once
#include <QString>
#include <QStringList>

namespace tools {

// Adds to the database in dir the tables that later versions of the program brought and that
// start empty (the store of cleared archives), with their indexes, in one transaction.
// Returns one line per table added; empty when nothing was missing. Throws db::DbError.
QStringList upgradeDatabase(const QString& dir);

} // namespace tools
