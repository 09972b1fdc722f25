#pragma once
// One painter for every output: the preview, a printer and a PDF file.
#include "output.h"
#include "page.h"

class QPainter;
class QPrinter;

namespace report {

class Layout;

// Draws a page on a painter whose device has the given resolution (dots per inch), the
// paper's top-left corner at the painter's origin.
void paintPage(QPainter& painter, const Page& page, double dpiX, double dpiY);

// Writes every page of a layout into a PDF file; throws db::DbError. Returns false when
// stopped by progress; the file that was there before, if any, then stays as it was.
bool writePdf(Layout& layout, const QString& path, const Progress& progress = {});
// The pages first .. first + count - 1 only.
bool writePdf(Layout& layout, const QString& path, int first, int count, const Progress& progress = {});
bool writePdf(const QVector<Page>& pages, const QString& path, const Progress& progress = {});
// Prints every page on a printer set up by the caller.
bool print(Layout& layout, QPrinter& printer, const Progress& progress = {});
bool print(const QVector<Page>& pages, QPrinter& printer, const Progress& progress = {});

// The same outputs, to be written a page at a time.
std::unique_ptr<PageOutput> pdfOutput(Layout& layout, const QString& path);
std::unique_ptr<PageOutput> pdfOutput(const QVector<Page>& pages, const QString& path);
std::unique_ptr<PageOutput> printOutput(Layout& layout, QPrinter& printer);
std::unique_ptr<PageOutput> printOutput(const QVector<Page>& pages, QPrinter& printer);

} // namespace report
