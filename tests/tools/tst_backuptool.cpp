// The database tool's copies, restore and cleared batches, run as the clerk's administrator
// runs them.
#include "common/testdb.h"
#include "common/toolrun.h"
#include "data/attachments.h"
#include "data/backups.h"
#include "data/clearedstore.h"
#include "data/databasecare.h"
#include "data/dm1.h"
#include "db/backup.h"
#include "db/database.h"
#include "db/dberror.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Run = ToolRun;

Run tool(const TestDb& tdb, const QStringList& args)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tdb.root() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), tdb.root() + QStringLiteral("/data"));
    return runDbTool(args, env);
}

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

qint64 scalar(const QString& file, const QString& sql)
{
    auto c = db::openSqlite(file);
    auto st = c->prepare(sql);
    return st->step() ? st->column(0).toLongLong() : -1;
}

int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A database whose file has all of its log folded in, as after the program's last exit.
void settle(const TestDb& tdb)
{
    auto c = db::openSqlite(tdb.file());
    c->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

QStringList entries(const QString& dir) { return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name); }

QByteArray bytes(qint64 size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(g.generate() & 0xff);
    return b;
}

files::Attachment attach(db::Connection& c, const QString& table, qint64 card, const QByteArray& data, const QString& name)
{
    QBuffer b;
    b.setData(data);
    b.open(QIODevice::ReadOnly);
    return files::add(c, table, card, b, name);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstBackupTool : public QObject {
    Q_OBJECT
private slots:
    void backupWritesWhereAsked()
    {
        TestDb tdb;
        tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('1')"));
        // by default among the alias's copies, as one by hand that the rotation leaves alone
        Run r = tool(tdb, {QStringLiteral("backup"), tdb.dir()});
        QCOMPARE(r.code, 0);
        const QString folder = tdb.root() + QStringLiteral("/data/registron/backups/Doc");
        const QStringList made = QDir(folder).entryList({QStringLiteral("*-manual.sqlite")}, QDir::Files);
        QCOMPARE(made.size(), 1);
        QVERIFY(r.out.contains(made[0]));
        QCOMPARE(scalar(QDir(folder).filePath(made[0]), QStringLiteral("SELECT count(*) FROM Doc_in")), 1);
        // into a file named, never over an existing one
        const QString dest = tdb.root() + QStringLiteral("/mine.sqlite");
        QCOMPARE(tool(tdb, {QStringLiteral("backup"), tdb.dir(), dest}).code, 0);
        QCOMPARE(modeOf(dest), 0600);
        r = tool(tdb, {QStringLiteral("backup"), tdb.dir(), dest});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("not overwritten")), qPrintable(r.err));
        // from a directory without a database
        r = tool(tdb, {QStringLiteral("backup"), tdb.root() + QStringLiteral("/config")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QLatin1String("holds no database")));
    }

    // The database is replaced by the copy; the one it replaces is saved first; the check ends it.
    void restoreReplacesAndSavesTheReplaced()
    {
        TestDb tdb;
        tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol) VALUES ('then', 'Контроль')"));
        const QString copy = tdb.root() + QStringLiteral("/then.sqlite");
        db::backupDatabaseFile(tdb.file(), copy);
        tdb.execOther(QStringLiteral("DELETE FROM Doc_in; INSERT INTO Doc_in (Regnom) VALUES ('now')"));

        const Run r = tool(tdb, {QStringLiteral("restore"), copy, tdb.dir()});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QLatin1String("is in order")), qPrintable(r.out));
        QCOMPARE(scalar(tdb.file(), QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = 'then'")), 1);
        QCOMPARE(scalar(tdb.file(), QStringLiteral("SELECT count(*) FROM Doc_in")), 1);
        QCOMPARE(scalar(tdb.file(), QStringLiteral("SELECT count(*) FROM Doc_in_OnControl")), 1);
        QCOMPARE(modeOf(tdb.file()), 0600);
        const QStringList saved = QDir(tdb.root() + QStringLiteral("/data/registron/backups/Doc")).entryList({QStringLiteral("*-before-restore.sqlite")});
        QCOMPARE(saved.size(), 1);
        QVERIFY(r.out.contains(saved[0]));
        QCOMPARE(scalar(tdb.root() + QStringLiteral("/data/registron/backups/Doc/") + saved[0], QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = 'now'")), 1);
        // nothing of the work is left beside the database, and the program opens it
        QCOMPARE(entries(tdb.dir()), (QStringList{QStringLiteral("registron.sqlite"), QStringLiteral("registron.sqlite.inuse")}));
        TDM1 dm;
        QCOMPARE(dm.T_inRegnom->asString(), QStringLiteral("then"));
    }

    void restoreRefusesABadCopy_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing" << "not found";
        QTest::newRow("not a database") << "junk" << "not a database";
        QTest::newRow("page overwritten") << "page" << "damaged";
        QTest::newRow("cut short") << "cut" << "damaged";
        QTest::newRow("another program's database") << "foreign" << "not a database of this program";
    }
    void restoreRefusesABadCopy()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        TestDb tdb;
        tdb.execOther(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                     "INSERT INTO Doc_in (Regnom, Nazvan) SELECT 'r' || i, printf('%.200c', 'x') FROM n"));
        settle(tdb);
        const QString copy = tdb.root() + QStringLiteral("/copy.sqlite");
        if (damage == QLatin1String("foreign")) {
            {
                auto c = db::openSqlite(copy, true);
                c->exec(QStringLiteral("CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x')"));
            }
            db::writeChecksum(copy);  // whole, and still not this program's
        } else if (damage != QLatin1String("missing")) {
            db::backupDatabaseFile(tdb.file(), copy);
            QFile f(copy);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            if (damage == QLatin1String("junk"))
                f.write(QByteArray(100, 'j'));
            else if (damage == QLatin1String("page"))
                f.seek(size / 2 / 4096 * 4096), f.write(QByteArray(4096, '\x5a'));
            else
                f.resize(size / 2);
        }
        const QByteArray before = hashOf(tdb.file());
        const QStringList around = entries(tdb.dir());
        const Run r = tool(tdb, {QStringLiteral("restore"), copy, tdb.dir()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        QCOMPARE(hashOf(tdb.file()), before);
        QStringList after = entries(tdb.dir());
        after.removeAll(QStringLiteral("registron.sqlite.inuse"));
        QCOMPARE(after, around);
        QVERIFY(!QFileInfo::exists(tdb.root() + QStringLiteral("/data/registron/backups")));  // nothing saved for nothing
    }

    // A copy whose data changed after it was made (a bit flipped on the disk) is refused before
    // anything is touched, even where the engine's own check finds every page whole.
    void restoreRefusesASilentlyChangedCopy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("bit");
        QTest::newRow("a letter of a card") << "value" << 0;
        QTest::newRow("a number of a card") << "number" << 3;
        QTest::newRow("the top bit of a letter") << "value" << 7;
    }
    void restoreRefusesASilentlyChangedCopy()
    {
        QFETCH(QString, how);
        QFETCH(int, bit);
        TestDb tdb;
        tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Nazvan, A2_rez) VALUES ('then', 'ZZQQZZQQ письмо', 12345)"));
        settle(tdb);
        Run r = tool(tdb, {QStringLiteral("backup"), tdb.dir()});
        QCOMPARE(r.code, 0);
        const QString folder = tdb.root() + QStringLiteral("/data/registron/backups/Doc");
        const QString copy = QDir(folder).filePath(QDir(folder).entryList({QStringLiteral("*-manual.sqlite")}).value(0));
        QVERIFY(QFileInfo::exists(db::checksumFileOf(copy)));
        {
            QFile f(copy);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray all = f.readAll();
            qint64 at = -1;
            if (how == QLatin1String("value"))
                at = all.indexOf("ZZQQZZQQ") + 3;
            else {
                // 12345 is stored as two bytes, 0x30 0x39, right before the memo it precedes
                at = all.indexOf(QByteArray("\x30\x39", 2));
                at = at < 0 ? -1 : at + 1;
            }
            QVERIFY(at > 100);
            all[at] = char(all[at] ^ (1 << bit));
            f.seek(0);
            f.write(all);
        }
        QCOMPARE(db::integrityProblem(copy), QString());  // the engine sees nothing wrong
        tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('now')"));
        settle(tdb);
        const QByteArray before = hashOf(tdb.file());
        const QStringList around = entries(tdb.dir());
        r = tool(tdb, {QStringLiteral("restore"), copy, tdb.dir()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("damaged")) && r.err.contains(QLatin1String("checksum")) && r.err.contains(QLatin1String("nothing was replaced")),
                 qPrintable(r.err));
        QCOMPARE(hashOf(tdb.file()), before);
        QStringList after = entries(tdb.dir()), was = around;
        after.removeAll(QStringLiteral("registron.sqlite.inuse"));
        was.removeAll(QStringLiteral("registron.sqlite.inuse"));
        QCOMPARE(after, was);
        // asking for no verification does not let a copy that differs from its checksum in
        r = tool(tdb, {QStringLiteral("restore"), QStringLiteral("--unverified"), copy, tdb.dir()});
        QCOMPARE(r.code, 1);
        QCOMPARE(hashOf(tdb.file()), before);
    }

    // A copy made by hand has no checksum: it is restored only when asked to be, unverified.
    void restoreOfACopyWithoutChecksumOnlyWhenAsked()
    {
        TestDb tdb;
        tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('then')"));
        settle(tdb);
        const QString copy = tdb.root() + QStringLiteral("/by-hand.sqlite");
        QVERIFY(QFile::copy(tdb.file(), copy));
        tdb.execOther(QStringLiteral("DELETE FROM Doc_in; INSERT INTO Doc_in (Regnom) VALUES ('now')"));
        settle(tdb);
        const QByteArray before = hashOf(tdb.file());
        Run r = tool(tdb, {QStringLiteral("restore"), copy, tdb.dir()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("no checksum")) && r.err.contains(QLatin1String("--unverified")), qPrintable(r.err));
        QCOMPARE(hashOf(tdb.file()), before);
        r = tool(tdb, {QStringLiteral("restore"), QStringLiteral("--unverified"), copy, tdb.dir()});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QLatin1String("unverified")) && r.out.contains(QLatin1String("is in order")), qPrintable(r.out));
        QCOMPARE(scalar(tdb.file(), QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = 'then'")), 1);
        // the database it replaced was saved with a checksum of its own
        const QString folder = tdb.root() + QStringLiteral("/data/registron/backups/Doc");
        const QStringList saved = QDir(folder).entryList({QStringLiteral("*-before-restore.sqlite")});
        QCOMPARE(saved.size(), 1);
        QCOMPARE(db::verifyChecksum(QDir(folder).filePath(saved[0])), db::Checksum::Matches);
    }

    // What killed copies and restores left goes at the tool's next start; a copy being written
    // now stays.
    void toolRemovesWhatKilledCopiesAndRestoresLeft()
    {
        TestDb tdb;
        settle(tdb);
        const QString dest = tdb.root() + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(dest));
        const QString killed = QDir(dest).filePath(QStringLiteral("mine.sqlite.777") + db::partialSuffix());
        const QString writing = QDir(dest).filePath(QStringLiteral("other.sqlite.778") + db::partialSuffix());
        for (const QString& p : {killed, killed + QStringLiteral("-journal"), writing}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1 << 16, 'p'));
        }
        const int fd = ::open(QFile::encodeName(writing).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const QString work = QDir(tdb.dir()).filePath(QStringLiteral(".restore-Zx81Qw"));
        QVERIFY(QDir().mkpath(work));
        QVERIFY(QFile::copy(tdb.file(), QDir(work).filePath(QStringLiteral("registron.sqlite"))));

        Run r = tool(tdb, {QStringLiteral("backup"), tdb.dir(), dest});
        QCOMPARE(r.code, 0);
        QVERIFY(!QFileInfo::exists(killed));
        QVERIFY(!QFileInfo::exists(killed + QStringLiteral("-journal")));
        QVERIFY(QFileInfo::exists(writing));
        QVERIFY(!QFileInfo::exists(work));
        ::close(fd);

        // a restore killed half-way: the next restore clears its work first
        QVERIFY(QDir().mkpath(work));
        const QString copy = QDir(dest).filePath(QDir(dest).entryList({QStringLiteral("registron-*.sqlite")}).value(0));
        r = tool(tdb, {QStringLiteral("restore"), copy, tdb.dir()});
        QCOMPARE(r.code, 0);
        QVERIFY(!QFileInfo::exists(work));
        QCOMPARE(entries(tdb.dir()), (QStringList{QStringLiteral("registron.sqlite"), QStringLiteral("registron.sqlite.inuse")}));
    }

    // A session's logout sends SIGTERM: the program ends as by its close button, and the copy
    // at exit is taken, with what was saved last.
    void terminationRequestEndsWithTheCopyAtExit()
    {
        TestDb tdb;
        settle(tdb);
        const QString folder = tdb.root() + QStringLiteral("/data/registron/backups/Doc");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tdb.root() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), tdb.root() + QStringLiteral("/data"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(REGISTRON_BIN), {});
        QVERIFY(p.waitForStarted());
        // started and working: the day's first copy is there
        QElapsedTimer t;
        t.start();
        while (backups::copies(folder).isEmpty() && t.elapsed() < 60000 && p.state() == QProcess::Running)
            QTest::qWait(50);
        QCOMPARE(backups::copies(folder).size(), 1);
        const QString first = backups::copies(folder).at(0).path;
        tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('last')"));
        QTest::qWait(200);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QVector<backups::Copy> copies = backups::copies(folder);
        QCOMPARE(copies.size(), 1);  // the day's newest replaces the first
        QVERIFY(copies.at(0).path != first);
        QCOMPARE(db::verifyChecksum(copies.at(0).path), db::Checksum::Matches);
        QCOMPARE(scalar(copies.at(0).path, QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = 'last'")), 1);
    }

    void restoreWaitsUntilNoProgramHasTheDatabase()
    {
        TestDb tdb;
        const QString copy = tdb.root() + QStringLiteral("/copy.sqlite");
        db::backupDatabaseFile(tdb.file(), copy);
        tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('kept')"));
        settle(tdb);
        const QByteArray before = hashOf(tdb.file());
        {
            DatabaseCare program(QStringLiteral("Doc"));
            QVERIFY(program.hold());
            const Run r = tool(tdb, {QStringLiteral("restore"), copy, tdb.dir()});
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(QLatin1String("open in a copy of the program")), qPrintable(r.err));
            QCOMPARE(hashOf(tdb.file()), before);
        }
        QCOMPARE(tool(tdb, {QStringLiteral("restore"), copy, tdb.dir()}).code, 0);
        QCOMPARE(scalar(tdb.file(), QStringLiteral("SELECT count(*) FROM Doc_in")), 0);
    }

    // A copy holds the files as they were when it was taken; the restore brings them back,
    // every byte, and what was attached or removed since goes with the replaced database.
    void backupAndRestoreCarryTheFiles()
    {
        TestDb tdb;
        tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('В-1')"));
        const QByteArray scan = bytes(files::kPartSize * 3 + 11, 1), later = bytes(5000, 2);
        files::Attachment kept;
        {
            auto c = tdb.openOther();
            kept = attach(*c, QStringLiteral("Doc_in"), 1, scan, QStringLiteral("скан.pdf"));
            attach(*c, QStringLiteral("Doc_in"), 1, "текст", QStringLiteral("заметка.txt"));
        }
        const QString copy = tdb.root() + QStringLiteral("/then.sqlite");
        Run r = tool(tdb, {QStringLiteral("backup"), tdb.dir(), copy});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const Run then = tool(tdb, {QStringLiteral("files"), tdb.dir(), QStringLiteral("--regnom"), QStringLiteral("В-1")});
        QCOMPARE(then.code, 0);
        {
            auto c = tdb.openOther();
            files::remove(*c, kept);
            attach(*c, QStringLiteral("Doc_in"), 1, later, QStringLiteral("потом.pdf"));
            files::purge(*c, QDateTime::currentDateTimeUtc().addDays(1));  // the removed one is gone for good
            QCOMPARE(files::list(*c, QStringLiteral("Doc_in"), 1).size(), 2);
        }
        QCOMPARE(scalar(tdb.file(), QStringLiteral("SELECT count(*) FROM Files_content WHERE Size = %1").arg(scan.size())), 0);

        r = tool(tdb, {QStringLiteral("restore"), copy, tdb.dir()});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains(QLatin1String("is in order")), qPrintable(r.out));
        r = tool(tdb, {QStringLiteral("files"), tdb.dir(), QStringLiteral("--regnom"), QStringLiteral("В-1")});
        QCOMPARE(r.out, then.out);
        const QString out = tdb.root() + QStringLiteral("/back.pdf");
        r = tool(tdb, {QStringLiteral("file-out"), tdb.dir(), QString::number(kept.id), out});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(readFile(out), scan);
        QCOMPARE(scalar(tdb.file(), QStringLiteral("SELECT count(*) FROM Attachment WHERE Name = 'потом.pdf'")), 0);
        QCOMPARE(scalar(tdb.file(), QStringLiteral("SELECT count(*) FROM Files_content WHERE Size = %1").arg(later.size())), 0);
    }

    // A cleared card's files wait with it in the kept store and come back with restore-cleared.
    void clearedCardsKeepTheirFiles()
    {
        TestDb tdb;
        tdb.execOther(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom) VALUES (1, 'a'), (2, 'b')"));
        const QByteArray scan = bytes(files::kPartSize + 3, 4);
        {
            auto c = tdb.openOther();
            attach(*c, QStringLiteral("Doc_inA"), 1, scan, QStringLiteral("скан.pdf"));
        }
        const Run before = tool(tdb, {QStringLiteral("files"), tdb.dir(), QStringLiteral("--regnom"), QStringLiteral("a")});
        QVERIFY2(before.out.contains(QStringLiteral("скан.pdf")), qPrintable(before.out));
        {
            TDM1 dm;
            dm.clearIncomingArchive();
        }
        Run r = tool(tdb, {QStringLiteral("files"), tdb.dir(), QStringLiteral("--regnom"), QStringLiteral("a")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("No incoming card")), qPrintable(r.err));
        QCOMPARE(tool(tdb, {QStringLiteral("check"), tdb.dir()}).code, 0);
        r = tool(tdb, {QStringLiteral("cleared"), tdb.dir()});
        const QString batch = r.out.trimmed().section(QLatin1Char(' '), 0, 0);
        r = tool(tdb, {QStringLiteral("restore-cleared"), tdb.dir(), batch});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        r = tool(tdb, {QStringLiteral("files"), tdb.dir(), QStringLiteral("--regnom"), QStringLiteral("a")});
        QCOMPARE(r.out, before.out);
        const QString out = tdb.root() + QStringLiteral("/back.pdf");
        QCOMPARE(tool(tdb, {QStringLiteral("file-out"), tdb.dir(), r.out.section(QLatin1Char('\t'), 0, 0), out}).code, 0);
        QCOMPARE(readFile(out), scan);
    }

    void clearedBatchesListedAndPutBack()
    {
        TestDb tdb;
        tdb.execOther(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom) VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
        {
            TDM1 dm;
            dm.clearIncomingArchive();
        }
        Run r = tool(tdb, {QStringLiteral("cleared"), tdb.dir()});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QLatin1String("Doc_inA")) && r.out.contains(QLatin1String("3 cards")), qPrintable(r.out));
        const qint64 batch = r.out.trimmed().section(QLatin1Char(' '), 0, 0).toLongLong();
        QVERIFY(batch > 0);

        tdb.execOther(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom) VALUES (2, 'again')"));
        r = tool(tdb, {QStringLiteral("restore-cleared"), tdb.dir(), QString::number(batch)});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(QLatin1String("2 cards put back into Doc_inA")), qPrintable(r.out));
        QVERIFY2(r.err.contains(QStringLiteral("card 2 (Рег № b)")), qPrintable(r.err));
        QCOMPARE(scalar(tdb.file(), QStringLiteral("SELECT count(*) FROM Doc_inA")), 3);
        r = tool(tdb, {QStringLiteral("cleared"), tdb.dir()});
        QVERIFY2(r.out.contains(QLatin1String("1 cards")), qPrintable(r.out));

        for (const QString& bad : {QStringLiteral("99"), QStringLiteral("x"), QStringLiteral("-1")}) {
            r = tool(tdb, {QStringLiteral("restore-cleared"), tdb.dir(), bad});
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(bad), qPrintable(r.err));
        }
    }

    // The cleared batches are listed and put back wherever the database is: a directory, an
    // alias, or a server reached by a connection string or a service; copies of a server's
    // database are the server's own business.
    void clearedBatchesOnEveryTarget_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("how");
        QTest::newRow("directory") << TestDb::sqlite << "directory";
        QTest::newRow("alias of a directory") << TestDb::sqlite << "alias";
        QTest::newRow("connection string") << TestDb::postgresql << "connection";
        QTest::newRow("alias of a server") << TestDb::postgresql << "alias";
        QTest::newRow("service") << TestDb::postgresql << "service";
    }
    void clearedBatchesOnEveryTarget()
    {
        QFETCH(QString, backend);
        QFETCH(QString, how);
        TestDb tdb(backend, true);
        tdb.execOther(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom) VALUES (1, 'a'), (2, 'b')"));
        {
            TDM1 dm;
            dm.clearIncomingArchive();
        }
        QString target = how == QLatin1String("directory") ? tdb.dir() : how == QLatin1String("alias") ? QStringLiteral("alias:Doc") : tdb.connectionString();
        QFile services(tdb.root() + QStringLiteral("/services.conf"));
        struct Unset {
            ~Unset() { qunsetenv("PGSERVICEFILE"); }
        } unset;
        if (how == QLatin1String("service")) {
            QVERIFY(services.open(QIODevice::WriteOnly));
            services.write(QStringLiteral("[office]\nhost=%1\nport=%2\n%3\n")
                               .arg(qEnvironmentVariable("PGHOST"), qEnvironmentVariable("PGPORT", QStringLiteral("5432")), tdb.connectionString())
                               .toUtf8());
            services.close();
            qputenv("PGSERVICEFILE", services.fileName().toUtf8());
            target = QStringLiteral("service=office");
        }
        Run r = tool(tdb, {QStringLiteral("cleared"), target});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QLatin1String("Doc_inA")) && r.out.contains(QLatin1String("2 cards")), qPrintable(r.out + r.err));
        const qint64 batch = r.out.trimmed().section(QLatin1Char(' '), 0, 0).toLongLong();
        r = tool(tdb, {QStringLiteral("restore-cleared"), target, QString::number(batch)});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QLatin1String("2 cards put back into Doc_inA")), qPrintable(r.out + r.err));
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA")), 2);
        r = tool(tdb, {QStringLiteral("cleared"), target});
        QVERIFY2(r.code == 0 && r.out.contains(QLatin1String("keeps no cleared archive")), qPrintable(r.out + r.err));
        if (tdb.postgres()) {
            r = tool(tdb, {QStringLiteral("backup"), target});
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(QLatin1String("kept by its server")), qPrintable(r.err));
        }
    }

    // A database made before the store existed: the clearing refuses rather than lose the
    // cards, and upgrade adds the store.
    void earlierDatabaseIsUpgradedBeforeAClearingIsKept()
    {
        TestDb tdb;
        tdb.execOther(QStringLiteral("DROP TABLE Cleared; DROP TABLE Doc_inA_Cleared; DROP TABLE Doc_outA_Cleared;"
                                     "INSERT INTO Doc_inA (Id, Regnom) VALUES (1, 'a')"));
        {
            TDM1 dm;
            try {
                dm.clearIncomingArchive();
                QFAIL("cleared without a store");
            } catch (const db::DbError& e) {
                QVERIFY2(e.message().contains(QLatin1String("registron-db upgrade")), qPrintable(e.message()));
            }
            QCOMPARE(dm.T_in_arx->recordCount(), 1);
        }
        Run r = tool(tdb, {QStringLiteral("upgrade"), tdb.dir()});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QLatin1String("Added table Doc_inA_Cleared")) && r.out.contains(QLatin1String("is in order")), qPrintable(r.out));
        r = tool(tdb, {QStringLiteral("upgrade"), tdb.dir()});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QLatin1String("every table already")));
        TDM1 dm;
        dm.clearIncomingArchive();
        QCOMPARE(scalar(tdb.file(), QStringLiteral("SELECT count(*) FROM Doc_inA_Cleared WHERE Regnom = 'a'")), 1);
    }

    // A copy killed half-way leaves the earlier copies as they were and is no copy itself.
    void killedCopyLeavesEarlierCopiesIntact()
    {
        TestDb tdb;
        tdb.execOther(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000) "
                                     "INSERT INTO Doc_in (Regnom, Nazvan) SELECT 'r' || i, printf('%.500c', 'x') FROM n"));
        settle(tdb);
        const QString folder = backups::folderOf(QStringLiteral("Doc"));
        const QDateTime now = QDateTime::currentDateTime();
        QStringList earlier;
        for (int days : {2, 1})
            earlier << backups::take(tdb.file(), folder, backups::Kind::Automatic, now.addDays(-days));
        QVector<QByteArray> hashes;
        for (const QString& e : earlier)
            hashes << hashOf(e);

        bool caught = false;
        for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), tdb.root() + QStringLiteral("/config"));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(REGISTRON_DB_BIN), {QStringLiteral("backup"), tdb.dir(), folder});
            QVERIFY(p.waitForStarted());
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 20000 && p.state() == QProcess::Running) {
                const QStringList partial = QDir(folder).entryList({QLatin1Char('*') + db::partialSuffix()}, QDir::Files);
                if (!partial.isEmpty() && QFileInfo(QDir(folder).filePath(partial[0])).size() > 0) {
                    ::kill(pid_t(p.processId()), SIGKILL);
                    caught = true;
                    break;
                }
            }
            p.waitForFinished();
            if (p.exitStatus() == QProcess::NormalExit) {
                caught = false;  // it had finished first: its copy goes, and another try
                for (const QString& n : QDir(folder).entryList(QDir::Files))
                    if (!earlier.contains(QDir(folder).filePath(n)))
                        QFile::remove(QDir(folder).filePath(n));
            }
        }
        QVERIFY(caught);
        for (int i = 0; i < earlier.size(); ++i) {
            QCOMPARE(hashOf(earlier[i]), hashes[i]);
            QCOMPARE(db::integrityProblem(earlier[i]), QString());
        }
        const QVector<backups::Copy> copies = backups::copies(folder);
        QCOMPARE(copies.size(), 2);
        QCOMPARE(copies.at(0).path, earlier.at(1));
        QCOMPARE(copies.at(1).path, earlier.at(0));
        // the next copy is made as usual
        const QString next = backups::take(tdb.file(), folder);
        QCOMPARE(db::integrityProblem(next), QString());
        QCOMPARE(backups::copies(folder).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TstBackupTool)
#include "tst_backuptool.moc"
