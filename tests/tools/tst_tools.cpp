#include "common/testdb.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/journal.h"
#include "db/sql.h"
#include "tools/demo.h"
#include "schema/schema.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using tools::DemoSize;

namespace {

const QDate kToday(2024, 6, 17);

DemoSize smallDemo()
{
    DemoSize s;
    s.today = kToday;
    return s;
}

QString dbFile(const QString& dir) { return QDir(dir).filePath(db::Database::databaseFileName()); }

qint64 scalar(db::Connection& c, const QString& sql)
{
    auto st = c.prepare(sql);
    return st->step() ? st->column(0).toLongLong() : -1;
}

// Every row of every table, as text, in stored order.
QStringList dump(const QString& dir)
{
    auto c = db::openSqlite(dbFile(dir));
    QStringList out;
    for (const tools::TableDef& t : tools::schema()) {
        auto st = c->prepare(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(c->quote(t.name)));
        while (st->step()) {
            QStringList row{t.name};
            for (int i = 0; i < st->columnCount(); ++i) {
                const QVariant v = st->column(i);
                row << (v.isNull() ? QStringLiteral("<null>") : QString::fromUtf8(v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8()));
            }
            out << row.join(QLatin1Char('|'));
        }
    }
    return out;
}

// A copy of the database in `from` made in `to`, whose table of incoming cards has a page
// overwritten with bytes no page can hold, as a failing disk leaves it.
void damagedCopy(const QString& from, const QString& to)
{
    QVERIFY(QDir().mkpath(to));
    QVERIFY(QFile::copy(dbFile(from), dbFile(to)));
    qint64 page = 0, size = 0;
    {
        auto c = db::openSqlite(dbFile(to));
        page = scalar(*c, QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = 'Doc_in'"));
        size = scalar(*c, QStringLiteral("PRAGMA page_size"));
    }
    QVERIFY(page > 1 && size > 0);
    QFile f(dbFile(to));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek((page - 1) * size));
    f.write(QByteArray(int(size), char(0xA5)));
}

int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TstTools : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_demo;  // a database filled once with the small demo data, only read by the tests

