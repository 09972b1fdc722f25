// The database tool's copies, restore and cleared batches, run as the clerk's administrator
// runs them.
#include "common/testdb.h"
#include "data/backups.h"
#include "data/clearedstore.h"
#include "data/databasecare.h"
#include "data/dm1.h"
#include "db/backup.h"
#include "db/database.h"
#include "db/dberror.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

namespace {

struct Run {
    int code = -1;
    QString out, err;
};

Run tool(const TestDb& tdb, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tdb.root() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), tdb.root() + QStringLiteral("/data"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(REGISTRON_DB_BIN), args);
    if (!p.waitForFinished(120000))
        qFatal("registron-db did not finish");
    Run r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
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
            auto c = db::openSqlite(copy, true);
            c->exec(QStringLiteral("CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x')"));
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
