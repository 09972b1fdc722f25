#pragma once
// Every SQL text of SQLite's own spelling.
#include "sql.h"

namespace db::sqlite {

const SqlBuilder& builder();

} // namespace db::sqlite
