#include "testdb.h"

#include "db/database.h"
#include "db/field.h"
#include "db/pg_backend.h"
#include "db/sql.h"
#include "schema/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QtTest>

namespace {
QString g_backend = TestDb::sqlite;
int g_serial = 0;

std::unique_ptr<db::Connection> maintenance() { return db::openPostgres(QStringLiteral("dbname=postgres")); }
} // namespace

void TestDb::addBackendRows()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << sqlite;
    QTest::newRow("postgresql") << postgresql;
}

void TestDb::useBackend(const QString& backend) { g_backend = backend; }
QString TestDb::currentBackend() { return g_backend; }

TestDb::TestDb(bool create) : TestDb(g_backend, create) {}

TestDb::TestDb(const QString& backend, bool create) : m_backend(backend)
{
    db::Database::closeAll();
    db::setShortDateFormat(QStringLiteral("dd.MM.yyyy"));  // as the program's windows set it
    qputenv("XDG_CONFIG_HOME", (m_tmp.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_tmp.path() + QStringLiteral("/data")).toUtf8());
    if (postgres()) {
        m_pgName = QStringLiteral("regtest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_serial);
        auto m = maintenance();
        m->exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_pgName));
        m->exec(QStringLiteral("CREATE DATABASE %1").arg(m_pgName));
        if (create) {
            auto c = db::openPostgres(connectionString());
            tools::createTables(*c);
        }
        db::Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("postgresql"), {}, {}, connectionString()});
        return;
    }
    m_dbDir = m_tmp.path() + QStringLiteral("/Doc");
    if (create)
        tools::createDatabase(m_dbDir);
    db::Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("sqlite"), m_dbDir, {}, {}});
}

TestDb::~TestDb()
{
    db::Database::closeAll();
    if (postgres()) {
        try {
            maintenance()->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgName));
        } catch (const std::exception& e) {
            qWarning("test database %s not dropped: %s", qPrintable(m_pgName), e.what());
        }
    }
}

QString TestDb::file() const { return m_dbDir.isEmpty() ? QString() : QDir(m_dbDir).filePath(db::Database::databaseFileName()); }

QString TestDb::connectionString() const { return QStringLiteral("dbname=%1").arg(m_pgName); }

std::unique_ptr<db::Connection> TestDb::openOther() const
{
    return postgres() ? db::openPostgres(connectionString()) : db::openSqlite(file());
}

void TestDb::execOther(const QString& sql)
{
    auto c = openOther();
    QString s = sql;
    // Tests write PostgreSQL's "DROP TRIGGER name ON table"; SQLite's names no table.
    if (!postgres()) {
        s.replace(QRegularExpression(QStringLiteral("(DROP TRIGGER \\w+) ON \\w+")), QStringLiteral("\\1"));
        // SQLite drops no column that a trigger names: a test making a table of another layout
        // drops the triggers of its text index first (the server drops the index with the column)
        s.replace(QRegularExpression(QStringLiteral("ALTER TABLE (\\w+) DROP COLUMN")),
                  QStringLiteral("DROP TRIGGER IF EXISTS \\1_words_ins; DROP TRIGGER IF EXISTS \\1_words_upd; DROP TRIGGER IF EXISTS \\1_words_take; ALTER TABLE \\1 DROP COLUMN"));
    }
    c->exec(s);
}

qint64 TestDb::scalarOther(const QString& sql)
{
    auto c = openOther();
    auto st = c->prepare(sql);
    return st->step() ? st->column(0).toLongLong() : -1;
}
