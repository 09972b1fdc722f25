#pragma once
// A statement of a server connection: its parameters in the server's text form, its answer
// read row by row in the engine's raw values.
#include "pg_link.h"
#include "pg_translate.h"
#include "sql.h"

#include <memory>

namespace db::pg {

// returnsId: the statement is an insert whose answer is the new row's id, kept as the link's
// last insert id instead of being read as rows.
std::unique_ptr<Statement> makeStatement(std::shared_ptr<Link> link, Translated t, bool returnsId);

// The server's text form of a parameter's value into out; false for a null value.
bool textParameter(const QVariant& v, QByteArray* out);

} // namespace db::pg
