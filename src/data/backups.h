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
    QDateTime at;  // local time, from the file's name
};
// The automatic copies in folder, newest first.
QVector<Copy> copies(const QString& folder);
bool takenOn(const QString& folder, const QDate& day);

// The automatic copies take turns; a copy asked for by hand and the one saved before a restore
// stay until someone removes them.
enum class Kind { Automatic, Manual, BeforeRestore };

// Writes a copy of the database file into folder (made owner-only when missing), named after
// the time now; after an automatic copy, removes the automatic copies the rotation no longer
// keeps. Returns the new copy's path. Throws db::DbError; a failed copy leaves the earlier ones
// as they were.
QString take(const QString& databaseFile, const QString& folder, Kind kind = Kind::Automatic,
             const QDateTime& now = QDateTime::currentDateTime());

// Removes the automatic copies beyond the kept ones, and temporary files of copies that a
// process left unfinished more than an hour ago. Returns the removed paths.
QStringList rotate(const QString& folder);

} // namespace backups
