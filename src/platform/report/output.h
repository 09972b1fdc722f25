#pragma once
// Output written one page at a time, so that a long report can be saved or printed in steps
// (the preview paints and answers between them) and stopped at any page.
#include "page.h"

#include <functional>
#include <memory>

class QPrinter;

namespace report {

// Work written a unit at a time (a page, a stretch of rows) that can be stopped after any unit;
// what is stopped or fails leaves nothing behind.
class SteppedOutput {
public:
    virtual ~SteppedOutput();

    int count() const { return m_count; }
    int done() const { return m_done; }
    bool atEnd() const { return m_done >= m_count; }
    bool finished() const { return m_finished; }

    // Writes the next unit(s); throws db::DbError (the output is then discarded).
    void writeNext();
    // Completes the output once every unit is written; throws db::DbError.
    void finish();
    // Drops what was written. Harmless after finish() or a second time.
    void discard();

protected:
    explicit SteppedOutput(int count) : m_count(count) {}
    // Writes from unit `done` on; returns how many units it wrote (none: the work is over).
    virtual int step(int done) = 0;
    virtual void complete() = 0;
    virtual void drop() = 0;
    // Where the count was only a guess (rows added while writing), the writer corrects it.
    void setCount(int count) { m_count = count; }

private:
    int m_count;
    int m_done = 0;
    bool m_finished = false, m_dropped = false;
};

class PageOutput : public SteppedOutput {
public:
    using PageAt = std::function<Page(int)>;

    // A PDF file, or the program's page file. Either is written under a temporary name beside
    // `path` and put in its place by finish(): an output that is discarded or fails leaves the
    // file that was there, or none, as it was.
    static std::unique_ptr<PageOutput> pdf(const QString& path, int count, PageAt pageAt, double paperWidth, double paperHeight);
    static std::unique_ptr<PageOutput> pageFile(const QString& path, int count, PageAt pageAt);
    // A printer set up by the caller; discarding aborts the print job.
    static std::unique_ptr<PageOutput> printer(QPrinter& printer, int count, PageAt pageAt, double paperWidth, double paperHeight);

    ~PageOutput() override;  // an output not finished is discarded

protected:
    PageOutput(int count, PageAt pageAt) : SteppedOutput(count), m_pageAt(std::move(pageAt)) {}
    virtual void write(int index, const Page& page) = 0;
    int step(int done) override;

private:
    PageAt m_pageAt;
};

// Called after each page with (pages done, page count); returning false stops the output.
using Progress = std::function<bool(int, int)>;

// Writes every unit of an output in one go. Returns false when progress stopped it (the
// output is then discarded); throws db::DbError.
bool runToEnd(SteppedOutput& out, const Progress& progress = {});

} // namespace report
