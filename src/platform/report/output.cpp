#include "output.h"

#include "db/dberror.h"
#include "painter.h"

#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

namespace report {

SteppedOutput::~SteppedOutput() = default;
PageOutput::~PageOutput() = default;

void SteppedOutput::writeNext()
{
    if (atEnd() || m_dropped || m_finished)
        return;
    try {
        const int n = step(m_done);
        m_done += std::max(0, n);
        if (n <= 0)
            m_count = m_done;  // the source ran out before its count
    } catch (...) {
        discard();
        throw;
    }
}

int PageOutput::step(int done)
{
    const Page page = m_pageAt(done);
    write(done, page);
    return 1;
}

void SteppedOutput::finish()
{
    if (m_finished || m_dropped)
        return;
    try {
        complete();
        m_finished = true;
    } catch (...) {
        discard();
        throw;
    }
}

void SteppedOutput::discard()
{
    if (m_finished || m_dropped)
        return;
    m_dropped = true;
    drop();
}

bool runToEnd(SteppedOutput& out, const Progress& progress)
{
    while (!out.atEnd()) {
        out.writeNext();
        if (progress && !progress(out.done(), out.count())) {
            out.discard();
            return false;
        }
    }
    out.finish();
    return true;
}

namespace {

QPageLayout::Orientation orientationOf(double w, double h) { return w > h ? QPageLayout::Landscape : QPageLayout::Portrait; }

class PdfOutput : public PageOutput {
public:
    PdfOutput(const QString& path, int count, PageAt pageAt, double w, double h) : PageOutput(count, std::move(pageAt)), m_path(path), m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            throw db::DbError(QStringLiteral("Cannot write '%1': %2").arg(path, m_file.errorString()));
        m_writer = std::make_unique<QPdfWriter>(&m_file);
        m_writer->setResolution(1200);
        m_writer->setCreator(QStringLiteral(" "));
        m_writer->setPageSize(QPageSize(QPageSize::A4));
        m_writer->setPageOrientation(orientationOf(w, h));
        m_writer->setPageMargins(QMarginsF(0, 0, 0, 0));
        if (!m_painter.begin(m_writer.get()))
            throw db::DbError(QStringLiteral("Cannot write '%1'").arg(path));
    }
    ~PdfOutput() override { discard(); }

protected:
    void write(int index, const Page& page) override
    {
        if (index > 0) {
            m_writer->setPageOrientation(orientationOf(page.width, page.height));
            m_writer->newPage();
        }
        paintPage(m_painter, page, m_writer->logicalDpiX(), m_writer->logicalDpiY());
    }
    void complete() override
    {
        m_painter.end();
        m_writer.reset();
        if (!m_file.commit())
            throw db::DbError(QStringLiteral("Cannot write '%1': %2").arg(m_path, m_file.errorString()));
    }
    void drop() override
    {
        if (m_painter.isActive())
            m_painter.end();
        m_writer.reset();
        m_file.cancelWriting();
        m_file.commit();  // after cancelWriting: removes the temporary file, keeps the old one
    }

private:
    QString m_path;
    QSaveFile m_file;
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
};

class PrinterOutput : public PageOutput {
public:
    PrinterOutput(QPrinter& printer, int count, PageAt pageAt, double w, double h) : PageOutput(count, std::move(pageAt)), m_printer(printer)
    {
        printer.setFullPage(true);  // page coordinates are the paper's own
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(orientationOf(w, h));
        if (!m_painter.begin(&printer))
            throw db::DbError(QStringLiteral("The printer '%1' cannot be used").arg(printer.printerName()));
    }
    ~PrinterOutput() override { discard(); }

protected:
    void write(int index, const Page& page) override
    {
        if (index > 0)
            m_printer.newPage();
        paintPage(m_painter, page, m_printer.logicalDpiX(), m_printer.logicalDpiY());
    }
    void complete() override { m_painter.end(); }
    void drop() override
    {
        m_printer.abort();
        if (m_painter.isActive())
            m_painter.end();
    }

private:
    QPrinter& m_printer;
    QPainter m_painter;
};

} // namespace

std::unique_ptr<PageOutput> PageOutput::pdf(const QString& path, int count, PageAt pageAt, double paperWidth, double paperHeight)
{
    return std::make_unique<PdfOutput>(path, count, std::move(pageAt), paperWidth, paperHeight);
}

std::unique_ptr<PageOutput> PageOutput::printer(QPrinter& printer, int count, PageAt pageAt, double paperWidth, double paperHeight)
{
    return std::make_unique<PrinterOutput>(printer, count, std::move(pageAt), paperWidth, paperHeight);
}

} // namespace report
