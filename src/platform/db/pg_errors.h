#pragma once
// The server's errors as the engine's: its SQLSTATEs mapped onto DbError's kinds and the
// messages the user is to see, with names spelled as the failing statement spelled them.
#include "pq.h"

#include <QHash>
#include <QString>

namespace db::pg {

// The message of a failed answer (or of the connection when there is none).
QString resultMessage(const PGresult* r, PGconn* conn);

// While one lives, names in the server's messages are spelled as in `names` (lower case ->
// as written): what a failing statement said about its names.
struct Spelling {
    const QHash<QString, QString>* before;
    explicit Spelling(const QHash<QString, QString>& names);
    ~Spelling();
    Spelling(const Spelling&) = delete;
    Spelling& operator=(const Spelling&) = delete;
};

// Whether a failed statement failed because the connection to the server broke.
bool connectionBroke(const PGresult* r, PGconn* conn);

// Throws the DbError of a failed answer.
[[noreturn]] void failResult(const PGresult* r, PGconn* conn);

} // namespace db::pg
