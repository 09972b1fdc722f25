#include "upgrade.h"

#include "schema.h"

#include "data/clearedstore.h"
#include "db/database.h"
#include "db/dberror.h"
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
    auto c = db::openSqlite(path);
    const db::SqlBuilder& b = c->sql();
    QStringList have = c->tables();
    for (QString& h : have)
        h = h.toLower();
    QStringList added;
    c->begin(true);
    try {
        for (const TableDef& t : schema()) {
            if (!addable.contains(t.name) || have.contains(t.name.toLower()))
                continue;
            QStringList cols;
            for (const ColumnDef& cd : t.columns)
                cols << b.columnDefinition(cd.field, cd.primaryKey, t.autoIncrement);
            if (!t.check.isEmpty())
                cols << t.check;
            c->exec(b.createTable(t.name, cols));
            for (const IndexDef& ix : t.indexes)
                c->exec(b.createIndex(ix.name, t.name, ix.columns));
            added << QStringLiteral("Added table %1").arg(t.name);
        }
        c->commit();
    } catch (...) {
        c->rollback();
        throw;
    }
    return added;
}

} // namespace tools
