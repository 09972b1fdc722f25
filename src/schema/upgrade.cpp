#include "upgrade.h"

#include "schema.h"

#include "data/attachments.h"
#include "data/clearedstore.h"
#include "data/keptcounts.h"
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
    addable << files::kContent << files::kParts << files::kAttachments;
    auto c = db::openDatabaseFile(path);
    QStringList have = c->tables();
    for (QString& h : have)
        h = h.toLower();
    QStringList added;
    const db::SqlBuilder& b = c->sql();
    c->begin(true);
    try {
        for (const TableDef& t : schema()) {
            if (!addable.contains(t.name) || have.contains(t.name.toLower()))
                continue;
            for (const QString& st : b.createTable(t))
                c->exec(st);
            added << QStringLiteral("Added table %1").arg(t.name);
        }
        // counts kept by later versions: the table, filled from what is there, then its triggers
        for (const db::KeptCount& k : keptcounts::addable()) {
            if (have.contains(k.target.toLower()) || !have.contains(k.table.toLower()))
                continue;
            for (const TableDef& t : schema())
                if (t.name == k.target)
                    for (const QString& st : b.createTable(t))
                        c->exec(st);
            c->exec(b.keptCountFill(k));
            for (const QString& st : b.keptCountTriggers(k))
                c->exec(st);
            added << QStringLiteral("Added table %1, kept from %2").arg(k.target, k.table);
        }
        // indexes of later versions on the tables there
        for (const TableDef& t : schema()) {
            if (!have.contains(t.name.toLower()))
                continue;
            const auto ixs = c->indexes(t.name);
            for (const IndexDef& ix : t.indexes) {
                bool there = false;
                for (const db::IndexInfo& h : ixs)
                    there = there || h.name.compare(ix.name, Qt::CaseInsensitive) == 0;
                if (there)
                    continue;
                c->exec(b.createIndex(ix.name, t.name, ix.columns));
                added << QStringLiteral("Added index %1 of table %2").arg(ix.name, t.name);
            }
        }
        c->commit();
    } catch (...) {
        c->rollback();
        throw;
    }
    return added;
}

} // namespace tools
