#pragma once
// Copies of SQLite database files: taken with the engine's online backup, so a copy is one
// consistent state of the file even while other connections write to it, and written so that
// a copy is either complete or absent.
#include <QString>
#include <QStringList>
#include <memory>

namespace db {

// Copies the database file source into dest: first into a temporary file beside dest, which
// is synced and then renamed over dest, owner-only (0600). Beside the copy goes its checksum
// (checksumFileOf), written before the copy takes its name, so that a copy is never without
// one. A process killed meanwhile leaves dest as it was and at most a stray temporary file
// (partialSuffix), locked while it is written. Throws DbError.
void backupDatabaseFile(const QString& source, const QString& dest);
inline QString partialSuffix() { return QStringLiteral(".partial"); }

// Removes the temporary files of copies in folder that no running process is writing (their
// writer holds a lock on them for as long as it writes). Returns the removed paths.
QStringList removeAbandonedPartials(const QString& folder);

// The SHA-256 of a copy, in the form sha256sum reads: "<hex>  <name>".
inline QString checksumFileOf(const QString& copy) { return copy + QStringLiteral(".sha256"); }
// Writes the checksum file of file (durably: the old one or the new one). Throws DbError.
void writeChecksum(const QString& file);
enum class Checksum { Matches, Missing, Differs };
// Compares a file with its checksum file; Missing also when that file cannot be read as one.
Checksum verifyChecksum(const QString& file);

// What is wrong with a database file, read without changing it: empty when the engine finds
// it whole. Names the first problem the integrity check reports.
QString integrityProblem(const QString& file);

// Renames from over to, syncing the file before and its directory after, so that after a crash
// either the old or the new file is there, complete. Throws DbError.
void replaceFileDurably(const QString& from, const QString& to);

// An advisory lock that says a database file is in use. Every copy of a program working on
// the file holds it shared; a tool that replaces the file takes it exclusively and so cannot
// while any copy runs. The lock goes with its holder, also when the process dies.
class UseLock {
public:
    ~UseLock();
    UseLock(const UseLock&) = delete;
    UseLock& operator=(const UseLock&) = delete;

    // Null when the lock is held the other way by someone else (never waits); throws DbError
    // when the lock file cannot be made.
    static std::unique_ptr<UseLock> tryShared(const QString& databaseFile);
    static std::unique_ptr<UseLock> tryExclusive(const QString& databaseFile);
    static QString lockFileOf(const QString& databaseFile) { return databaseFile + QStringLiteral(".inuse"); }

private:
    explicit UseLock(int fd) : m_fd(fd) {}
    static std::unique_ptr<UseLock> take(const QString& databaseFile, bool exclusive);
    int m_fd;
};

} // namespace db
