// The database tool on a PostgreSQL server: create, check, demo, the alias of a server's
// database, and copying a database between the engines.
#include "common/testdb.h"
#include "common/toolrun.h"
#include "data/attachments.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/journal.h"
#include "db/sql.h"
#include "db/table.h"
#include "tools/demo.h"
#include "schema/schema.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

namespace {

using Run = ToolRun;

Run tool(const QStringList& args, const QProcessEnvironment& extra = {}) { return runDbTool(args, extra); }

// every row of every table, in key order, as text: what two databases must agree on
QStringList dump(db::Connection& c, const QString& table)
{
    QStringList out;
    QStringList cols;
    for (const db::ColumnInfo& ci : c.columns(table))
        cols << c.quote(ci.name);
    auto st = c.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(cols.join(','), c.quote(table)));
    QVector<db::Row> rows;
    db::readRows(*st, rows);
    for (const db::Row& r : rows) {
        QStringList f;
        for (const QVariant& v : r)
            f << (v.isNull() ? QStringLiteral("<null>") : v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 17) : v.toString());
        out << f.join(QLatin1Char('|'));
    }
    return out;
}

qint64 scalar(db::Connection& c, const QString& sql)
{
    auto st = c.prepare(sql);
    return db::readValue(*st).toLongLong();
}

tools::DemoSize small()
{
    tools::DemoSize s;
    s.incoming = 80;
    s.outgoing = 40;
    s.today = QDate(2024, 6, 17);
    return s;
}

QByteArray bytes(qint64 size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(g.generate() & 0xff);
    return b;
}

files::Attachment attach(db::Connection& c, const QString& table, const QString& regnom, const QByteArray& data, const QString& name)
{
    QBuffer b;
    b.setData(data);
    b.open(QIODevice::ReadOnly);
    return files::add(c, table, scalar(c, QStringLiteral("SELECT Id FROM %1 WHERE %2 = '%3'").arg(table, table.startsWith(QLatin1String("Doc_in")) ? "Regnom" : "Ish_N", regnom)), b, name);
}

} // namespace

class TstCopy : public QObject {
    Q_OBJECT
private slots:
    void copiesToAServerAndBack();
    void copyCarriesTheFiles();
    void copyRefusesADamagedFile();
    void copyRefuses_data();
    void copyRefuses();
    void failedCopyLeavesTheDestinationEmpty();
    void aliasOfAServerDatabase_data();
    void aliasOfAServerDatabase();
    void createCheckAndDemoOnAServer();
};

void TstCopy::copiesToAServerAndBack()
{
    TestDb server(TestDb::postgresql, false);
    QTemporaryDir tmp;
    const QString from = tmp.filePath(QStringLiteral("from")), back = tmp.filePath(QStringLiteral("back"));
    tools::fillDemo(from, small());
    // the newest card is archived: its number stays given, on the other engine too
    qint64 archived = 0;
    {
        auto c = db::openSqlite(QDir(from).filePath(db::Database::databaseFileName()));
        archived = scalar(*c, QStringLiteral("SELECT max(Id) FROM Doc_in"));
        c->exec(QStringLiteral("DELETE FROM Doc_inA WHERE Id = %1; INSERT INTO Doc_inA (Id, Regnom) SELECT Id, Regnom FROM Doc_in WHERE Id = %1;"
                               "DELETE FROM Doc_in WHERE Id = %1").arg(archived));
        // text with every character the bulk transfer escapes, one that reads like its empty
        // mark, and a number that needs all of its digits
        c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom, Nazvan, Fabula, Rez1) VALUES ('esc', 'tab' || char(9) || 'back\\slash' || char(10) || "
                               "'line' || char(13) || 'cr' || char(8) || char(11) || char(12) || 'end\\', char(92) || 'N', '');"
                               "INSERT INTO Doc_out (Ish_N, Nom) VALUES ('esc', 0.30000000000000004)"));
    }
    Run r = tool({QStringLiteral("copy"), from, server.connectionString()});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(r.out.contains(QLatin1String("Doc_in: 80 rows")));
    r = tool({QStringLiteral("check"), server.connectionString()});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    r = tool({QStringLiteral("copy"), server.connectionString(), back});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    r = tool({QStringLiteral("check"), back});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));

    auto a = db::openSqlite(QDir(from).filePath(db::Database::databaseFileName()));
    auto b = db::openSqlite(QDir(back).filePath(db::Database::databaseFileName()));
    auto pg = server.openOther();
    for (const QString& t : a->tables()) {
        // the program's tables; a text index is the engine's own, made from them
        if (t.startsWith(QLatin1String("sqlite_")) || t.contains(QLatin1String("_words")))
            continue;
        if (t == db::journal::kTable) {
            // the journal comes over as it was, and each copy adds its own entry after it
            const QStringList src = dump(*a, t), there = dump(*pg, t), got = dump(*b, t);
            QCOMPARE(there.size(), src.size() + 1);
            QCOMPARE(got.size(), src.size() + 2);
            QCOMPARE(got.mid(0, src.size()), src);
            QVERIFY(db::journal::verify(*b).isEmpty());
            continue;
        }
        QCOMPARE(dump(*b, t), dump(*a, t));
        QCOMPARE(dump(*pg, t).size(), dump(*a, t).size());
    }
    // the numbering goes on past the archived card on both engines
    for (db::Connection* c : {pg.get(), b.get()}) {
        c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('new')"));
        QVERIFY(scalar(*c, QStringLiteral("SELECT Id FROM Doc_in WHERE Regnom = 'new'")) > archived);
    }
}

