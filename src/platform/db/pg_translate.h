#pragma once
// The stored queries and the few texts written by hand are portable SQL: `?` and `:name`
// parameters and names whose case does not matter. This is what the server needs of them;
// everything else of this engine's own spelling its builder writes itself.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace db::pg {

struct Translated {
    QByteArray sql;                        // with $1, $2 ... in place of the parameters
    QStringList paramNames;                // per parameter; empty for positional ones
    QHash<QString, QString> spelledNames;  // lower case -> as written, for result names and messages
};

// `?` and `:name` (a name used twice is one parameter) become `$n`; quoted names are folded to
// lower case, as the server folds unquoted ones and as the tables are made. String literals,
// comments and dollar-quoted bodies stay as they are.
Translated translate(const QString& sql);

} // namespace db::pg
