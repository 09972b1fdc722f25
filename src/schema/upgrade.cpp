#include "upgrade.h"

#include "schema.h"

#include "data/clearedstore.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/journal.h"
#include "db/sql.h"

#include <QDir>
#include <QFileInfo>

namespace tools {

QStringList upgradeDatabase(const QString& dir)
{
    const QString path = QDir(dir).filePath(db::Database::databaseFileName());
    if (!QFileInfo(path).isFile())
        throw db::DbError(QStringLiteral("Directory '%1' holds no database").arg(dir));
    QStringList addable{cleared::kBatches};
    for (const QString& a : cleared::archives())
        addable << cleared::storeOf(a);
    auto c = db::openDatabaseFile(path);
    QStringList have = c->tables();
    for (QString& h : have)
        h = h.toLower();
    QStringList added;
    c->begin(true);
    try {
        for (const TableDef& t : schema()) {
            if (!addable.contains(t.name) || have.contains(t.name.toLower()))
                continue;
            for (const QString& st : c->sql().createTable(t))
                c->exec(st);
            added << QStringLiteral("Added table %1").arg(t.name);
        }
        if (!have.contains(db::journal::kTable.toLower())) {
            for (const QString& st : createJournal(c->sql(), true))
                c->exec(st);
            added << QStringLiteral("Added the journal of changes (table %1 and the triggers of the eleven tables that write to it)").arg(db::journal::kTable);
        }
        c->commit();
    } catch (...) {
        c->rollback();
        throw;
    }
    c->startJournal();
    return added;
}

} // namespace tools