// The files of the cards go from a database file to a server and back with their numbers,
// names, who added them when, their SHA-256 and every byte; a removed file stays removed, a
// file on two cards stays stored once.
void TstCopy::copyCarriesTheFiles()
{
    TestDb server(TestDb::postgresql, false);
    QTemporaryDir tmp;
    const QString from = tmp.filePath(QStringLiteral("from")), back = tmp.filePath(QStringLiteral("back"));
    tools::createDatabase(from);
    const QByteArray scan = bytes(files::kPartSize * 5 / 2 + 7, 1), note = bytes(3000, 2);
    {
        auto c = db::openSqlite(QDir(from).filePath(db::Database::databaseFileName()));
        c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('В-1'); INSERT INTO Doc_out (Ish_N) VALUES ('7'); INSERT INTO Doc_inA (Id, Regnom) VALUES (90, 'А-9')"));
        attach(*c, QStringLiteral("Doc_in"), QStringLiteral("В-1"), scan, QStringLiteral("скан.pdf"));
        attach(*c, QStringLiteral("Doc_out"), QStringLiteral("7"), scan, QStringLiteral("тот же скан.pdf"));
        attach(*c, QStringLiteral("Doc_inA"), QStringLiteral("А-9"), QByteArray(), QStringLiteral("пусто.txt"));
        files::remove(*c, attach(*c, QStringLiteral("Doc_in"), QStringLiteral("В-1"), note, QStringLiteral("черновик.odt")));
    }
    const QString sqliteFrom = QDir(from).filePath(db::Database::databaseFileName());
    Run r = tool({QStringLiteral("copy"), from, server.connectionString()});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QLatin1String("Attachment: 4 rows")) && r.out.contains(QLatin1String("Files_content: 3 rows"))
                 && r.out.contains(QLatin1String("Files_part: 4 rows")),
             qPrintable(r.out));
    r = tool({QStringLiteral("copy"), server.connectionString(), back});
    QVERIFY2(r.code == 0, qPrintable(r.err));

    auto a = db::openSqlite(sqliteFrom);
    auto pg = server.openOther();
    auto b = db::openSqlite(QDir(back).filePath(db::Database::databaseFileName()));
    for (const QString& t : {files::kAttachments, files::kContent}) {
        QCOMPARE(dump(*pg, t), dump(*a, t));
        QCOMPARE(dump(*b, t), dump(*a, t));
    }
    const QString there = server.connectionString();
    for (const QString& db : {there, back}) {
        r = tool({QStringLiteral("check"), db});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        // listed as in the source, and every byte written out again
        for (const QStringList& card : {QStringList{"--regnom", "В-1"}, QStringList{"--ish", "7"}, QStringList{"--regnom", "А-9"}}) {
            const Run here = tool(QStringList{QStringLiteral("files"), from} + card), copied = tool(QStringList{QStringLiteral("files"), db} + card);
            QCOMPARE(copied.code, 0);
            QCOMPARE(copied.out, here.out);
        }
        for (const files::Attachment& f : {files::byId(*a, 1), files::byId(*a, 2), files::byId(*a, 3)}) {
            const QString out = tmp.filePath(QStringLiteral("out-%1-%2").arg(db == there ? "pg" : "back").arg(f.id));
            r = tool({QStringLiteral("file-out"), db, QString::number(f.id), out});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QVERIFY(r.out.contains(f.hash));
            QFile got(out);
            QVERIFY(got.open(QIODevice::ReadOnly));
            QCOMPARE(got.readAll(), f.id == 3 ? QByteArray() : scan);
        }
    }
    const files::Attachment removed = files::byId(*b, 4);
    QVERIFY(!removed.removedAt.isNull());
    QCOMPARE(removed, files::byId(*a, 4));
    QCOMPARE(files::byId(*pg, 4), removed);
    files::undoRemove(*b, 4);
    auto in = files::open(*b, files::byId(*b, 4));
    QCOMPARE(in->readAll(), note);
}

