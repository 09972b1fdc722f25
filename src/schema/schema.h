#pragma once
#include "db/field.h"
#include "db/sql.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace tools {

struct ColumnDef {
    db::FieldDef field;
    bool primaryKey = false;
};

struct IndexDef {
    QString name;
    QStringList columns;
};

struct TableDef {
    QString name;  // as the program names it, without extension
    QVector<ColumnDef> columns;
    bool autoIncrement = false;  // the key never reuses a value, so an archived Id is never given again
    QVector<IndexDef> indexes;
    QString check;               // extra table constraint
    // Counts kept from this table by triggers of the database as it changes.
    QVector<db::KeptCount> kept;
};

// The eleven tables of the program's database, and two it keeps from them: the distinct
// registration numbers on control and the distinct execution dates of outgoing documents,
// with how many cards have each, so that the launcher's counts cost nothing on a big register;
// and the store of cleared archives, from which a clearing can be undone.
const QVector<TableDef>& schema();

// Creates a new database in dir (made if missing, owner-only): the tables, their indexes and
// one empty row of constants. Fails if the directory already holds a database.
void createDatabase(const QString& dir);

// Compares the database in dir with the schema, checks that its counts agree with what they
// count and reads every page for damage; returns one line per problem, empty when fine.
QStringList checkDatabase(const QString& dir);
// The same on an open database of either engine.
QStringList checkDatabase(db::Connection& c);

// The same comparison on an open database, without reading the data: tables, fields, indexes
// and the triggers that keep the counts.
QStringList checkLayout(db::Connection& c);

// A query yielding 1 when the kept count holds exactly what its table has to count.
QString keptCountAgrees(const db::SqlBuilder& b, const db::KeptCount& k);

// For one big write by a tool into a database file: a rollback journal instead of the
// write-ahead log, so that the rows are written once instead of twice, and the log again at
// the end. The journal needs the file to itself: with another program on it the log stays.
class BulkJournal {
public:
    explicit BulkJournal(db::Connection& c);
    ~BulkJournal();
    BulkJournal(const BulkJournal&) = delete;
    BulkJournal& operator=(const BulkJournal&) = delete;

private:
    db::Connection& m_c;
    bool m_on = false;
};

} // namespace tools
