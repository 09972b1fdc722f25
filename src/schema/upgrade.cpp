#include "upgrade.h"

#include "schema.h"

#include "data/attachments.h"
#include "data/clearedstore.h"
#include "data/keptcounts.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/journal.h"
#include "db/sql.h"
#include "db/textindex.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tools {

namespace {

qint64 scalar(db::Connection& c, const QString& sql)
{
    auto st = c.prepare(sql);
    return db::readValue(*st).toLongLong();
}

// Builds a text index over the rows a table has, in stretches of row ids so that the progress
// can be told; within the caller's transaction.
void buildTextIndex(db::Connection& c, const TableDef& t, const db::TextIndex& ix, const UpgradeProgress& progress)
{
    const db::TextIndexSql& sql = c.sql().textIndexes();
    for (const QString& st : sql.drop(t.name, ix))
        c.exec(st);
    const db::TextIndexSql::Build b = sql.build(t.name, ix);
    for (const QString& st : b.before)
        c.exec(st);
    const QString table = c.quote(t.name), rowId = c.sql().rowId();
    const qint64 rows = scalar(c, QStringLiteral("SELECT count(*) FROM %1").arg(table));
    const QString label = QStringLiteral("%1 (%2)").arg(t.name, ix.name);
    const qint64 steps = rows + b.after.size();
    qint64 done = 0;
    if (progress)
        progress(label, 0, steps);
    if (!b.fill.isEmpty() && rows > 0) {
        const qint64 lo = scalar(c, QStringLiteral("SELECT min(%1) FROM %2").arg(rowId, table));
        const qint64 hi = scalar(c, QStringLiteral("SELECT max(%1) FROM %2").arg(rowId, table));
        auto fill = c.prepare(b.fill);
        auto counted = c.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 BETWEEN ? AND ?").arg(table, rowId));
        const qint64 stretch = 20000;
        for (qint64 from = lo; from <= hi; from += stretch) {
            const qint64 to = qMin(hi, from + stretch - 1);
            fill->bind(0, from);
            fill->bind(1, to);
            db::readValue(*fill);
            counted->bind(0, from);
            counted->bind(1, to);
            done += db::readValue(*counted).toLongLong();
            if (progress)
                progress(label, done, steps);
        }
    }
    done = rows;
    for (const QString& st : b.after) {
        c.exec(st);
        if (progress)
            progress(label, ++done, steps);
    }
}

// On a server a table the upgrade adds is its owner's alone, and an earlier upgrade added the
// program's own tables (the kept counts, the store of cleared archives, the files, the journal)
// without grants for anyone else. Every role that may change the register is given, on each of
// those tables that is there, what the program does with it and it lacks (its own or through a
// role it is a member of), and nothing more: a clerk's save also writes the journal, the kept
// counts and the numbering through triggers that run as the clerk, so without these no clerk
// could save anything. Nothing is ever taken away. Returns one line per role given anything.
QStringList grantToWriters(db::Connection& c)
{
    const db::SqlBuilder& b = c.sql();
    const QString writers = b.tableWriters(journalledTables());
    if (writers.isEmpty())
        return {};
    QStringList roles;
    {
        auto st = c.prepare(writers);
        while (st->step())
            roles << QString::fromUtf8(st->columnText(0));
    }
    const QStringList have = c.tables();
    QVector<const TableDef*> own;
    for (const TableDef& t : schema())
        if (!t.journalled && have.contains(t.name, Qt::CaseInsensitive))
            own << &t;
    QStringList out;
    for (const QString& role : roles) {
        QStringList what;
        bool journal = false;
        for (const TableDef* t : own) {
            const db::Privileges needed = db::privilegesNeeded(*t);
            const db::Privileges missing = needed & ~db::Privileges::fromInt(int(scalar(c, b.privilegesHeld(*t, role))));
            if (!missing)
                continue;
            for (const QString& st : b.grants(*t, missing, role))
                c.exec(st);
            if (t->name == db::journal::kTable) {
                journal = true;
                continue;
            }
            QString given = db::privilegeNames(missing);
            if (missing.testFlag(db::Privilege::Number))
                given += (given.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("USAGE of its sequence");
            what << QStringLiteral("%1 (%2)").arg(t->name, given);
        }
        if (!what.isEmpty())
            out << QStringLiteral("Role %1, which may change the tables, was granted what the program does with its own tables: %2")
                       .arg(role, what.join(QStringLiteral(", ")));
        if (journal)
            out << QStringLiteral("Role %1, which may change the tables, may add to the journal and read it").arg(role);
    }
    return out;
}

} // namespace

bool tidyTextIndexes(db::Connection& c, const TidyProgress& progress)
{
    const QStringList have = c.tables();
    for (const TableDef& t : schema())
        for (const db::TextIndex& ix : t.textIndexes) {
            if (!have.contains(t.name, Qt::CaseInsensitive))
                continue;
            const db::TextIndexSql::TidySteps s = c.sql().textIndexes().tidySteps(t.name, ix);
            if (s.step.isEmpty())
                continue;
            const QString label = QStringLiteral("%1 (%2)").arg(t.name, ix.name);
            for (const QString& st : s.first)
                c.exec(st);
            // the pages merged are about those written: the count is for the progress only
            const qint64 total = std::max<qint64>(1, scalar(c, s.pages));
            qint64 done = 0;
            if (progress && !progress(label, 0, total))
                return false;
            for (;;) {
                const qint64 before = c.changeStamp(0).own;  // rows changed through this connection so far
                c.exec(s.step);
                if (c.changeStamp(0).own - before < 2)
                    break;  // nothing left to merge
                done = std::min(total, done + db::TextIndexSql::kTidyPages);
                if (progress && !progress(label, done, total))
                    return false;
            }
            if (progress && !progress(label, total, total))
                return false;
        }
    return true;
}

QStringList upgradeDatabase(const QString& dir, const UpgradeProgress& progress)
{
    const QString path = QDir(dir).filePath(db::Database::databaseFileName());
    if (!QFileInfo(path).isFile())
        throw db::DbError(QStringLiteral("Directory '%1' holds no database").arg(dir));
    auto c = db::openDatabaseFile(path);
    return upgradeDatabase(*c, progress);
}

QStringList upgradeDatabase(db::Connection& c, const UpgradeProgress& progress)
{
    QStringList addable{cleared::kBatches};
    for (const QString& a : cleared::archives())
        addable << cleared::storeOf(a);
    addable << files::kContent << files::kParts << files::kAttachments;
    QStringList have = c.tables();
    for (QString& h : have)
        h = h.toLower();
    QStringList added;
    const db::SqlBuilder& b = c.sql();
    c.begin(true);
    try {
        for (const TableDef& t : schema()) {
            if (!have.contains(t.name.toLower())) {
                if (!addable.contains(t.name))
                    continue;
                for (const QString& st : c.sql().createTable(t))
                    c.exec(st);
                added << QStringLiteral("Added table %1").arg(t.name);
                continue;
            }
            // indexes a later version searches by
            const QVector<db::IndexInfo> ixs = c.indexes(t.name);
            for (const IndexDef& ix : t.indexes) {
                bool found = false;
                for (const db::IndexInfo& h : ixs)
                    found = found || h.name.compare(ix.name, Qt::CaseInsensitive) == 0;
                if (found)
                    continue;
                c.exec(b.createIndex(ix.name, t.name, ix.columns, ix.unique));
                added << QStringLiteral("Added index %1 of table %2").arg(ix.name, t.name);
            }
            // text indexes missing, incomplete, or not agreeing with their tables: built anew
            const db::TextIndexSql& sql = c.sql().textIndexes();
            for (const db::TextIndex& ix : t.textIndexes) {
                const bool complete = scalar(c, sql.present(t.name, ix)) == sql.objects(t.name, ix).size();
                if (complete && scalar(c, sql.disagreements(t.name, ix)) == 0)
                    continue;
                buildTextIndex(c, t, ix, progress);
                added << QStringLiteral("%1 text index %2 of table %3").arg(complete ? QStringLiteral("Rebuilt") : QStringLiteral("Built"), ix.name, t.name);
            }
        }
        // counts kept by later versions: the table, filled from what is there, then its triggers
        for (const db::KeptCount& k : keptcounts::addable()) {
            if (have.contains(k.target.toLower()) || !have.contains(k.table.toLower()))
                continue;
            for (const TableDef& t : schema())
                if (t.name == k.target)
                    for (const QString& st : b.createTable(t))
                        c.exec(st);
            c.exec(b.keptCountFill(k));
            for (const QString& st : b.keptCountTriggers(k))
                c.exec(st);
            added << QStringLiteral("Added table %1, kept from %2").arg(k.target, k.table);
        }
        if (!have.contains(db::journal::kTable.toLower())) {
            for (const QString& st : createJournal(b, true))
                c.exec(st);
            added << QStringLiteral("Added the journal of changes (table %1 and the triggers of the eleven tables that write to it)").arg(db::journal::kTable);
        }
        added << grantToWriters(c);
        c.commit();
    } catch (...) {
        c.rollback();
        throw;
    }
    c.startJournal();
    return added;
}

} // namespace tools
