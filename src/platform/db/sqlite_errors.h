#pragma once
// SQLite's result codes as the engine's errors: DbError's kinds and the messages the user sees.
#include "dberror.h"

#include <QString>
#include <sqlite3.h>

namespace db::sqlite {

QString sqliteMessage(sqlite3* h, int rc);
DbError::Kind kindOf(int rc);
[[noreturn]] void fail(sqlite3* h, int rc);

} // namespace db::sqlite
