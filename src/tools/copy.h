#pragma once
// Moving a database between engines: every table of the program with its rows, keys and kept
// counts, from a file database to a server's or back.
#include "db/sql.h"

#include <QPair>
#include <QString>
#include <QVector>

namespace tools {

struct CopySummary {
    QVector<QPair<QString, qint64>> rows;  // rows copied, per table in the order of schema()
    double seconds = 0;
};

// Copies src into dest in one transaction on dest, then reads dest back and compares every
// row (and the kept counts) with what was read from src before committing. Refuses a source
// whose layout is not in order and a destination that holds data (the one empty row of
// constants of a new database aside) or whose layout is not the program's. Throws db::DbError;
// dest is then as it was.
CopySummary copyDatabase(db::Connection& src, db::Connection& dest);

} // namespace tools
