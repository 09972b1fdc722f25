#pragma once
// Every SQL text of SQLite's own spelling.
#include "sql.h"

struct sqlite3;

namespace db::sqlite {

const SqlBuilder& builder();
// its text indexes (sqlite_textindex.cpp)
const TextIndexSql& textIndexSql();
// The SQL functions its text indexes' searches call, on a connection of this program.
void addTextIndexFunctions(sqlite3* h);

} // namespace db::sqlite
