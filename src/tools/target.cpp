#include "target.h"

#include "db/database.h"
#include "db/dberror.h"

#include <QDir>
#include <QFileInfo>

namespace tools {

Target resolveTarget(const QString& word)
{
    Target t;
    if (word.trimmed().isEmpty())
        throw db::DbError(QStringLiteral("No database is named: give a directory (or a connection string, or alias:NAME)"));
    // a path that starts as one ("/srv/a=b", "./a=b", "../a=b") is a directory whatever it holds
    const bool path = word.startsWith(QLatin1Char('/')) || word.startsWith(QLatin1String("./")) || word.startsWith(QLatin1String("../"))
        || word == QLatin1String(".") || word == QLatin1String("..");
    if (path) {
        t.directory = word;
    } else if (word.startsWith(QLatin1String("alias:"))) {
        const QString name = word.mid(6);
        const db::Database::Alias a = db::Database::resolveAlias(name);
        if (a.server()) {
            t.server = true;
            t.connection = a.connectionString();
        } else
            t.directory = a.directory;
        t.shown = QStringLiteral("alias %1").arg(name);
    } else if (word.contains(QLatin1Char('='))) {
        t.server = true;
        t.connection = word;
        t.shown = QStringLiteral("the server database '%1'").arg(word);
    } else {
        t.directory = word;
    }
    if (t.server)
        db::Database::checkServerConnection(t.connection);
    else if (t.shown.isEmpty() || !t.directory.isEmpty())
        t.shown = t.directory;
    return t;
}

std::unique_ptr<db::Connection> openTarget(const Target& t)
{
    if (t.server)
        return db::Database::connectServer(t.connection);
    if (!QFileInfo(t.directory).isDir())
        throw db::DbError(QStringLiteral("Directory '%1' not found").arg(t.directory));
    return db::openDatabaseFile(QDir(t.directory).filePath(db::Database::databaseFileName()));
}

} // namespace tools
