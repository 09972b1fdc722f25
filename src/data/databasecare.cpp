#include "databasecare.h"

#include "backups.h"
#include "attachments.h"
#include "clearedstore.h"

#include "db/database.h"
#include "db/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>

namespace {
void note(const QString& s) { std::fprintf(stderr, "%s\n", s.toLocal8Bit().constData()); }
} // namespace

DatabaseCare::DatabaseCare(QString alias, QObject* parent) : QObject(parent), m_alias(std::move(alias))
{
    try {
        const db::Database::Alias a = db::Database::resolveAlias(m_alias);
        // a server keeps its own backups
        if (a.file() && !a.directory.isEmpty())
            m_file = QDir(a.directory).filePath(db::Database::databaseFileName());
    } catch (const db::DbError& e) {
        note(e.message());
    }
}

DatabaseCare::~DatabaseCare()
{
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

QString DatabaseCare::folder() const { return backups::folderOf(m_alias); }

QString DatabaseCare::lastCopy() const { return m_lastCopy; }

bool DatabaseCare::hold()
{
    if (m_file.isEmpty() || !QFileInfo(QFileInfo(m_file).absolutePath()).isDir())
        return true;  // the data module says what is missing
    try {
        m_lock = db::UseLock::tryShared(m_file);
        if (!m_lock)
            return false;
        // What killed copies and restores left. The lock keeps restores out, and a copy being
        // written holds its own lock, so only what nobody is writing goes.
        for (const QString& p : backups::removeLeftovers(m_file, folder()))
            note(QStringLiteral("Removed what an interrupted copy or restore left: %1").arg(p));
        return true;
    } catch (const db::DbError& e) {
        // a directory that takes no lock file takes no changes either: the data module says so
        note(e.message());
        return true;
    }
}

QString DatabaseCare::pendingNotice() const
{
    QFile f(folder() + QStringLiteral(".failed"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

void DatabaseCare::afterStart(const QDateTime& now)
{
    if (const QString earlier = pendingNotice(); !earlier.isEmpty()) {
        QFile::remove(folder() + QStringLiteral(".failed"));
        tell(earlier);
    }
    try {
        const auto dbp = db::Database::open(m_alias);
        cleared::dropOlderThan(dbp->connection(), now.toUTC().addDays(-cleared::keepDays(m_alias)));
        // Removed files are kept as long as cleared archives. Finding those past it, and the
        // contents nothing refers to any more, reads every attachment (and on a server waits
        // for the attaches under way): once a day is soon enough.
        const QString day = now.date().toString(Qt::ISODate);
        QFile stamp(folder() + QStringLiteral(".files-purged"));
        if (!stamp.open(QIODevice::ReadOnly) || QString::fromLatin1(stamp.readAll()).trimmed() != day) {
            stamp.close();
            files::purge(dbp->connection(), now.toUTC().addDays(-cleared::keepDays(m_alias)));
            QDir().mkpath(QFileInfo(stamp.fileName()).absolutePath());
            if (stamp.open(QIODevice::WriteOnly | QIODevice::Truncate))
                stamp.write(day.toLatin1());
        }
    } catch (const db::DbError& e) {
        // tried again at the next start; the batches stay meanwhile
        note(e.message());
    }
    if (m_file.isEmpty() || m_worker || backups::takenOn(folder(), now.date()))
        return;
    const QString file = m_file, to = folder();
    m_worker = QThread::create([this, file, to, now] {
        QString path, error;
        try {
            path = backups::take(file, to, backups::Kind::Automatic, now);
        } catch (const db::DbError& e) {
            error = e.message();
        }
        QMutexLocker lock(&m_mutex);
        m_workerPath = path;
        m_workerError = error;
    });
    connect(m_worker, &QThread::finished, this, &DatabaseCare::waitForCopy);
    m_worker->start(QThread::LowPriority);
}

void DatabaseCare::waitForCopy()
{
    if (!m_worker)
        return;
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    QString path, error;
    {
        QMutexLocker lock(&m_mutex);
        path = m_workerPath;
        error = m_workerError;
    }
    copied(path, error);
}

void DatabaseCare::atExit()
{
    waitForCopy();
    if (m_file.isEmpty() || !QFileInfo::exists(m_file))
        return;
    try {
        copied(backups::take(m_file, folder()), {});
    } catch (const db::DbError& e) {
        note(e.message());
        // nothing can be shown any more: the next start tells it
        QDir().mkpath(QFileInfo(folder()).absolutePath());
        QFile f(folder() + QStringLiteral(".failed"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(e.message().toUtf8());
        emit copyFinished({}, e.message());
    }
}

void DatabaseCare::copied(const QString& path, const QString& error)
{
    if (error.isEmpty()) {
        m_lastCopy = path;
        QFile::remove(folder() + QStringLiteral(".failed"));
    } else {
        tell(error);
    }
    emit copyFinished(path, error);
}

void DatabaseCare::tell(const QString& message)
{
    note(message);
    if (m_told)
        return;
    m_told = true;
    if (onFailure)
        onFailure(message);
}
