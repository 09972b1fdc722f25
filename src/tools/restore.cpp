#include "restore.h"

#include "schema/schema.h"
#include "schema/upgrade.h"

#include "data/journalevents.h"
#include "db/journal.h"

#include "data/backups.h"
#include "db/backup.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace tools {

QStringList restoreDatabase(const QString& backup, const QString& dir, bool* inOrder, bool unverified)
{
    QStringList out;
    if (!QFileInfo(backup).isFile())
        throw db::DbError(QStringLiteral("The copy '%1' not found").arg(backup));
    if (!QFileInfo(dir).isDir())
        throw db::DbError(QStringLiteral("Directory '%1' not found").arg(dir));
    const QString target = QDir(dir).filePath(db::Database::databaseFileName());
    const auto lock = db::UseLock::tryExclusive(target);
    if (!lock)
        throw db::DbError(QStringLiteral("The database in '%1' is open in a copy of the program: close it everywhere first; nothing was replaced").arg(dir));

    // read as it is first: a damaged copy is told as such, and the file stays as it was
    if (const QString p = db::integrityProblem(backup); !p.isEmpty())
        throw db::DbError(QStringLiteral("The copy cannot be restored: %1; nothing was replaced").arg(p));
    // the engine's check sees a broken page, never a changed value: the checksum taken with
    // the copy does
    switch (db::verifyChecksum(backup)) {
    case db::Checksum::Matches:
        break;
    case db::Checksum::Differs:
        throw db::DbError(QStringLiteral("The copy cannot be restored: '%1' is damaged: it differs from the checksum taken when it was made (%2); "
                                         "nothing was replaced")
                              .arg(backup, db::checksumFileOf(backup)));
    case db::Checksum::Missing:
        if (!unverified)
            throw db::DbError(QStringLiteral("The copy '%1' has no checksum (%2), so nothing shows that it is unchanged; restore it with "
                                             "--unverified if you know it to be sound; nothing was replaced")
                                  .arg(backup, db::checksumFileOf(backup)));
        out << QStringLiteral("The copy %1 has no checksum: it is restored unverified, as asked").arg(backup);
        break;
    }
    const QString folder = backups::folderOf(backups::aliasOf(dir));
    // what killed restores and copies left; none runs now, the lock says so
    backups::removeLeftovers(target, folder);
    // beside the database, so that the last step is one rename within its file system
    QTemporaryDir work(QDir(dir).filePath(backups::restoreWorkPattern()));
    if (!work.isValid())
        throw db::DbError(QStringLiteral("Directory '%1' does not take a new file: %2").arg(dir, work.errorString()));
    const QString fresh = QDir(work.path()).filePath(db::Database::databaseFileName());
    try {
        db::backupDatabaseFile(backup, fresh);
    } catch (const db::DbError& e) {
        throw db::DbError(QStringLiteral("The copy '%1' cannot be read: %2; nothing was replaced").arg(backup, e.message()));
    }
    // a copy made by an earlier version gets what this one adds (the journal of changes); what
    // is no database of this program is told by the check below
    if (checkDatabase(work.path()).filter(QStringLiteral("Table '%1' is missing").arg(db::journal::kTable)).size() == 1) {
        try {
            for (const QString& line : upgradeDatabase(work.path()))
                out << QStringLiteral("The copy is brought up to date: %1").arg(line);
        } catch (const db::DbError&) {
        }
    }
    if (const QStringList p = checkDatabase(work.path()); !p.isEmpty())
        throw db::DbError(QStringLiteral("The copy '%1' is not a database of this program (%2); nothing was replaced").arg(backup, p.first()));
    {
        auto c = db::openDatabaseFile(fresh);
        c->setBulkMode(db::Connection::BulkMode::Off);  // with its log, as every database file
        // the restored database's journal tells that it was put back, and from what
        c->begin(true);
        try {
            journalevents::add(*c, journalevents::kRestore, {}, {}, {}, {{QStringLiteral("from"), QFileInfo(backup).fileName()}});
            c->commit();
        } catch (...) {
            c->rollback();
            throw;
        }
    }

    if (QFileInfo::exists(target)) {
        const QString saved = backups::take(target, folder, backups::Kind::BeforeRestore);
        out << QStringLiteral("The database it replaces is saved as %1").arg(saved);
        // Its log is folded into the file and removed: a log left beside the restored file
        // would be read as part of it.
        {
            auto c = db::openDatabaseFile(target);
            c->foldLog();
        }
        for (const QString& f : db::Database::companionFiles(target))
            QFile::remove(f);
    }
    db::replaceFileDurably(fresh, target);
    out << QStringLiteral("Restored %1 from %2").arg(target, backup);
    const QStringList problems = checkDatabase(dir);
    out << problems;
    if (inOrder)
        *inOrder = problems.isEmpty();
    if (problems.isEmpty())
        out << QStringLiteral("The database in %1 is in order").arg(dir);
    return out;
}

} // namespace tools
