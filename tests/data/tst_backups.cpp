// Copies of the database: consistent while another copy of the program writes, owner-only and
// self-contained, kept by the rotation's rules, taken at the first start of a day and at exit,
// and a failure told once without stopping anything.
#include "common/testdb.h"
#include "data/attachments.h"
#include "data/backups.h"
#include "data/clearedstore.h"
#include "data/databasecare.h"
#include "db/backup.h"
#include "db/database.h"
#include "db/dberror.h"
#include "schema/schema.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

qint64 scalar(const QString& file, const QString& sql)
{
    auto c = db::openSqlite(file);
    auto st = c->prepare(sql);
    return st->step() ? st->column(0).toLongLong() : -1;
}

void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

QStringList names(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

// The copies and other files of a folder, without the marks of automatic copies.
QStringList copiesIn(const QString& folder)
{
    QStringList out;
    for (const QString& n : names(folder))
        if (!n.endsWith(QLatin1String(".automatic")))
            out << n;
    return out;
}

// When a copy named as the program names them was taken.
QDateTime takenAt(const QString& name)
{
    return QDateTime::fromString(name.mid(10, 17), QStringLiteral("yyyy-MM-dd-HHmmss"));
}

} // namespace

class TstBackups : public QObject {
    Q_OBJECT
private slots:
    // The copy is one committed state of the file: the cards come in transactions of 50, each
    // with its kept count, and the copy holds whole transactions only with counts that agree.
    void copyWhileAnotherConnectionWritesIsConsistent()
    {
        TestDb tdb;
        tdb.execOther(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                     "INSERT INTO Doc_in (Regnom, Kontrol, Nazvan) SELECT 'r' || i, 'Контроль', printf('%.300c', 'x') FROM n"));
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        std::thread writer([&] {
            auto c = db::openSqlite(tdb.file());
            auto ins = c->prepare(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol, Nazvan) VALUES (?, 'Контроль', 'w')"));
            for (int t = 0; !stop; ++t) {
                c->begin(true);
                for (int i = 0; i < 50; ++i) {
                    ins->bind(0, QByteArray("w") + QByteArray::number(t * 50 + i));
                    ins->step();
                    ins->reset();
                }
                c->commit();
                written += 50;
            }
        });
        QTemporaryDir out;
        QStringList copies;
        for (int k = 0; k < 3; ++k) {
            while (written < (k + 1) * 100)
                QThread::msleep(1);
            const QString dir = out.filePath(QString::number(k));
            QDir().mkpath(dir);
            copies << QDir(dir).filePath(db::Database::databaseFileName());
            db::backupDatabaseFile(tdb.file(), copies.last());
        }
        stop = true;
        writer.join();
        QVERIFY(written >= 300);
        for (const QString& copy : copies) {
            QCOMPARE(db::integrityProblem(copy), QString());
            QCOMPARE(tools::checkDatabase(QFileInfo(copy).absolutePath()), QStringList());
            const qint64 cards = scalar(copy, QStringLiteral("SELECT count(*) FROM Doc_in"));
            QVERIFY2(cards >= 20000 && cards <= 20000 + written && (cards - 20000) % 50 == 0, qPrintable(QString::number(cards)));
        }
    }

    // Owner-only from its first byte, one file without a log beside it, and a database the
    // program opens.
    void copyIsOwnerOnlyAndStandsAlone()
    {
        TestDb tdb;
        tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('1')"));
        auto keepOpen = db::openSqlite(tdb.file());  // the program's log exists meanwhile
        QTemporaryDir out;
        const QString copy = out.filePath(QStringLiteral("c.sqlite"));
        db::backupDatabaseFile(tdb.file(), copy);
        QCOMPARE(modeOf(copy), 0600);
        // with its checksum beside it, which sha256sum reads too
        QCOMPARE(names(out.path()), (QStringList{QStringLiteral("c.sqlite"), QStringLiteral("c.sqlite.sha256")}));
        QCOMPARE(modeOf(db::checksumFileOf(copy)), 0600);
        QCOMPARE(db::verifyChecksum(copy), db::Checksum::Matches);
        QProcess sum;
        sum.setWorkingDirectory(out.path());
        sum.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("c.sqlite.sha256")});
        QVERIFY(sum.waitForFinished());
        QCOMPARE(sum.exitCode(), 0);
        QCOMPARE(db::integrityProblem(copy), QString());
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(20);
        QCOMPARE(int(head[18]), 1);  // rollback journal: readable with no log file
        QCOMPARE(scalar(copy, QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = '1'")), 1);
    }

    void failedCopyLeavesTheDestinationAsItWas()
    {
        TestDb tdb;
        QTemporaryDir out;
        const QString dest = out.filePath(QStringLiteral("c.sqlite"));
        touch(dest);
        QVERIFY_THROWS_EXCEPTION(db::DbError, db::backupDatabaseFile(tdb.root() + QStringLiteral("/none.sqlite"), dest));
        QCOMPARE(names(out.path()), QStringList{QStringLiteral("c.sqlite")});
        QCOMPARE(QFileInfo(dest).size(), 0);
    }

    void integrityProblemNamesDamage_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << "" << "";
        QTest::newRow("not a database") << "junk" << "not a database";
        QTest::newRow("page overwritten") << "page" << "damaged";
        QTest::newRow("cut short") << "cut" << "damaged";
    }
    void integrityProblemNamesDamage()
    {
        QFETCH(QString, damage);
        QFETCH(QString, expected);
        TestDb tdb;
        tdb.execOther(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                     "INSERT INTO Doc_in (Regnom, Nazvan) SELECT 'r' || i, printf('%.200c', 'x') FROM n"));
        const QString copy = tdb.root() + QStringLiteral("/c.sqlite");
        db::backupDatabaseFile(tdb.file(), copy);
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        if (damage == QLatin1String("junk")) {
            f.write(QByteArray(64, 'j'));
        } else if (damage == QLatin1String("page")) {
            f.seek(size / 2 / 4096 * 4096);
            f.write(QByteArray(4096, '\x5a'));
        } else if (damage == QLatin1String("cut")) {
            f.resize(size / 2);
        }
        f.close();
        const QString problem = db::integrityProblem(copy);
        if (expected.isEmpty())
            QCOMPARE(problem, QString());
        else
            QVERIFY2(problem.contains(expected), qPrintable(problem));
    }

    void rotationKeepsThePromisedCopies_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("byHand");  // of present: no mark of an automatic copy
        QTest::addColumn<QDateTime>("now");
        const QDateTime evening(QDate(2026, 12, 10), QTime(20, 0));
        const auto at = [](const char* day, const char* time) { return QStringLiteral("registron-%1-%2.sqlite").arg(QLatin1String(day), QLatin1String(time)); };
        {
            // two a day from Sunday 1 November to Thursday 10 December: the evening copies of
            // 4..10 December, and of the Sundays that end the two weeks before
            QStringList present, kept;
            for (QDate d(2026, 11, 1); d <= QDate(2026, 12, 10); d = d.addDays(1))
                for (const char* t : {"080000", "180000"})
                    present << at(d.toString(Qt::ISODate).toLatin1().constData(), t);
            for (int day = 4; day <= 10; ++day)
                kept << at(QDate(2026, 12, day).toString(Qt::ISODate).toLatin1().constData(), "180000");
            kept << at("2026-11-29", "180000") << at("2026-11-22", "180000");
            QTest::newRow("every day for six weeks") << present << kept << QStringList() << evening;
        }
        {
            // days with copies count, not calendar days: a holiday keeps the copies before it
            const QStringList days = {"2026-12-10", "2026-12-09", "2026-12-08", "2026-11-20", "2026-11-19",
                                      "2026-11-18", "2026-11-17", "2026-11-16", "2026-10-30", "2026-10-29"};
            QStringList present;
            for (const QString& d : days)
                present << at(d.toLatin1().constData(), "170000");
            QStringList kept = present.mid(0, 7);
            kept << at("2026-10-30", "170000");
            QTest::newRow("a holiday between") << present << kept << QStringList() << evening;
        }
        QTest::newRow("two copies in one second") << QStringList{at("2026-12-10", "180000"), QStringLiteral("registron-2026-12-10-180000-2.sqlite")}
                                                 << QStringList{QStringLiteral("registron-2026-12-10-180000-2.sqlite")} << QStringList() << evening;
        {
            // copies by hand, those saved before a restore and foreign files are not the
            // rotation's
            QStringList present = {QStringLiteral("registron-2025-01-01-100000-manual.sqlite"),
                                   QStringLiteral("registron-2025-01-01-100000-before-restore.sqlite"), QStringLiteral("notes.txt")};
            QStringList kept = present;
            for (int day = 1; day <= 9; ++day) {
                present << at(QDate(2026, 12, day).toString(Qt::ISODate).toLatin1().constData(), "120000");
                if (day >= 3)
                    kept << present.last();
            }
            QTest::newRow("other files stay") << present << kept << QStringList() << evening;
        }
        {
            // a copy put into the folder by hand, named as the program names its copies
            const QString own = at("2026-12-10", "100000");
            QTest::newRow("a copy by hand stays") << QStringList{at("2026-12-10", "080000"), own, at("2026-12-10", "120000")}
                                                  << QStringList{own, at("2026-12-10", "120000")} << QStringList{own} << evening;
        }
        {
            // taken while the clock was hours ahead: today's copy is still today's newest
            const QDateTime noon(QDate(2026, 12, 10), QTime(12, 0, 30));
            QTest::newRow("a copy from the future") << QStringList{at("2026-12-10", "230000"), at("2026-12-10", "120000"), at("2026-12-10", "080000")}
                                                    << QStringList{at("2026-12-10", "230000"), at("2026-12-10", "120000")} << QStringList() << noon;
            QTest::newRow("a copy from next year") << QStringList{at("2027-06-01", "090000"), at("2026-12-10", "120000"), at("2026-12-09", "120000")}
                                                   << QStringList{at("2027-06-01", "090000"), at("2026-12-10", "120000"), at("2026-12-09", "120000")}
                                                   << QStringList() << noon;
        }
    }
    void rotationKeepsThePromisedCopies()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, byHand);
        QFETCH(QDateTime, now);
        QTemporaryDir dir;
        for (const QString& n : present) {
            touch(dir.filePath(n));
            if (takenAt(n).isValid() && !byHand.contains(n) && !n.contains(QLatin1String("manual")) && !n.contains(QLatin1String("restore")))
                backups::markAutomatic(dir.filePath(n), takenAt(n));
        }
        backups::rotate(dir.path(), now);
        kept.sort();
        QCOMPARE(copiesIn(dir.path()), kept);
        backups::rotate(dir.path(), now);  // nothing more goes
        QCOMPARE(copiesIn(dir.path()), kept);
        // the marks went with their copies
        for (const QString& n : names(dir.path()))
            if (n.endsWith(QLatin1String(".automatic")))
                QVERIFY2(kept.contains(n.chopped(10)), qPrintable(n));
    }

    // What a killed copy left is removed, however recent; a copy being written now stays.
    void rotationRemovesUnfinishedCopiesNobodyWrites()
    {
        QTemporaryDir dir;
        const QString old = dir.filePath(QStringLiteral("registron-2026-12-01-100000.sqlite.4242") + db::partialSuffix());
        const QString killed = dir.filePath(QStringLiteral("registron-2026-12-02-090000.sqlite.4243") + db::partialSuffix());
        const QString writing = dir.filePath(QStringLiteral("registron-2026-12-02-100000.sqlite.4343") + db::partialSuffix());
        touch(old);
        touch(old + QStringLiteral("-journal"));
        touch(killed);
        touch(writing);
        const int fd = ::open(QFile::encodeName(writing).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);  // as its writer holds it
        backups::rotate(dir.path());
        QCOMPARE(names(dir.path()), QStringList{QFileInfo(writing).fileName()});
        ::close(fd);
        backups::rotate(dir.path());
        QCOMPARE(names(dir.path()), QStringList());
    }

    // At start the program removes what killed copies and restores left, never what a running
    // copy writes, and nothing while a restore runs.
    void startRemovesWhatKilledCopiesAndRestoresLeft()
    {
        TestDb tdb;
        const QString folder = backups::folderOf(QStringLiteral("Doc"));
        QVERIFY(QDir().mkpath(folder));
        const QString killed = QDir(folder).filePath(QStringLiteral("registron-2026-12-02-090000.sqlite.4243") + db::partialSuffix());
        const QString writing = QDir(folder).filePath(QStringLiteral("registron-2026-12-02-100000.sqlite.4343") + db::partialSuffix());
        const QString work = QDir(tdb.dir()).filePath(QStringLiteral(".restore-Ab12Cd"));
        touch(killed);
        touch(writing);
        QVERIFY(QDir().mkpath(work));
        touch(QDir(work).filePath(QStringLiteral("registron.sqlite")));
        const int fd = ::open(QFile::encodeName(writing).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        {
            // a restore has the database: the program does not start and touches nothing
            const auto restoring = db::UseLock::tryExclusive(tdb.file());
            QVERIFY(restoring);
            DatabaseCare care(QStringLiteral("Doc"));
            QVERIFY(!care.hold());
            QVERIFY(QFileInfo::exists(work));
            QVERIFY(QFileInfo::exists(killed));
        }
        DatabaseCare care(QStringLiteral("Doc"));
        QVERIFY(care.hold());
        QVERIFY(!QFileInfo::exists(work));
        QCOMPARE(names(folder), QStringList{QFileInfo(writing).fileName()});
        ::close(fd);
    }

    void careCopiesAtTheFirstStartOfADayAndAtExit()
    {
        TestDb tdb;
        const QDateTime start = QDateTime::currentDateTime().addSecs(-60);
        QString folder;
        {
            DatabaseCare care(QStringLiteral("Doc"));
            QVERIFY(care.hold());
            folder = care.folder();
            QCOMPARE(folder, tdb.root() + QStringLiteral("/data/registron/backups/Doc"));
            QSignalSpy done(&care, &DatabaseCare::copyFinished);
            care.afterStart(start);
            QVERIFY(done.wait(30000));
            QCOMPARE(done.at(0).at(1).toString(), QString());
            QCOMPARE(backups::copies(folder).size(), 1);
            QCOMPARE(backups::copies(folder).at(0).at.date(), start.date());
            QCOMPARE(modeOf(folder), 0700);
            QCOMPARE(modeOf(care.lastCopy()), 0600);
        }
        {
            // the same day again: no copy at start, one at exit that replaces the day's copy
            tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('after')"));
            DatabaseCare care(QStringLiteral("Doc"));
            QSignalSpy done(&care, &DatabaseCare::copyFinished);
            care.afterStart(start.addSecs(30));
            care.waitForCopy();
            QCOMPARE(done.size(), 0);
            care.atExit();
            QCOMPARE(done.size(), 1);
            const QVector<backups::Copy> copies = backups::copies(folder);
            QCOMPARE(copies.size(), 1);
            QCOMPARE(copies.at(0).path, care.lastCopy());
            QCOMPARE(scalar(copies.at(0).path, QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = 'after'")), 1);
        }
        {
            DatabaseCare care(QStringLiteral("Doc"));
            care.afterStart(start.addDays(1));
            care.waitForCopy();
            QCOMPARE(backups::copies(folder).size(), 2);
        }
    }

    // At the day's first start the files removed before the kept period go, with the contents
    // nothing refers to any more (a content left by a killed program among them); the files
    // removed since, and those attached, stay. The same day's next start does not look again.
    void careDropsRemovedFilesPastTheirKeptPeriodOnceADay_data() { TestDb::addBackendRows(); }
    void careDropsRemovedFilesPastTheirKeptPeriodOnceADay()
    {
        QFETCH(QString, backend);
        TestDb tdb(backend, true);
        const QDateTime now = QDateTime::currentDateTime();
        auto c = tdb.openOther();
        c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('1')"));
        const qint64 card = tdb.scalarOther(QStringLiteral("SELECT Id FROM Doc_in"));
        const auto attach = [&](const QByteArray& data, const QString& name) {
            QBuffer b;
            b.setData(data);
            b.open(QIODevice::ReadOnly);
            return files::add(*c, QStringLiteral("Doc_in"), card, b, name);
        };
        const files::Attachment old = attach("old", QStringLiteral("старый.pdf")), recent = attach("recent", QStringLiteral("недавний.pdf")),
                                kept = attach("kept", QStringLiteral("на месте.pdf")), later = attach("later", QStringLiteral("позже.pdf"));
        files::remove(*c, old, {}, now.toUTC().addDays(-100));
        files::remove(*c, recent, {}, now.toUTC().addDays(-10));
        // the bytes of an attach whose program was killed before it listed them
        c->exec(QStringLiteral("INSERT INTO Files_content (Hash, Size, Parts) VALUES ('%1', 0, 0)").arg(QString(64, QLatin1Char('0'))));
        const auto present = [&](const files::Attachment& a) {
            return tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Attachment WHERE Id = %1").arg(a.id)) == 1;
        };
        {
            DatabaseCare care(QStringLiteral("Doc"));
            QVERIFY(care.hold());
            care.afterStart(now);
            care.waitForCopy();
        }
        QVERIFY(!present(old));
        QVERIFY(present(recent) && present(kept) && present(later));
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Files_content")), 3);
        QCOMPARE(files::check(*c), QStringList());

        // removed since and dated past the kept period: the same day's start leaves it, the next day's does not
        files::remove(*c, later, {}, now.toUTC().addDays(-95));
        {
            DatabaseCare care(QStringLiteral("Doc"));
            QVERIFY(care.hold());
            care.afterStart(now.addSecs(60));
            care.waitForCopy();
        }
        QVERIFY(present(later));
        {
            DatabaseCare care(QStringLiteral("Doc"));
            QVERIFY(care.hold());
            care.afterStart(now.addDays(1));
            care.waitForCopy();
        }
        QVERIFY(!present(later));
        QVERIFY(present(recent) && present(kept));
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Files_content")), 2);
        auto in = files::open(*c, files::byId(*c, kept.id));
        QCOMPARE(in->readAll(), QByteArray("kept"));
    }

    // On a server the server keeps its copies: none is taken at start or exit and nothing is
    // told, while cleared batches past their kept period go at start as on a file.
    void serverDatabaseIsNotCopiedButOldBatchesGo()
    {
        TestDb tdb(TestDb::postgresql, true);
        const QDateTime now = QDateTime::currentDateTime();
        {
            auto c = tdb.openOther();
            for (int age : {200, 5}) {
                c->begin(true);
                c->exec(QStringLiteral("INSERT INTO Doc_inA (Regnom) VALUES ('%1')").arg(age));
                cleared::keep(*c, QStringLiteral("Doc_inA"), now.toUTC().addDays(-age));
                c->exec(QStringLiteral("DELETE FROM Doc_inA"));
                c->commit();
            }
        }
        QStringList told;
        DatabaseCare care(QStringLiteral("Doc"));
        care.onFailure = [&](const QString& m) { told << m; };
        QVERIFY(care.hold());
        QCOMPARE(care.databaseFile(), QString());
        QSignalSpy done(&care, &DatabaseCare::copyFinished);
        care.afterStart(now);
        care.waitForCopy();
        care.atExit();
        QCOMPARE(done.size(), 0);
        QCOMPARE(told, QStringList());
        QVERIFY(!QFileInfo::exists(care.folder()));
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Cleared")), 1);
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA_Cleared WHERE Regnom = '5'")), 1);
    }

    // A copy that cannot be written is told once, at start beside the work; one failing at exit
    // is told at the next start. The program goes on either way.
    void failedCopyIsToldOnce()
    {
        TestDb tdb;
        QString folder;
        QStringList told;
        {
            DatabaseCare care(QStringLiteral("Doc"));
            folder = care.folder();
            QDir().mkpath(QFileInfo(folder).absolutePath());
            touch(folder);  // a file where the folder should be
            care.onFailure = [&](const QString& m) { told << m; };
            care.afterStart();
            care.waitForCopy();
            QCOMPARE(told.size(), 1);
            QVERIFY2(told[0].contains(folder), qPrintable(told[0]));
            care.atExit();  // fails again: not told twice
            QCOMPARE(told.size(), 1);
        }
        told.clear();
        QVERIFY(QFile::remove(folder));
        {
            DatabaseCare care(QStringLiteral("Doc"));
            care.onFailure = [&](const QString& m) { told << m; };
            care.afterStart();
            care.waitForCopy();
            QCOMPARE(told.size(), 1);  // what the last exit could not show
            QVERIFY(told[0].contains(folder));
            QCOMPARE(backups::copies(folder).size(), 1);  // and this start's copy is made
        }
        told.clear();
        {
            DatabaseCare care(QStringLiteral("Doc"));
            care.onFailure = [&](const QString& m) { told << m; };
            care.afterStart(QDateTime::currentDateTime().addDays(1));
            care.waitForCopy();
            QCOMPARE(told, QStringList());  // told once only
        }
    }

    // The program marks its database as in use; a restore cannot have it meanwhile, and a
    // program does not start while a restore has it.
    void inUseMarkKeepsRestoreAndProgramApart()
    {
        TestDb tdb;
        {
            DatabaseCare first(QStringLiteral("Doc")), second(QStringLiteral("Doc"));
            QVERIFY(first.hold());
            QVERIFY(second.hold());  // several program copies at once
            QVERIFY(!db::UseLock::tryExclusive(tdb.file()));
        }
        const auto restoring = db::UseLock::tryExclusive(tdb.file());
        QVERIFY(restoring);
        DatabaseCare care(QStringLiteral("Doc"));
        QVERIFY(!care.hold());
    }
};

QTEST_GUILESS_MAIN(TstBackups)
#include "tst_backups.moc"
