#include "care.h"

#include "raw.h"

#include "data/dm1.h"
#include "db/backup.h"
#include "db/database.h"
#include "db/dberror.h"
#include "schema/schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>

namespace bench {

namespace {

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

void backups(const std::string& file, const QString& work, int runs, CareTimes& out)
{
    const QString source = QString::fromStdString(file);
    const QString ours = QDir(work).filePath(QStringLiteral("ours.sqlite")), raw = QDir(work).filePath(QStringLiteral("raw.sqlite"));
    for (int i = 0; i < runs; ++i) {
        // in turns, so that neither side has the file's pages warmer than the other
        QFile::remove(ours);
        QElapsedTimer t;
        t.start();
        db::backupDatabaseFile(source, ours);
        out.backupOurs.push_back(msSince(t));

        QFile::remove(raw);
        QProcess p;
        t.start();
        p.start(QStringLiteral("sqlite3"), {source, QStringLiteral(".backup '%1'").arg(raw)});
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            throw db::DbError(QStringLiteral("sqlite3 .backup failed: %1").arg(QString::fromLocal8Bit(p.readAllStandardError())));
        // every copy carries its checksum: the raw side sums its copy too, with the quickest
        // summer at hand (OpenSSL's, on the processor's SHA instructions)
        QProcess sum;
        sum.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-r"), raw});
        if (!sum.waitForFinished(600000) || sum.exitCode() != 0)
            throw db::DbError(QStringLiteral("openssl dgst failed: %1").arg(QString::fromLocal8Bit(sum.readAllStandardError())));
        out.backupRaw.push_back(msSince(t));
    }
    QFile::remove(ours);
    QFile::remove(raw);
}

void clearings(const std::string& file, const QString& work, int runs, long long archived, CareTimes& out)
{
    const QString dir = QDir(work).filePath(QStringLiteral("clear"));
    QDir(dir).removeRecursively();
    tools::createDatabase(dir);
    const std::string small = QDir(dir).filePath(db::Database::databaseFileName()).toStdString();
    RawDb raw(small);
    raw.exec("PRAGMA synchronous = FULL");  // as the program's own connection
    const std::string fillSql = "INSERT INTO Doc_inA SELECT * FROM big.Doc_in ORDER BY rowid LIMIT " + std::to_string(archived);
    // The archive is filled through a connection of the program's engine, as cards come into
    // it through the program: their journal's entries signed and chained on the way in, which
    // also chains what the raw baselines before it left unchained (another client's entries).
    // The clearing is timed for its own work, not for chaining the baselines' entries.
    std::unique_ptr<db::Connection> filler = db::openDatabaseFile(QString::fromStdString(small));
    filler->exec(QStringLiteral("ATTACH DATABASE '%1' AS big").arg(QString::fromStdString(file).replace(QLatin1Char('\''), QStringLiteral("''"))));
    const auto fill = [&] { filler->exec(QString::fromStdString(fillSql)); };

    const db::Database::Alias before = db::Database::resolveAlias(QStringLiteral("Doc"));
    db::Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("sqlite"), dir, {}, {}});
    db::Database::closeAll();
    struct Back {
        db::Database::Alias a;
        ~Back()
        {
            db::Database::closeAll();
            db::Database::writeAlias(QStringLiteral("Doc"), a);
        }
    } back{before};
    auto dm = std::make_unique<TDM1>();
    for (int i = 0; i < runs; ++i) {
        raw.exec("DELETE FROM Doc_inA_Cleared; DELETE FROM Cleared;");
        fill();
        out.archived = raw.scalar("SELECT count(*) FROM Doc_inA");
        dm->T_in_arx->refresh();
        QElapsedTimer t;
        t.start();
        dm->clearIncomingArchive();
        out.clearOurs.push_back(msSince(t));
        if (raw.scalar("SELECT count(*) FROM Doc_inA") != 0 || raw.scalar("SELECT count(*) FROM Doc_inA_Cleared") != out.archived)
            throw db::DbError(QStringLiteral("the clearing did not keep every card"));

        // beside it (a comment, not the figure): the same rows deleted and kept nowhere
        raw.exec("DELETE FROM Doc_inA_Cleared; DELETE FROM Cleared;");
        fill();
        t.start();
        raw.exec("DELETE FROM Doc_inA");
        out.clearRaw.push_back(msSince(t));

        // the baseline: the clearing's own move in raw SQL, the batch noted, the cards copied
        // into the store and deleted, in one transaction
        fill();
        t.start();
        raw.exec("BEGIN IMMEDIATE; INSERT INTO Cleared VALUES (1, '2026-01-01T00:00:00Z', 'Doc_inA', " + std::to_string(out.archived) +
                 "); INSERT INTO Doc_inA_Cleared SELECT 1, * FROM Doc_inA; DELETE FROM Doc_inA; COMMIT;");
        out.moveRaw.push_back(msSince(t));
    }
    dm.reset();
    filler->exec(QStringLiteral("DETACH DATABASE big"));
    filler.reset();
}

} // namespace

CareTimes timeCare(const std::string& file, const QString& work, int runs, long long archived)
{
    CareTimes out;
    QDir().mkpath(work);
    try {
        backups(file, work, runs, out);
        clearings(file, work, runs, archived, out);
    } catch (const db::DbError& e) {
        out.error = e.message().toStdString();
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

} // namespace bench
