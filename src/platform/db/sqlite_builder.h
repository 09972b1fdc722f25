#pragma once
// Every SQL text of SQLite's own spelling.
#include "sql.h"

namespace db::sqlite {

const SqlBuilder& builder();
// its text indexes (sqlite_textindex.cpp)
const TextIndexSql& textIndexSql();

} // namespace db::sqlite
