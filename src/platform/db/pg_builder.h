#pragma once
// Every SQL text of this engine's own spelling.
#include "sql.h"

namespace db::pg {

const SqlBuilder& builder();
// its text indexes (pg_textindex.cpp)
const TextIndexSql& textIndexSql();

// the channel on which every table announces its commits
inline constexpr const char* kChangeChannel = "table_changes";
// the sequence that numbers the rows of an auto-increment table
QString sequenceName(const QString& table);

} // namespace db::pg
