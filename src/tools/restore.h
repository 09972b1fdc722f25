#pragma once
#include <QString>
#include <QStringList>

namespace tools {

// Replaces the database in dir with the copy backup. Refuses while a program copy has the
// database open. The copy's integrity and its checksum are checked (a copy without a checksum,
// made by hand, only when `unverified`), it is written beside the database and its layout
// checked; only then is the database it replaces saved among the copies and replaced by one
// rename, so a refusal or a crash leaves it as it was. What earlier restores that were killed
// left beside the database goes first. Returns what it did, line by line, ending with the check
// of the restored database (inOrder: whether it passed). Throws db::DbError.
QStringList restoreDatabase(const QString& backup, const QString& dir, bool* inOrder = nullptr, bool unverified = false);

} // namespace tools
