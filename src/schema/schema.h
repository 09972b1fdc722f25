#pragma once
#include "db/field.h"
#include "db/sql.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace tools {

// The description of a table, from which each engine's builder makes it (db/sql.h).
using ColumnDef = db::ColumnDef;
using IndexDef = db::IndexDef;
using TableDef = db::TableDef;

// The eleven tables of the program's database, and two it keeps from them: the distinct
// registration numbers on control and the distinct execution dates of outgoing documents,
// with how many cards have each, so that the launcher's counts cost nothing on a big register;
// and the store of cleared archives, from which a clearing can be undone.
const QVector<TableDef>& schema();

// The eleven tables of which every change is written to the journal of changes.
const QStringList& journalledTables();
// The statements that make the journal (with its table, or only its triggers) and the
// triggers of the journalled tables that write to it.
QStringList createJournal(const db::SqlBuilder& b, bool table);

// Creates a new database in dir (made if missing, owner-only): the tables, their indexes and
// one empty row of constants. Fails if the directory already holds a database.
void createDatabase(const QString& dir);
// The same in the existing, empty database of c (a server's), in one transaction. Fails when
// any of the program's tables is there already.
void createTables(db::Connection& c);

// Compares the database in dir with the schema, checks that its counts agree with what they
// count and reads every page for damage; returns one line per problem, empty when fine.
QStringList checkDatabase(const QString& dir);
// The same on an open database of either engine.
QStringList checkDatabase(db::Connection& c);

// The same comparison on an open database, without reading the data: tables, fields, indexes
// and the triggers that keep the counts.
QStringList checkLayout(db::Connection& c);

// The text indexes of a table that lack any of their objects.
QStringList textIndexProblems(db::Connection& c, const TableDef& t);
// The text indexes that do not agree with their tables or are damaged, read through; empty when sound.
QStringList textIndexDisagreements(db::Connection& c);

} // namespace tools
