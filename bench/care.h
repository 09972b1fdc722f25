#pragma once
// The database's care beside the work: a copy of the register against the sqlite3 shell's
// .backup of the same file, and the clearing of an archive into the kept store against the
// same move in raw SQL (the cards copied into the store, then deleted, in one transaction);
// a raw DELETE of the same rows alone is timed beside it.
#include <QString>
#include <string>
#include <vector>

namespace bench {

struct CareTimes {
    std::vector<double> backupOurs, backupRaw;  // ms per copy
    std::vector<double> clearOurs;              // ms per clearing
    std::vector<double> moveRaw;                // the same move into the store in raw SQL: the baseline
    std::vector<double> clearRaw;               // a raw DELETE of the same rows alone
    long long archived = 0;                     // cards in the archive at each clearing
    std::string error;
};

// file: the benchmark register; work: a directory for the copies and the clearing's own
// database. The alias Doc points at that database while the clearing is timed and at file's
// directory again afterwards.
CareTimes timeCare(const std::string& file, const QString& work, int runs, long long archived = 100000);

} // namespace bench
