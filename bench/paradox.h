#pragma once
// The import figure: a legacy incoming register of generated cards brought over by the
// import, against raw SQLite inserting the same rows in one transaction.
#include <QString>

namespace bench {

struct ImportTimes {
    double ours = -1, raw = -1;  // medians, ms
    int rows = 0;
    QString error;
};

// Writes the legacy register of `rows` cards into dir/paradox on the first call (reused
// afterwards), then times `runs` imports of it and `runs` raw inserts of the same rows, each
// into a new empty database.
ImportTimes timeImport(const QString& dir, int rows, int runs);

} // namespace bench