// A file whose bytes were damaged in the source is not carried over as sound: the copy is
// refused and the destination stays empty.
void TstCopy::copyRefusesADamagedFile()
{
    TestDb server(TestDb::postgresql, true);
    QTemporaryDir tmp;
    const QString from = tmp.filePath(QStringLiteral("from"));
    tools::createDatabase(from);
    {
        auto c = db::openSqlite(QDir(from).filePath(db::Database::databaseFileName()));
        c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('В-1')"));
        attach(*c, QStringLiteral("Doc_in"), QStringLiteral("В-1"), bytes(files::kPartSize + 1, 3), QStringLiteral("скан.pdf"));
        c->exec(QStringLiteral("UPDATE Files_part SET Data = zeroblob(length(Data)) WHERE Part = 1"));
    }
    const Run r = tool({QStringLiteral("copy"), from, server.connectionString()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String("its bytes are damaged")) && r.err.contains(QLatin1String("nothing was copied")), qPrintable(r.err));
    for (const QString& t : {QStringLiteral("Doc_in"), files::kAttachments, files::kContent, files::kParts})
        QCOMPARE(server.scalarOther(QStringLiteral("SELECT count(*) FROM %1").arg(t)), 0);
}

void TstCopy::copyRefuses_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("server destination holds a card") << "pgfull" << "already holds data";
    QTest::newRow("file destination holds a card") << "filefull" << "already holds data";
    QTest::newRow("source without an index") << "badsource" << "source database is not in order";
    QTest::newRow("password in the connection string") << "password" << "may not carry a password";
}

void TstCopy::copyRefuses()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    TestDb server(TestDb::postgresql, true);
    QTemporaryDir tmp;
    const QString from = tmp.filePath(QStringLiteral("from")), full = tmp.filePath(QStringLiteral("full"));
    tools::fillDemo(from, small());
    QString src = from, dest = server.connectionString();
    if (fault == QLatin1String("pgfull"))
        server.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('theirs')"));
    else if (fault == QLatin1String("filefull")) {
        tools::createDatabase(full);
        db::openSqlite(QDir(full).filePath(db::Database::databaseFileName()))->exec(QStringLiteral("INSERT INTO Doc_out (Ish_N) VALUES ('theirs')"));
        src = server.connectionString();
        dest = full;
        server.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('1')"));
    } else if (fault == QLatin1String("badsource"))
        db::openSqlite(QDir(from).filePath(db::Database::databaseFileName()))->exec(QStringLiteral("DROP INDEX reg"));
    else if (fault == QLatin1String("password"))
        dest += QStringLiteral(" password=secret");
    const Run r = tool({QStringLiteral("copy"), src, dest});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(!r.err.contains(QLatin1String("secret")));
    // nothing was written
    if (fault == QLatin1String("filefull")) {
        auto c = db::openSqlite(QDir(full).filePath(db::Database::databaseFileName()));
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Doc_in")), 0);
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Doc_out")), 1);
    } else
        QCOMPARE(server.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out")), 0);
}

void TstCopy::failedCopyLeavesTheDestinationEmpty()
{
    TestDb server(TestDb::postgresql, true);
    QTemporaryDir tmp;
    const QString from = tmp.filePath(QStringLiteral("from"));
    tools::fillDemo(from, small());
    // a day the file database took as typed and the server keeps no such day: refused after
    // the incoming register went over
    db::openSqlite(QDir(from).filePath(db::Database::databaseFileName()))->exec(QStringLiteral("UPDATE Doc_out SET Date_doc = '2003-02-29' WHERE Id = (SELECT max(Id) FROM Doc_out)"));
    const Run r = tool({QStringLiteral("copy"), from, server.connectionString()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String("Table 'Doc_out'")), qPrintable(r.err));
    auto c = server.openOther();
    for (const QString& t : {QStringLiteral("Doc_in"), QStringLiteral("Doc_in_OnControl"), QStringLiteral("Avtor"), QStringLiteral("Doc_out")})
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM %1").arg(t)), 0);
    QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Constant")), 1);  // the new database's empty row
    QCOMPARE(tool({QStringLiteral("check"), server.connectionString()}).code, 0);
}

