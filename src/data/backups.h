#pragma once
// Where the copies of a database are kept and which of them stay: the newest copy of each of
// the last 7 days that have one, and the newest of each of the last 4 weeks that have one.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace backups {

inline constexpr int kDailyCopies = 7;
inline constexpr int kWeeklyCopies = 4;

// $XDG_DATA_HOME/registron/backups/<alias>
QString folderOf(const QString& alias);
// The name of the alias that points at the directory dir, or the directory's own name.
QString aliasOf(const QString& dir);

struct Copy {
    QString path;
    QDateTime at;  // local time, when it was taken (from its mark, never from its name)
};
// The copies in folder that the program took by itself, newest first: those it marked as such
// (markerOf) when it took them. A copy without a mark, whatever its name, is someone's own.
QVector<Copy> copies(const QString& folder);
bool takenOn(const QString& folder, const QDate& day);

// The mark beside an automatic copy: the moment it was taken.
inline QString markerOf(const QString& copy) { return copy + QStringLiteral(".automatic"); }
// Marks copy as taken automatically at `at`. Throws db::DbError.
void markAutomatic(const QString& copy, const QDateTime& at);

// The automatic copies take turns; a copy asked for by hand and the one saved before a restore
// stay until someone removes them.
enum class Kind { Automatic, Manual, BeforeRestore };

// Writes a copy of the database file into folder (made owner-only when missing), named after
// the time now, with its checksum beside it; after an automatic copy, removes the automatic
// copies the rotation no longer keeps. Returns the new copy's path. Throws db::DbError; a
// failed copy leaves the earlier ones as they were.
QString take(const QString& databaseFile, const QString& folder, Kind kind = Kind::Automatic,
             const QDateTime& now = QDateTime::currentDateTime());

// Removes the automatic copies beyond the kept ones (a copy taken after `now`, by a clock set
// ahead, is kept and counts for no day), and the temporary files of copies that no running
// process is writing. Returns the removed paths.
QStringList rotate(const QString& folder, const QDateTime& now = QDateTime::currentDateTime());

// What killed copies and restores left: temporary copies in folder that nobody writes, and the
// work directories of restores beside the database file. Call while holding the database's use
// lock (shared or exclusive): no restore is running then. Returns the removed paths.
QStringList removeLeftovers(const QString& databaseFile, const QString& folder);
// The work directory of a restore beside the database (QTemporaryDir's pattern).
inline QString restoreWorkPattern() { return QStringLiteral(".restore-XXXXXX"); }

} // namespace backups
