#include "testdb.h"

#include "db/database.h"
#include "db/field.h"
#include "db/sql.h"
#include "tools/schema.h"

#include <QDir>

TestDb::TestDb(bool create)
{
    db::Database::closeAll();
    db::setShortDateFormat(QStringLiteral("dd.MM.yyyy"));  // as the program's windows set it
    qputenv("XDG_CONFIG_HOME", (m_tmp.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_tmp.path() + QStringLiteral("/data")).toUtf8());
    m_dbDir = m_tmp.path() + QStringLiteral("/Doc");
    if (create)
        tools::createDatabase(m_dbDir);
    db::Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("sqlite"), m_dbDir, {}});
}

TestDb::~TestDb() { db::Database::closeAll(); }

QString TestDb::file() const { return QDir(m_dbDir).filePath(db::Database::databaseFileName()); }

void TestDb::execOther(const QString& sql)
{
    auto c = db::openSqlite(file());
    c->exec(sql);
}

qint64 TestDb::scalarOther(const QString& sql)
{
    auto c = db::openSqlite(file());
    auto st = c->prepare(sql);
    return st->step() ? st->column(0).toLongLong() : -1;
}
