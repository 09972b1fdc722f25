#pragma once
#include "db/field.h"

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
    // Triggers that keep derived tables up to date as this table changes, and a query that
    // yields 1 when the derived table agrees with this one.
    QStringList triggers;
    QString agrees;
};

// The eleven tables of the program's database, and two it keeps from them: the distinct
// registration numbers on control and the distinct execution dates of outgoing documents,
// with how many cards have each, so that the launcher's counts cost nothing on a big register;
// and the store of cleared archives, from which a clearing can be undone.
const QVector<TableDef>& schema();

// Creates a new database in dir (made if missing, owner-only): the tables, their indexes and
// one empty row of constants. Fails if the directory already holds a database.
void createDatabase(const QString& dir);

// Compares the database in dir with the schema; returns one line per problem, empty when fine.
QStringList checkDatabase(const QString& dir);

} // namespace tools
