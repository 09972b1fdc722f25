#pragma once
// The export figures: the full register written as an XLSX workbook through the report layer,
// against raw libxlsxwriter writing the same cells read with the SQLite C API.
#include <string>

namespace bench {

struct ExportFigures {
    double oursMs = -1, rawMs = -1;  // the first 100,000 cards to XLSX (medians)
    double memoryMb = -1;            // resident growth (peak) writing the whole register
    long long rows = 0;              // cards in the whole register
    double seconds = -1;             // the whole register's export
    std::string error;
};

// dbDir is the register's database directory (the alias Doc points at it); files go to tmpDir.
ExportFigures measureExport(const std::string& dbDir, const std::string& tmpDir, int runs);

} // namespace bench