void TstCopy::aliasOfAServerDatabase_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("service");  // what the alias file holds
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("code");
    QTest::newRow("service") << "service=office" << "office" << "" << 0;
    QTest::newRow("connection string") << "host=/run/db dbname=doc" << "" << "host=/run/db dbname=doc" << 0;
    QTest::newRow("password") << "dbname=doc password=secret" << "" << "" << 1;
    QTest::newRow("password in a URI") << "postgresql://clerk:secret@db1/doc" << "" << "" << 1;
    QTest::newRow("malformed") << "dbname='doc" << "" << "" << 1;
}

void TstCopy::aliasOfAServerDatabase()
{
    QFETCH(QString, connection);
    QFETCH(QString, service);
    QFETCH(QString, stored);
    QFETCH(int, code);
    QTemporaryDir tmp;
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.path());
    const Run r = tool({QStringLiteral("alias"), QStringLiteral("Doc"), QStringLiteral("--postgresql"), connection}, env);
    QCOMPARE(r.code, code);
    QVERIFY(!(r.out + r.err).contains(QLatin1String("secret")));
    QSettings ini(tmp.filePath(QStringLiteral("registron/aliases.ini")), QSettings::IniFormat);
    if (code != 0) {
        QVERIFY(!ini.childGroups().contains(QStringLiteral("Doc")));
        return;
    }
    QCOMPARE(ini.value(QStringLiteral("Doc/driver")).toString(), QStringLiteral("postgresql"));
    QCOMPARE(ini.value(QStringLiteral("Doc/service")).toString(), service);
    QCOMPARE(ini.value(QStringLiteral("Doc/connection")).toString(), stored);
}

void TstCopy::createCheckAndDemoOnAServer()
{
    TestDb server(TestDb::postgresql, false);
    const QString db = server.connectionString();
    QCOMPARE(tool({QStringLiteral("create"), db}).code, 0);
    Run r = tool({QStringLiteral("create"), db});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QLatin1String("already holds")));
    QCOMPARE(tool({QStringLiteral("check"), db}).code, 0);
    QCOMPARE(tool({QStringLiteral("demo"), db}).code, 0);
    QVERIFY(server.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")) > 0);
    r = tool({QStringLiteral("demo"), db});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QLatin1String("already holds data")));

    // the program opens it through a service of libpq's service file, named by the alias
    QTemporaryDir tmp;
    QFile services(tmp.filePath(QStringLiteral("services.conf")));
    QVERIFY(services.open(QIODevice::WriteOnly));
    services.write(QStringLiteral("[office]\nhost=%1\nport=%2\n%3\n")
                       .arg(qEnvironmentVariable("PGHOST"), qEnvironmentVariable("PGPORT", QStringLiteral("5432")), db)
                       .toUtf8());
    services.close();
    qputenv("PGSERVICEFILE", services.fileName().toUtf8());
    QProcessEnvironment env;
    env.insert(QStringLiteral("PGSERVICEFILE"), services.fileName());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_CONFIG_HOME"));
    QCOMPARE(tool({QStringLiteral("alias"), QStringLiteral("Doc"), QStringLiteral("--postgresql"), QStringLiteral("service=office")}, env).code, 0);
    QCOMPARE(tool({QStringLiteral("check"), QStringLiteral("alias:Doc")}, env).code, 0);
    db::Database::closeAll();
    db::Table t;
    t.setDatabaseName(QStringLiteral("Doc"));
    t.setTableName(QStringLiteral("Doc_in"));
    t.open();
    QCOMPARE(t.recordCount(), server.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")));
    t.close();
    qunsetenv("PGSERVICEFILE");

    // a kept count's trigger gone is found
    server.execOther(QStringLiteral("DROP TRIGGER \"Doc_in_Doc_in_OnControl_del\" ON Doc_in"));
    r = tool({QStringLiteral("check"), db});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QLatin1String("Doc_in_Doc_in_OnControl_del")), qPrintable(r.out));
}

QTEST_GUILESS_MAIN(TstCopy)
#include "tst_copy.moc"
