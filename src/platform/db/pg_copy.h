#pragma once
// Bulk loading and streamed reading through COPY in text form, inside the caller's transaction.
#include "pg_link.h"
#include "pg_translate.h"
#include "sql.h"

#include <functional>

namespace db::pg {

// Runs `sql` (a COPY ... FROM STDIN) and sends it the lines `next` fills (tab-separated, with
// the COPY escapes, see copyField) until it returns false.
void copyIn(Link& link, const QByteArray& sql, const std::function<bool(QByteArray& line)>& next);
// Reads the rows of a query with COPY, streamed: `each` gets every row in turn, its escapes undone.
void copyOut(Link& link, const Translated& select, const std::function<void(const TextRow& row)>& each);

} // namespace db::pg
