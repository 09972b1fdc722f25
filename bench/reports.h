#pragma once
// The report figures: the full register's preview and PDF on the big register, against a
// small register and against raw SQLite reading the same rows and drawing the same primitives.
#include <string>

namespace bench {

struct ReportFigures {
    double firstPageMs = -1, firstPageSmallMs = -1;  // command to page 1 painted (medians)
    double lastPageMs = -1, lastPageRawMs = -1;      // page 1 to the last page painted
    double pdfMs = -1, pdfRawMs = -1;                // 10,000 cards into a PDF
    double pagingMb = -1, pdfMb = -1;                // resident growth: every page shown, 100,000 cards to PDF
    int pages = 0;
    std::string error;
};

// bigDir and smallDir are database directories; the alias Doc is pointed at each in turn.
ReportFigures measureReports(const std::string& bigDir, const std::string& smallDir, const std::string& tmpDir, int runs);

} // namespace bench
