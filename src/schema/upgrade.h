#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace db {
class Connection;
}

namespace tools {

// Progress of a long step of an upgrade: what is being built, and how far (done of total).
using UpgradeProgress = std::function<void(const QString& what, qint64 done, qint64 total)>;

// Adds to the database in dir what later versions of the program brought: the tables that
// start empty (the store of cleared archives, the files of cards) with their indexes, the
// counts kept from a register (filled from it, with their triggers), the indexes that searches
// use, and the text indexes over the rows the tables hold (also built anew where one does not
// agree with its table), and the journal of changes. On a server every role that may change the
// register's tables is granted, on each of the program's own tables that is there (added now or
// by an earlier upgrade), what the program does with it and the role lacks (the journal: adding
// to it and reading it); nothing is taken away. All in one transaction: stopped half-way, it
// leaves the database as it was. Returns one line per thing added or role granted; empty when
// nothing was missing. Throws db::DbError.
QStringList upgradeDatabase(const QString& dir, const UpgradeProgress& progress = {});
// The same on an open database of either engine.
QStringList upgradeDatabase(db::Connection& c, const UpgradeProgress& progress = {});

// Leaves the text indexes of the tables quick to search after a bulk of writes (an import):
// the cards their triggers noted taken in, and the index merged into one stretch, a part at a
// time, telling how far it is ("Doc_in (Doc_in_words)", pages done of about total) and asking
// between parts whether to stop. Runs in the caller's transaction; returns false when stopped
// (the caller then rolls back). Throws db::DbError.
using TidyProgress = std::function<bool(const QString& what, qint64 done, qint64 total)>;  // false: stop
bool tidyTextIndexes(db::Connection& c, const TidyProgress& progress = {});

} // namespace tools
