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

// A count the database keeps of a table: the non-empty values of `column` of the rows whose
// `filterColumn` (if any) holds exactly `filterValue`, each with how many rows have it, in `target`.
struct KeptCount {
    QString table, column, target, filterColumn, filterValue;
    QString condition(const QString& row) const;  // the rows counted, seen as `row` (NEW, OLD or none)
};

struct TableDef {
    QString name;  // as the program names it, without extension
    QVector<ColumnDef> columns;
    bool autoIncrement = false;  // the key never reuses a value, so an archived Id is never given again
    QVector<IndexDef> indexes;
    QString check;               // extra table constraint
    // Triggers that keep derived tables up to date as this table changes, and a query that
    // yields 1 when the derived table agrees with this one.
    QStringList triggers;
    QString agrees;
    QVector<KeptCount> kept;  // what the triggers keep
};

// The eleven tables of the program's database, and two it keeps from them: the distinct
// registration numbers on control and the distinct execution dates of outgoing documents,
// with how many cards have each, so that the launcher's counts cost nothing on a big register.
const QVector<TableDef>& schema();

// Creates a new database in dir (made if missing, owner-only): the tables, their indexes and
// one empty row of constants. Fails if the directory already holds a database.
void createDatabase(const QString& dir);

// Compares the database in dir with the schema; returns one line per problem, empty when fine.
QStringList checkDatabase(const QString& dir);
// The same on an open connection, of either engine.
QStringList checkDatabase(db::Connection& c);

} // namespace tools
