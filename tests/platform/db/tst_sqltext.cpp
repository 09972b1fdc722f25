// The SQL text each engine is given: what of a portable text the server's side changes, and
// that the builders write each engine's own schema as the databases already made hold it.
#include "db/pg_builder.h"
#include "db/pg_translate.h"
#include "db/sql.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace db;

class TstSqlText : public QObject {
    Q_OBJECT
private slots:
    void portableTextForTheServer_data();
    void portableTextForTheServer();
    void resultNamesKeepTheirSpelling();
    void tablesAreMadeAsBefore_data();
    void tablesAreMadeAsBefore();
};

void TstSqlText::portableTextForTheServer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("params");
    const QStringList none;
    QTest::newRow("positional marks") << "SELECT a FROM t WHERE x = ? AND y = ?" << "SELECT a FROM t WHERE x = $1 AND y = $2" << QStringList{{}, {}};
    QTest::newRow("a name used twice is one parameter") << "WHERE a = :r OR b = :R AND c = :s" << "WHERE a = $1 OR b = $1 AND c = $2"
                                                        << QStringList{"r", "s"};
    QTest::newRow("marks inside a literal are text") << "WHERE n = '?:r' AND m = :r" << "WHERE n = '?:r' AND m = $1" << QStringList{"r"};
    QTest::newRow("a literal with a doubled quote") << "SELECT 'it''s ?', ?" << "SELECT 'it''s ?', $1" << QStringList{{}};
    QTest::newRow("quoted names fold as unquoted ones do") << "SELECT \"Regnom\" FROM \"Doc_in\" d" << "SELECT \"regnom\" FROM \"doc_in\" d" << none;
    QTest::newRow("a collation keeps its name") << "varchar(10) COLLATE \"C\"" << "varchar(10) COLLATE \"C\"" << none;
    QTest::newRow("a cast is no parameter") << "SELECT '1'::integer, x::text" << "SELECT '1'::integer, x::text" << none;
    QTest::newRow("a comment stays") << "SELECT 1 -- what :x ? \"Y\"\n, ?" << "SELECT 1 -- what :x ? \"Y\"\n, $1" << QStringList{{}};
    QTest::newRow("a function body stays as its builder wrote it")
        << "CREATE FUNCTION f() RETURNS trigger AS $$ BEGIN NEW.\"Id\" := 1; END $$" << "CREATE FUNCTION f() RETURNS trigger AS $$ BEGIN NEW.\"Id\" := 1; END $$"
        << none;
    QTest::newRow("a tagged body too") << "DO $b$ SELECT :x $b$; SELECT :x" << "DO $b$ SELECT :x $b$; SELECT $1" << QStringList{"x"};
    // the engine's own spelling is the builder's: nothing else is rewritten
    QTest::newRow("no other rewriting") << "SELECT a FROM t WHERE a IS ? ORDER BY b" << "SELECT a FROM t WHERE a IS $1 ORDER BY b" << QStringList{{}};
    QTest::newRow("the quoted form of a name") << "WHERE Kontrol=:K" << "WHERE Kontrol=$1" << QStringList{"K"};
}

void TstSqlText::portableTextForTheServer()
{
    QFETCH(QString, text);
    QFETCH(QString, server);
    QFETCH(QStringList, params);
    const pg::Translated t = pg::translate(text);
    QCOMPARE(QString::fromUtf8(t.sql), server);
    QCOMPARE(t.paramNames, params);
}

void TstSqlText::resultNamesKeepTheirSpelling()
{
    const pg::Translated t = pg::translate(QStringLiteral("SELECT Doc_in.Regnom, Doc_in.Nom AS \"Номер\" FROM Doc_in Doc_in"));
    QCOMPARE(t.spelledNames.value(QStringLiteral("regnom")), QStringLiteral("Regnom"));
    QCOMPARE(t.spelledNames.value(QStringLiteral("номер")), QStringLiteral("Номер"));
    QCOMPARE(t.spelledNames.value(QStringLiteral("doc_in")), QStringLiteral("Doc_in"));
}

void TstSqlText::tablesAreMadeAsBefore_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QStringList>("statements");
    // a reference book: its code kept in range, numbered on the server by a trigger
    QTest::newRow("file") << false
                          << QStringList{"CREATE TABLE \"Avtor\" (\"Id\" INTEGER PRIMARY KEY, \"Avtor\" VARCHAR(60), CHECK (Id BETWEEN -32768 AND 32767))",
                                         "CREATE INDEX \"Avtor_name\" ON \"Avtor\" (\"Avtor\")"};
    QTest::newRow("server")
        << true
        << QStringList{"CREATE TABLE \"avtor\" (\"id\" integer PRIMARY KEY, \"avtor\" varchar(60) COLLATE \"C\", rowid bigint GENERATED ALWAYS AS (\"id\") STORED, "
                       "UNIQUE (rowid), CHECK (Id BETWEEN -32768 AND 32767))",
                       "COMMENT ON TABLE \"avtor\" IS 'Avtor'",
                       "COMMENT ON COLUMN \"avtor\".\"id\" IS 'Id'",
                       "COMMENT ON COLUMN \"avtor\".\"avtor\" IS 'Avtor'",
                       "CREATE FUNCTION \"avtor_numbered\"() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN NEW.\"id\" := coalesce((SELECT max(\"id\") FROM \"avtor\"), 0) + 1; "
                       "RETURN NEW; END $$",
                       "CREATE TRIGGER \"avtor_numbered\" BEFORE INSERT ON \"avtor\" FOR EACH ROW WHEN (NEW.\"id\" IS NULL) EXECUTE FUNCTION \"avtor_numbered\"()",
                       "CREATE INDEX \"avtor_name\" ON \"avtor\" (\"avtor\" NULLS FIRST, rowid)",
                       "COMMENT ON INDEX \"avtor_name\" IS 'Avtor_name'",
                       "CREATE TRIGGER \"avtor_changed\" AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON \"avtor\" FOR EACH STATEMENT EXECUTE FUNCTION notify_table_change()"};
}

void TstSqlText::tablesAreMadeAsBefore()
{
    QFETCH(bool, server);
    QFETCH(QStringList, statements);
    const TableDef t{QStringLiteral("Avtor"),
                     {{{QStringLiteral("Id"), FieldType::Integer, 0}, true}, {{QStringLiteral("Avtor"), FieldType::String, 60}, false}},
                     false,
                     {{QStringLiteral("Avtor_name"), {QStringLiteral("Avtor")}}},
                     {{QStringLiteral("Id"), -32768, 32767}},
                     {}};
    QTemporaryDir dir;
    std::unique_ptr<Connection> file;
    const SqlBuilder* b = &pg::builder();
    if (!server) {
        file = openSqlite(dir.filePath(QStringLiteral("x.sqlite")), true);
        b = &file->sql();
    }
    QCOMPARE(b->createTable(t), statements);
}

QTEST_GUILESS_MAIN(TstSqlText)
#include "tst_sqltext.moc"
