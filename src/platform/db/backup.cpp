#include "backup.h"
#include "sha256.h"

#include "dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

namespace db {

namespace {

QString sqliteError(sqlite3* h, int rc) { return QString::fromUtf8(h ? sqlite3_errmsg(h) : sqlite3_errstr(rc)); }

struct Handle {
    sqlite3* h = nullptr;
    ~Handle() { sqlite3_close_v2(h); }
};

void openFile(Handle& out, const QString& path, int flags, const QString& what)
{
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &out.h, flags, nullptr);
    if (rc != SQLITE_OK)
        throw DbError(QStringLiteral("%1 '%2' cannot be opened: %3").arg(what, path, sqliteError(out.h, rc)));
    sqlite3_extended_result_codes(out.h, 1);
    sqlite3_busy_timeout(out.h, 5000);
}

void syncPath(const QString& path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        throw DbError(QStringLiteral("'%1' cannot be opened to be saved to disk: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const int rc = ::fsync(fd);
    const int e = errno;
    ::close(fd);
    if (rc != 0)
        throw DbError(QStringLiteral("'%1' cannot be saved to disk: %2").arg(path, QString::fromLocal8Bit(std::strerror(e))));
}

// The checksum of `data` under the name `name`, into the checksum file of `as`.
void writeChecksumOf(const QString& data, const QString& as)
{
    const QByteArray line = sha256OfFile(data) + "  " + QFile::encodeName(QFileInfo(as).fileName()) + '\n';
    const QString sum = checksumFileOf(as), tmp = sum + QStringLiteral(".%1").arg(::getpid()) + partialSuffix();
    const int fd = ::open(QFile::encodeName(tmp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DbError(QStringLiteral("The checksum '%1' cannot be written: %2").arg(sum, QString::fromLocal8Bit(std::strerror(errno))));
    ::flock(fd, LOCK_EX | LOCK_NB);  // held until it has its name, as a copy's
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    const int e = errno;
    try {
        if (!written)
            throw DbError(QStringLiteral("The checksum '%1' cannot be written: %2").arg(sum, QString::fromLocal8Bit(std::strerror(e))));
        replaceFileDurably(tmp, sum);
    } catch (...) {
        ::close(fd);
        QFile::remove(tmp);
        throw;
    }
    ::close(fd);
}

// A lock held on a file for as long as this lives: the file is being written.
struct WriterLock {
    int fd = -1;
    ~WriterLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void writeChecksum(const QString& file) { writeChecksumOf(file, file); }

Checksum verifyChecksum(const QString& file)
{
    QFile f(checksumFileOf(file));
    if (!f.open(QIODevice::ReadOnly))
        return Checksum::Missing;
    const QByteArray want = f.readLine(4096).trimmed().split(' ').value(0).toLower();
    if (want.size() != 64)
        return Checksum::Missing;
    return sha256OfFile(file) == want ? Checksum::Matches : Checksum::Differs;
}

QStringList removeAbandonedPartials(const QString& folder)
{
    QStringList removed;
    const QDir d(folder);
    const auto gone = [&](const QString& path) {
        if (QFile::remove(path))
            removed << path;
    };
    for (const QString& n : d.entryList({QLatin1Char('*') + partialSuffix()}, QDir::Files | QDir::Hidden)) {
        const QString path = d.filePath(n);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // a writer holds the lock while it writes; without one the file is left over
        const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (abandoned) {
            gone(path);
            gone(path + QStringLiteral("-journal"));
        }
        ::close(fd);
    }
    // a journal whose copy went already
    for (const QString& n : d.entryList({QLatin1Char('*') + partialSuffix() + QStringLiteral("-journal")}, QDir::Files | QDir::Hidden))
        if (!QFileInfo::exists(d.filePath(n.chopped(8))))
            gone(d.filePath(n));
    return removed;
}

void replaceFileDurably(const QString& from, const QString& to)
{
    syncPath(from, false);
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw DbError(QStringLiteral("'%1' cannot be renamed to '%2': %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno))));
    syncPath(QFileInfo(to).absolutePath(), true);
}

void backupDatabaseFile(const QString& source, const QString& dest)
{
    if (!QFileInfo(source).isFile())
        throw DbError(QStringLiteral("Database file '%1' not found").arg(source));
    const QString tmp = dest + QStringLiteral(".%1").arg(::getpid()) + partialSuffix();
    QFile::remove(tmp);
    WriterLock writing;
    // owner-only before a single page is written, and locked until it is finished: what a
    // killed process left is told apart from a copy being written now
    writing.fd = ::open(QFile::encodeName(tmp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (writing.fd < 0)
        throw DbError(QStringLiteral("The copy '%1' cannot be created: %2").arg(tmp, QString::fromLocal8Bit(std::strerror(errno))));
    ::flock(writing.fd, LOCK_EX | LOCK_NB);
    try {
        {
            Handle src, dst;
            // read-write without create: a missing file is an error, and a file in WAL mode is
            // read with the other connections' commits
            try {
                openFile(src, source, SQLITE_OPEN_READWRITE, QStringLiteral("Database file"));
            } catch (const DbError&) {
                // a copy on read-only media
                sqlite3_close_v2(src.h);
                src.h = nullptr;
                openFile(src, source, SQLITE_OPEN_READONLY, QStringLiteral("Database file"));
            }
            openFile(dst, tmp, SQLITE_OPEN_READWRITE, QStringLiteral("The copy"));
            sqlite3_backup* b = sqlite3_backup_init(dst.h, "main", src.h, "main");
            if (!b)
                throw DbError(QStringLiteral("The copy of '%1' cannot be started: %2").arg(source, sqliteError(dst.h, SQLITE_ERROR)));
            // All pages in one step: one read transaction, so the copy is one committed state
            // of the file; writers of other connections go on meanwhile (WAL).
            int rc;
            for (int attempt = 0;; ++attempt) {
                rc = sqlite3_backup_step(b, -1);
                if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || attempt == 50)
                    break;
                QThread::msleep(100);
            }
            const int fin = sqlite3_backup_finish(b);
            if (rc != SQLITE_DONE)
                throw DbError(QStringLiteral("The copy of '%1' failed: %2").arg(source, QString::fromUtf8(sqlite3_errstr(rc))));
            if (fin != SQLITE_OK)
                throw DbError(QStringLiteral("The copy of '%1' failed: %2").arg(source, sqliteError(dst.h, fin)));
            // a copy is one self-contained file, readable without a write-ahead log beside it
            char* err = nullptr;
            if (sqlite3_exec(dst.h, "PRAGMA journal_mode = DELETE", nullptr, nullptr, &err) != SQLITE_OK) {
                const QString m = QString::fromUtf8(err ? err : "");
                sqlite3_free(err);
                throw DbError(QStringLiteral("The copy '%1' cannot be finished: %2").arg(tmp, m));
            }
        }
        writeChecksumOf(tmp, dest);
        replaceFileDurably(tmp, dest);
    } catch (...) {
        if (!QFileInfo::exists(dest))
            QFile::remove(checksumFileOf(dest));
        QFile::remove(tmp);
        QFile::remove(tmp + QStringLiteral("-journal"));
        throw;
    }
}

QString integrityProblem(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("'%1' cannot be read: %2").arg(file, f.errorString());
    if (f.read(16) != QByteArray("SQLite format 3\0", 16))
        return QStringLiteral("'%1' is not a database file").arg(file);
    f.close();
    Handle h;
    if (sqlite3_open_v2(file.toUtf8().constData(), &h.h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return QStringLiteral("'%1' cannot be opened: %2").arg(file, sqliteError(h.h, SQLITE_CANTOPEN));
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h.h, "PRAGMA integrity_check(1)", -1, &st, nullptr) != SQLITE_OK)
        return QStringLiteral("'%1' is damaged: %2").arg(file, sqliteError(h.h, SQLITE_CORRUPT));
    QString result;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    else
        result = sqliteError(h.h, rc);
    sqlite3_finalize(st);
    if (result == QLatin1String("ok"))
        return {};
    return QStringLiteral("'%1' is damaged: %2").arg(file, result);
}

UseLock::~UseLock() { ::close(m_fd); }

std::unique_ptr<UseLock> UseLock::take(const QString& databaseFile, bool exclusive)
{
    const QString path = lockFileOf(databaseFile);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DbError(QStringLiteral("The lock file '%1' cannot be made: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK)
            return nullptr;
        throw DbError(QStringLiteral("The lock file '%1' cannot be locked: %2").arg(path, QString::fromLocal8Bit(std::strerror(e))));
    }
    return std::unique_ptr<UseLock>(new UseLock(fd));
}

std::unique_ptr<UseLock> UseLock::tryShared(const QString& databaseFile) { return take(databaseFile, false); }
std::unique_ptr<UseLock> UseLock::tryExclusive(const QString& databaseFile) { return take(databaseFile, true); }

} // namespace db