    QString run(const QStringList& args, int* code, QString* err = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_tmp.filePath(QStringLiteral("config")));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(REGISTRON_DB_BIN), args);
        if (!p.waitForFinished(120000))
            qFatal("registron-db did not finish");
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        if (err)
            *err = QString::fromLocal8Bit(p.readAllStandardError());
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_demo = m_tmp.filePath(QStringLiteral("demo"));
        tools::fillDemo(m_demo, smallDemo());
    }

    // ---- create and check ------------------------------------------------------------------

    void createdDatabaseChecksClean()
    {
        TestDb t;
        QCOMPARE(tools::checkDatabase(t.dir()), QStringList());
    }

    void createRefusesExistingDatabase()
    {
        TestDb t;
        t.execOther(QStringLiteral("INSERT INTO Tip (Id, Tip) VALUES (1, 'Письмо')"));
        QVERIFY_THROWS_EXCEPTION(db::DbError, tools::createDatabase(t.dir()));
        QCOMPARE(tools::checkDatabase(t.dir()), QStringList());
        QCOMPARE(t.scalarOther(QStringLiteral("SELECT count(*) FROM Tip")), 1);
    }

    void createdFilesAreOwnerOnly()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("new/Doc"));
        tools::createDatabase(dir);
        QCOMPARE(modeOf(dir), 0700);
        QCOMPARE(modeOf(dbFile(dir)), 0600);
    }

    void checkFindsBrokenTable_data()
    {
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing table") << QStringList{QStringLiteral("DROP TABLE Rez2")} << QStringLiteral("Table 'Rez2' is missing");
        QTest::newRow("missing field") << QStringList{TestDb::withoutJournal(QStringLiteral("Doc_out")) + QStringLiteral("ALTER TABLE Doc_out DROP COLUMN Resh")}
                                       << QStringLiteral("Table 'Doc_out': field 'Resh' is missing");
        QTest::newRow("string of another size")
            << QStringList{QStringLiteral("DROP TABLE Tip"),
                           QStringLiteral("CREATE TABLE Tip (Id INTEGER PRIMARY KEY CHECK (Id BETWEEN -32768 AND 32767), Tip VARCHAR(20))")}
            << QStringLiteral("Table 'Tip': field 'Tip' has size 20, expected 40");
        QTest::newRow("code of another type")
            << QStringList{QStringLiteral("DROP TABLE Doc_outA"),
                           QStringLiteral("CREATE TABLE Doc_outA (Id INTEGER PRIMARY KEY AUTOINCREMENT, Nom FLOAT, Date_doc DATE, "
                                          "Ish_N VARCHAR(12), Avtor VARCHAR(25), Nazvan TEXT, Podpis INTEGER, Client FLOAT, "
                                          "Date_otpr DATE, Resh VARCHAR(25), Date_isp DATE)")}
            << QStringLiteral("Table 'Doc_outA': field 'Podpis' has type Integer, expected SmallInt");
        QTest::newRow("date kept as text")
            << QStringList{QStringLiteral("DROP TABLE Doc_outA"),
                           QStringLiteral("CREATE TABLE Doc_outA (Id INTEGER PRIMARY KEY AUTOINCREMENT, Nom FLOAT, Date_doc VARCHAR(10), "
                                          "Ish_N VARCHAR(12), Avtor VARCHAR(25), Nazvan TEXT, Podpis SMALLINT, Client FLOAT, "
                                          "Date_otpr DATE, Resh VARCHAR(25), Date_isp DATE)")}
            << QStringLiteral("Table 'Doc_outA': field 'Date_doc' has type String, expected Date");
        QTest::newRow("trigger of a kept count missing")
            << QStringList{QStringLiteral("DROP TRIGGER Doc_in_Doc_in_OnControl_ins")}
            << QStringLiteral("Table 'Doc_in': trigger 'Doc_in_Doc_in_OnControl_ins' is missing");
        QTest::newRow("kept count out of step")
            << QStringList{QStringLiteral("INSERT INTO Doc_out_Dates (Date_isp, n) VALUES ('2004-03-05', 1)")}
            << QStringLiteral("Table 'Doc_out': its counts kept for the launcher do not agree with it");
    }
    void checkFindsBrokenTable()
    {
        QFETCH(QStringList, sql);
        QFETCH(QString, problem);
        TestDb t;
        for (const QString& s : sql)
            t.execOther(s);
        const QStringList problems = tools::checkDatabase(t.dir());
        QVERIFY2(problems.contains(problem), qPrintable(problems.join('\n')));
        // what follows from the fault (shifted positions, a dropped index) is told, nothing else
        const QString table = problem.section(QLatin1Char('\''), 1, 1);
        for (const QString& p : problems)
            QVERIFY2(p.startsWith(QStringLiteral("Table '%1'").arg(table)), qPrintable(p));
    }

    void checkFindsDamagedPages()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("Doc"));
        damagedCopy(m_demo, dir);
        const QStringList problems = tools::checkDatabase(dir);
        QVERIFY2(!problems.isEmpty() && problems[0].startsWith(QLatin1String("Damaged: ")), qPrintable(problems.join('\n')));
        QVERIFY2(problems[0].contains(QLatin1String("'Doc_in'")), qPrintable(problems[0]));  // the table hit is named
    }

    void checkOfUnreadableDatabase_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing directory") << "missing" << "not found";
        QTest::newRow("directory without database") << "empty" << "not found";
        QTest::newRow("file that is no database") << "foreign" << "is not a database file";
    }
    void checkOfUnreadableDatabase()
    {
        QFETCH(QString, what);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("Doc"));
        if (what != QLatin1String("missing"))
            QVERIFY(QDir().mkpath(dir));
        if (what == QLatin1String("foreign")) {
            QFile f(dbFile(dir));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Name;Address\nИванов;Самара\n");
        }
        const QStringList problems = tools::checkDatabase(dir);
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems[0].contains(message), qPrintable(problems[0]));
        QVERIFY2(problems[0].contains(dir), qPrintable(problems[0]));
    }

    // ---- demo data -------------------------------------------------------------------------

    void demoFillsEveryTable()
    {
        QCOMPARE(tools::checkDatabase(m_demo), QStringList());
        auto c = db::openSqlite(dbFile(m_demo));
        for (const tools::TableDef& t : tools::schema())
            if (t.name != db::journal::kTable)
                QVERIFY2(scalar(*c, QStringLiteral("SELECT count(*) FROM %1").arg(c->quote(t.name))) > 0, qPrintable(t.name));
        // made-up data have no history: the journal begins with what is done to them
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Journal")), 0);
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Constant")), 1);
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Constant WHERE Vedom IS NOT NULL AND Mesto IS NOT NULL AND Name IS NOT NULL "
                                           "AND Boss IS NOT NULL AND Otv IS NOT NULL")),
                 1);
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Doc_in")), smallDemo().incoming);
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Doc_out")), smallDemo().outgoing);
        for (const char* tip : {"Письмо", "Приказ", "Распоряжение", "Запрос", "Жалоба", "Заявление"})
            QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Tip WHERE Tip = '%1'").arg(QString::fromUtf8(tip))), 1);
    }

    // Every stored value is what its field can hold: strings within their size in characters,
    // empty values as NULL, dates as ISO text of the years a masked field accepts, codes in range.
    void demoValuesFitTheirFields()
    {
        auto c = db::openSqlite(dbFile(m_demo));
        for (const tools::TableDef& t : tools::schema()) {
            for (const tools::ColumnDef& cd : t.columns) {
                const QString col = c->quote(cd.field.name), tab = c->quote(t.name);
                const QString where = QStringLiteral("%1 IS NOT NULL AND NOT (%2)");
                QString ok;
                switch (cd.field.type) {
                case db::FieldType::String:
                    ok = QStringLiteral("typeof(%1) = 'text' AND %1 <> '' AND length(%1) <= %2").arg(col).arg(cd.field.size);
                    break;
                case db::FieldType::Memo:
                    ok = QStringLiteral("typeof(%1) = 'text' AND %1 <> ''").arg(col);
                    break;
                case db::FieldType::Date:
                    ok = QStringLiteral("typeof(%1) = 'text' AND date(%1) = %1 AND %1 BETWEEN '2000-01-01' AND '2099-12-31'").arg(col);
                    break;
                case db::FieldType::SmallInt:
                    ok = QStringLiteral("typeof(%1) = 'integer' AND %1 BETWEEN 1 AND 32767").arg(col);
                    break;
                case db::FieldType::Integer:
                case db::FieldType::AutoInc:
                    ok = QStringLiteral("typeof(%1) = 'integer' AND %1 >= 1").arg(col);
                    break;
                case db::FieldType::Float:
                    ok = QStringLiteral("typeof(%1) = 'real' AND %1 > 0").arg(col);
                    break;
                case db::FieldType::Blob:
                    ok = QStringLiteral("typeof(%1) = 'blob'").arg(col);
                    break;
                case db::FieldType::Unknown:
                    QFAIL("unknown field type in the schema");
                }
                const qint64 bad = scalar(*c, QStringLiteral("SELECT count(*) FROM %1 WHERE ").arg(tab) + where.arg(col, ok));
                QVERIFY2(bad == 0, qPrintable(QStringLiteral("%1.%2: %3 bad values").arg(t.name, cd.field.name).arg(bad)));
            }
        }
        // the text really is Russian, stored as UTF-8 characters rather than bytes
        QVERIFY(scalar(*c, QStringLiteral("SELECT count(*) FROM Doc_in WHERE Kontrol = 'Исполнено' AND length(Kontrol) = 9")) > 0);
    }

    void demoRefersOnlyToExistingCodes_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("book");
        for (const char* t : {"Doc_in", "Doc_inA"}) {
            QTest::addRow("%s.Avtor", t) << t << "Avtor" << "Avtor";
            QTest::addRow("%s.Tip", t) << t << "Tip" << "Tip";
            QTest::addRow("%s.Isp", t) << t << "Isp" << "Isp_in";
            QTest::addRow("%s.A1_rez", t) << t << "A1_rez" << "Rez";
            QTest::addRow("%s.A2_rez", t) << t << "A2_rez" << "Rez2";
        }
        for (const char* t : {"Doc_out", "Doc_outA"}) {
            QTest::addRow("%s.Podpis", t) << t << "Podpis" << "Rez";
            QTest::addRow("%s.Client", t) << t << "Client" << "Client";
        }
    }
    void demoRefersOnlyToExistingCodes()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, book);
        auto c = db::openSqlite(dbFile(m_demo));
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NOT NULL AND %2 NOT IN (SELECT Id FROM %3)").arg(table, field, book)), 0);
        QVERIFY(scalar(*c, QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NOT NULL").arg(table, field)) > 0);
        if (!table.endsWith(QLatin1Char('A')))  // the registers also show cards without that reference
            QVERIFY(scalar(*c, QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NULL").arg(table, field)) > 0);
        QVERIFY(scalar(*c, QStringLiteral("SELECT max(Id) FROM %1").arg(book)) <= 32767);
    }

    void demoControlStatuses()
    {
        auto c = db::openSqlite(dbFile(m_demo));
        const QString today = kToday.toString(Qt::ISODate);
        auto n = [&](const QString& where) { return scalar(*c, QStringLiteral("SELECT count(*) FROM Doc_in WHERE ") + where); };
        QCOMPARE(n(QStringLiteral("Kontrol NOT IN ('Контроль', 'Исполнено')")), 0);
        QVERIFY(n(QStringLiteral("Kontrol IS NULL")) > 0);
        QVERIFY(n(QStringLiteral("Kontrol = 'Контроль' AND Date_isp < '%1'").arg(today)) > 0);   // overdue
        QVERIFY(n(QStringLiteral("Kontrol = 'Контроль' AND Date_isp >= '%1'").arg(today)) > 0);  // still in time
        QCOMPARE(n(QStringLiteral("Kontrol = 'Контроль' AND (Date_isp IS NULL OR Data_isp IS NOT NULL)")), 0);
        QVERIFY(n(QStringLiteral("Kontrol = 'Исполнено'")) > 0);
        QCOMPARE(n(QStringLiteral("Kontrol = 'Исполнено' AND (Data_isp IS NULL OR Data_isp < \"Date\")")), 0);
        QCOMPARE(n(QStringLiteral("\"Date\" > '%1' OR Data_isp > '%1'").arg(today)), 0);
        // archived cards keep Ids that the registers do not use
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Doc_inA WHERE Id IN (SELECT Id FROM Doc_in)")), 0);
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Doc_outA WHERE Id IN (SELECT Id FROM Doc_out)")), 0);
        // a card added later gets an Id that no archived card has
        c->begin(false);
        c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('x')"));
        const qint64 id = c->lastInsertId();
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Doc_inA WHERE Id = %1").arg(id)), 0);
        c->rollback();
    }

    void demoIsDeterministic()
    {
        QTemporaryDir tmp;
        tools::fillDemo(tmp.filePath(QStringLiteral("a")), smallDemo());
        tools::fillDemo(tmp.filePath(QStringLiteral("b")), smallDemo());
        const QStringList a = dump(tmp.filePath(QStringLiteral("a")));
        QCOMPARE(dump(tmp.filePath(QStringLiteral("b"))), a);
        DemoSize other = smallDemo();
        other.seed += 1;
        tools::fillDemo(tmp.filePath(QStringLiteral("c")), other);
        QVERIFY(dump(tmp.filePath(QStringLiteral("c"))) != a);
    }

    void demoRefusesDatabaseWithData()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("Doc"));
        tools::createDatabase(dir);
        {
            auto c = db::openSqlite(dbFile(dir));
            c->exec(QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (7, 'Свой автор')"));
        }
        const QStringList before = dump(dir);
        QVERIFY_THROWS_EXCEPTION(db::DbError, tools::fillDemo(dir, smallDemo()));
        QCOMPARE(dump(dir), before);
    }

    void demoRefusesDatabaseOfOtherTables()
    {
        TestDb t;
        t.execOther(TestDb::withoutJournal(QStringLiteral("Doc_in")) + QStringLiteral("ALTER TABLE Doc_in DROP COLUMN Fabula"));
        QVERIFY_THROWS_EXCEPTION(db::DbError, tools::fillDemo(t.dir(), smallDemo()));
        QCOMPARE(t.scalarOther(QStringLiteral("SELECT count(*) FROM Avtor")), 0);
    }

    // The fast fill for benchmarks leaves the same kind of database: indexes, log mode, control share.
    void bulkDemoLeavesSoundDatabase()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("big"));
        DemoSize s = DemoSize::benchmark(5000);
        s.today = kToday;
        tools::fillDemo(dir, s);
        QCOMPARE(tools::checkDatabase(dir), QStringList());
        auto c = db::openSqlite(dbFile(dir));
        auto st = c->prepare(QStringLiteral("PRAGMA journal_mode"));
        QVERIFY(st->step());
        QCOMPARE(st->column(0).toByteArray(), QByteArray("wal"));
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Doc_in")), 5000);
        const qint64 onControl = scalar(*c, QStringLiteral("SELECT count(*) FROM Doc_in WHERE Kontrol = 'Контроль'"));
        QVERIFY2(onControl > 350 && onControl < 650, qPrintable(QString::number(onControl)));
        QVERIFY(scalar(*c, QStringLiteral("SELECT count(*) FROM Avtor")) >= 300);
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM Doc_in WHERE length(Regnom) > 10 OR \"Date\" < '2000-01-01'")), 0);
        auto ic = c->prepare(QStringLiteral("PRAGMA integrity_check"));
        QVERIFY(ic->step());
        QCOMPARE(ic->column(0).toByteArray(), QByteArray("ok"));
    }

    // ---- the command-line tool -------------------------------------------------------------

    void commandExitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");
        // %new: a directory not yet made; %db: an empty database; %demo: a database with demo
        // data; %foreign: a directory whose database file is no database
        QTest::newRow("no arguments") << QStringList{} << 2 << "" << "Usage";
        QTest::newRow("unknown command") << QStringList{"frobnicate", "%db"} << 2 << "" << "Usage";
        QTest::newRow("create without directory") << QStringList{"create"} << 2 << "" << "Usage";
        QTest::newRow("check with extra argument") << QStringList{"check", "%db", "more"} << 2 << "" << "Usage";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage" << "";
        QTest::newRow("create") << QStringList{"create", "%new"} << 0 << "Created" << "";
        QTest::newRow("create over a database") << QStringList{"create", "%db"} << 1 << "" << "already holds a database";
        QTest::newRow("check of a sound database") << QStringList{"check", "%db"} << 0 << "in order" << "";
        QTest::newRow("check of demo data") << QStringList{"check", "%demo"} << 0 << "in order" << "";
        QTest::newRow("check of a missing directory") << QStringList{"check", "%new"} << 1 << "not found" << "";
        QTest::newRow("check of a foreign file") << QStringList{"check", "%foreign"} << 1 << "is not a database file" << "";
        QTest::newRow("check of a damaged file") << QStringList{"check", "%damaged"} << 1 << "Damaged: " << "";
        QTest::newRow("demo into a new directory") << QStringList{"demo", "%new"} << 0 << "Doc_in: 400 rows" << "";
        QTest::newRow("demo into an empty database") << QStringList{"demo", "%db"} << 0 << "Avtor: 60 rows" << "";
        QTest::newRow("demo over demo data") << QStringList{"demo", "%demo"} << 1 << "" << "already holds data";
        QTest::newRow("demo into a foreign file") << QStringList{"demo", "%foreign"} << 1 << "" << "is not a database file";
        QTest::newRow("alias") << QStringList{"alias", "Doc", "%db"} << 0 << "Alias Doc" << "";
        QTest::newRow("alias with a bad name") << QStringList{"alias", "a/b", "%db"} << 1 << "" << "not a valid alias name";
    }
    void commandExitCodes()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrHas);
        QTemporaryDir tmp;
        const QString dbDir = tmp.filePath(QStringLiteral("db")), foreign = tmp.filePath(QStringLiteral("foreign"));
        tools::createDatabase(dbDir);
        QVERIFY(QDir().mkpath(foreign));
        QFile f(dbFile(foreign));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        if (args.contains(QLatin1String("%damaged")))
            damagedCopy(m_demo, tmp.filePath(QStringLiteral("damaged")));
        for (QString& a : args) {
            a.replace(QLatin1String("%damaged"), tmp.filePath(QStringLiteral("damaged")));
            a.replace(QLatin1String("%new"), tmp.filePath(QStringLiteral("new")));
            a.replace(QLatin1String("%db"), dbDir);
            a.replace(QLatin1String("%demo"), m_demo);
            a.replace(QLatin1String("%foreign"), foreign);
        }
        int rc = 0;
        QString err;
        const QString out = run(args, &rc, &err);
        QVERIFY2(rc == code, qPrintable(QStringLiteral("exit %1\n%2%3").arg(rc).arg(out, err)));
        QVERIFY2(out.contains(stdoutHas), qPrintable(out));
        QVERIFY2(err.contains(stderrHas), qPrintable(err));
        if (code == 0 && args.value(0) == QLatin1String("demo"))
            QCOMPARE(tools::checkDatabase(args[1]), QStringList());
    }

    // A database is always named: an empty name is refused and writes nothing where the tool
    // was started; a directory whose name holds '=' is named as a path or with --dir.
    void commandNamesItsDirectory_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("made");  // the directory that holds a database afterwards
        QTest::newRow("create of an empty name") << QStringList{"create", ""} << 1 << "";
        QTest::newRow("create with an empty --dir") << QStringList{"create", "--dir", ""} << 1 << "";
        QTest::newRow("demo of an empty name") << QStringList{"demo", ""} << 1 << "";
        QTest::newRow("check of an empty name") << QStringList{"check", ""} << 1 << "";
        QTest::newRow("upgrade of an empty name") << QStringList{"upgrade", ""} << 1 << "";
        QTest::newRow("alias without a path") << QStringList{"alias", "Doc", ""} << 1 << "";
        QTest::newRow("'=' as a relative path") << QStringList{"create", "./a=b"} << 0 << "a=b";
        QTest::newRow("'=' after --dir") << QStringList{"create", "--dir", "c=d"} << 0 << "c=d";
        QTest::newRow("'=' after --dir=") << QStringList{"create", "--dir=e=f"} << 0 << "e=f";
        QTest::newRow("'=' as an absolute path") << QStringList{"create", "%abs/g=h"} << 0 << "g=h";
        QTest::newRow("alias:x as --dir") << QStringList{"create", "--dir", "alias:x"} << 0 << "alias:x";
    }
    void commandNamesItsDirectory()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, made);
        QTemporaryDir cwd;
        for (QString& a : args)
            a.replace(QLatin1String("%abs"), cwd.path());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), cwd.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), cwd.filePath(QStringLiteral(".data")));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd.path());
        p.start(QStringLiteral(REGISTRON_DB_BIN), args);
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == code, qPrintable(QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(err)));
        QVERIFY(!QFileInfo::exists(dbFile(cwd.path())));  // nothing where the tool was started
        QVERIFY(!QFileInfo::exists(cwd.filePath(QStringLiteral(".config/registron/aliases.ini"))));
        if (code != 0)
            QVERIFY2(!err.trimmed().isEmpty(), "refused without a word");
        if (!made.isEmpty()) {
            QVERIFY(QFileInfo::exists(dbFile(cwd.filePath(made))));
            QCOMPARE(tools::checkDatabase(cwd.filePath(made)), QStringList());
            // and the same directory is found again the same ways
            QProcess c;
            c.setProcessEnvironment(env);
            c.setWorkingDirectory(cwd.path());
            c.start(QStringLiteral(REGISTRON_DB_BIN), {QStringLiteral("check"), QStringLiteral("--dir"), made});
            QVERIFY(c.waitForFinished(60000));
            QCOMPARE(c.exitCode(), 0);
        }
    }

    void aliasCommandWritesAbsolutePath()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("Doc"));
        tools::createDatabase(dir);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("config")));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(tmp.path());
        p.start(QStringLiteral(REGISTRON_DB_BIN), {QStringLiteral("alias"), QStringLiteral("Doc"), QStringLiteral("Doc")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);

        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("config")).toUtf8());
        const db::Database::Alias a = db::Database::resolveAlias(QStringLiteral("Doc"));
        qputenv("XDG_CONFIG_HOME", saved);
        QCOMPARE(a.driver, QStringLiteral("sqlite"));
        QCOMPARE(a.directory, QDir::cleanPath(dir));
    }
};

QTEST_GUILESS_MAIN(TstTools)
#include "tst_tools.moc"
