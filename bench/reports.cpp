#include "reports.h"

#include "raw.h"

#include "app/startup.h"
#include "data/dm1.h"
#include "db/database.h"
#include "incoming/form1.h"
#include "report/layout.h"
#include "report/painter.h"
#include "report/preview.h"
#include "reports/incoming.h"
#include "ui/application.h"
#include "ui_form1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <stdexcept>

namespace bench {

namespace {

// The resident size to measure growth from: the heap's free memory is given back first, so
// that what earlier figures freed cannot hide a growth, and the peak starts from here.
long settledRssKb()
{
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush;
    return statusKb("VmRSS:");
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TForm1* form() { return static_cast<TForm1*>(Form1); }

TDM1* g_aside = nullptr;
QStringList g_errors;

void start(const std::string& dir)
{
    // the program's module must be the one its windows find
    g_aside = DM1;
    DM1 = nullptr;
    ui::setErrorSink([](const QString& c, const QString& t) { g_errors << c + QStringLiteral(": ") + t; });
    ui::setQuestionHook([](const QString&) { return true; });
    db::Database::closeAll();
    db::Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("sqlite"), QString::fromStdString(dir), {}, {}});
    if (startProgram() != 0)
        throw std::runtime_error("the program did not start on " + dir);
    finishStartup();
    form()->show();
    if (!QTest::qWaitForWindowExposed(form()))
        throw std::runtime_error("the incoming window was not shown");
}

void stop()
{
    report::setPreviewHook({});
    if (Form11)
        endProgram();
    db::Database::closeAll();
    DM1 = g_aside;
    ui::setErrorSink({});
    ui::setQuestionHook({});
    if (!g_errors.isEmpty())
        throw std::runtime_error("error box: " + g_errors.join(QStringLiteral("; ")).toStdString());
}

// The full register from its tool button: time to page 1 painted, and from there to the
// last page painted, as when the user asks for the last page the moment page 1 is there:
// whatever the preview does after page 1 (counting the rows) is part of the second figure.
// Nothing here throws inside the event loop; a failure is reported after the preview closed.
void timeRegister(int runs, std::vector<double>* first, std::vector<double>* last, report::Page* lastPage, QSize* viewSize)
{
    for (int k = 0; k < runs; ++k) {
        QElapsedTimer t;
        qint64 firstAt = -1;
        double lastMs = -1;
        std::string failed;
        // the hook waits in an event loop of its own: a polling wait would sleep between rounds
        QEventLoop* waiting = nullptr;
        report::setPreviewCreatedHook([&](report::PreviewWindow& w) {
            QObject::connect(&w, &report::PreviewWindow::pagePainted, &w, [&] {
                if (firstAt >= 0)
                    return;
                firstAt = t.nsecsElapsed();
                if (!last) {
                    if (waiting)
                        waiting->quit();
                    return;
                }
                QTimer::singleShot(0, &w, [&] {
                    const qint64 paints = w.pageView()->paints();
                    w.lastPage();
                    w.pageView()->repaint();
                    lastMs = (t.nsecsElapsed() - firstAt) / 1e6;
                    if (w.pageView()->paints() == paints || w.currentPage() != w.pageCount() - 1)
                        failed = "the last page was not painted";
                    if (lastPage)
                        *lastPage = w.shownPage();
                    if (viewSize)
                        *viewSize = w.pageView()->size();
                    if (waiting)
                        waiting->quit();
                });
            });
        });
        const auto done = [&] { return firstAt >= 0 && (!last || lastMs >= 0); };
        report::setPreviewHook([&](report::PreviewWindow& w) {
            if (!done()) {
                QEventLoop loop;
                waiting = &loop;
                QTimer::singleShot(10000, &loop, &QEventLoop::quit);
                loop.exec();
                waiting = nullptr;
            }
            if (!done())
                failed = "the preview never painted its pages";
            w.close();
        });
        t.start();
        QTest::mouseClick(form()->ui->SpeedButton3, Qt::LeftButton);
        report::setPreviewHook({});
        report::setPreviewCreatedHook({});
        if (!failed.empty())
            throw std::runtime_error(failed);
        first->push_back(firstAt / 1e6);
        if (last)
            last->push_back(lastMs);
    }
}

// The same rows as the register's columns and names, read with the C API.
const std::string kRows =
    "SELECT m.\"Nom\",m.\"Regnom\",m.\"Nazvan\",m.\"Rez1\",m.\"Date_isp\",m.\"Kontrol\",m.rowid,"
    "(SELECT l.\"Tip\" FROM \"Tip\" l WHERE l.\"Id\" = m.\"Tip\" ORDER BY l.rowid LIMIT 1),"
    "(SELECT l.\"Isp\" FROM \"Isp_in\" l WHERE l.\"Id\" = m.\"Isp\" ORDER BY l.rowid LIMIT 1) FROM \"Doc_in\" m ";

void readRows(sqlite3_stmt* st, std::vector<RawRow>& rows)
{
    rows.clear();
    while (sqlite3_step(st) == SQLITE_ROW) {
        rows.emplace_back();
        rows.back().read(st);
    }
    sqlite3_reset(st);
}

// Draws primitives as a plain program would: the texts with their backgrounds, lines, boxes.
void rawPaint(QPainter& p, const report::Page& page, double dpi)
{
    const double s = dpi / 25.4;
    p.fillRect(QRectF(0, 0, page.width * s, page.height * s), Qt::white);
    for (const report::Primitive& x : page.primitives) {
        const QRectF r(x.rect.left() * s, x.rect.top() * s, x.rect.width() * s, x.rect.height() * s);
        if (x.kind == report::Primitive::Text) {
            if (x.opaque)
                p.fillRect(r, Qt::white);
            p.setFont(report::qFont(x.font));
            p.setPen(Qt::black);
            p.drawText(QPointF(r.left(), r.top() + x.ascent * s), x.text);
        } else if (x.kind == report::Primitive::Line) {
            p.setPen(QPen(Qt::black, 0));
            p.drawLine(QPointF(r.left(), r.top()), QPointF(r.right(), r.top()));
        } else {
            if (x.opaque)
                p.fillRect(r, Qt::white);
            if (x.penWidth > 0) {
                p.setPen(QPen(Qt::black, 0));
                p.drawRect(r);
            }
        }
    }
}

} // namespace

ReportFigures measureReports(const std::string& bigDir, const std::string& smallDir, const std::string& tmpDir, int runs)
{
    ReportFigures f;
    try {
        std::vector<double> smallFirst, bigFirst, bigLast;
        start(smallDir);
        timeRegister(2, &smallFirst, nullptr, nullptr, nullptr);  // warm up
        smallFirst.clear();
        timeRegister(runs, &smallFirst, nullptr, nullptr, nullptr);
        stop();

        start(bigDir);
        report::Page lastPage;
        QSize viewSize;
        std::vector<double> warm;
        timeRegister(2, &warm, nullptr, nullptr, nullptr);
        timeRegister(runs, &bigFirst, &bigLast, &lastPage, &viewSize);
        f.firstPageMs = median(bigFirst);
        f.firstPageSmallMs = median(smallFirst);
        f.lastPageMs = median(bigLast);

        // raw: the last page's first row found as the engine finds it (the rows counted, then
        // the page read backwards from the end), then the same primitives painted
        RawDb raw(QDir(QString::fromStdString(bigDir)).filePath(db::Database::databaseFileName()).toStdString());
        sqlite3_stmt* countAll = raw.prepare("SELECT count(*) FROM \"Doc_in\"");
        sqlite3_stmt* tail = raw.prepare(kRows + "ORDER BY m.rowid DESC LIMIT ?");
        int lastRows = 0;
        for (const auto& x : lastPage.primitives)
            lastRows += x.item == QLatin1String("QRShape3");
        std::vector<RawRow> rows;
        std::vector<double> rawLast;
        const double dpi = form()->logicalDpiX();
        const double zoom = viewSize.width() / lastPage.width;  // px per mm, as the preview shows it
        for (int k = 0; k < runs + 2; ++k) {
            QElapsedTimer t;
            t.start();
            if (sqlite3_step(countAll) != SQLITE_ROW)
                throw std::runtime_error("raw count failed");
            const sqlite3_int64 total = sqlite3_column_int64(countAll, 0);
            sqlite3_reset(countAll);
            if (total < lastRows)
                throw std::runtime_error("raw count too small");
            sqlite3_bind_int(tail, 1, lastRows);
            readRows(tail, rows);
            std::reverse(rows.begin(), rows.end());
            QImage img(viewSize, QImage::Format_ARGB32_Premultiplied);
            QPainter p(&img);
            p.scale(zoom * 25.4 / dpi, zoom * 25.4 / dpi);
            rawPaint(p, lastPage, dpi);
            p.end();
            if (k >= 2)
                rawLast.push_back(t.nsecsElapsed() / 1e6);
        }
        f.lastPageRawMs = median(rawLast);

        // 10,000 cards into a PDF
        const QString pdf = QDir(QString::fromStdString(tmpDir)).filePath(QStringLiteral("register.pdf"));
        std::unique_ptr<report::Layout> layout = QuickReport12()->makeLayout();
        const int pages10k = int(1 + (10000 - layout->rowsOnFirstPage() + layout->rowsOnOtherPages() - 1) / layout->rowsOnOtherPages());
        std::vector<report::Page> script;
        for (int i = 0; i < pages10k; ++i)
            script.push_back(layout->page(i));
        layout.reset();
        sqlite3_stmt* head = raw.prepare(kRows + "ORDER BY m.rowid LIMIT 10000");
        std::vector<double> ours, rawPdf;
        for (int k = 0; k < 3; ++k) {
            QElapsedTimer t;
            t.start();
            auto l = QuickReport12()->makeLayout();
            report::writePdf(*l, pdf, 0, pages10k);
            ours.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            readRows(head, rows);
            {
                QPdfWriter w(pdf);
                w.setResolution(1200);
                w.setPageSize(QPageSize(QPageSize::A4));
                w.setPageOrientation(QPageLayout::Landscape);
                w.setPageMargins(QMarginsF(0, 0, 0, 0));
                QPainter p(&w);
                for (int i = 0; i < pages10k; ++i) {
                    if (i > 0)
                        w.newPage();
                    rawPaint(p, script[size_t(i)], 1200);
                }
            }
            rawPdf.push_back(t.nsecsElapsed() / 1e6);
        }
        f.pdfMs = median(ours);
        f.pdfRawMs = median(rawPdf);
        script.clear();

        // memory: every page of the register shown in the preview, then 100,000 cards to PDF
        // (from before the command: the preview's window and its reading count too)
        const long pagingBase = settledRssKb();
        report::setPreviewHook([&](report::PreviewWindow& w) {
            if (!QTest::qWaitForWindowExposed(&w)) {
                f.error = "paging: the preview was not shown";
                w.close();
                return;
            }
            f.pages = w.pageCount();
            const qint64 paints = w.pageView()->paints();
            for (int i = 1; i < w.pageCount(); ++i) {
                w.nextPage();
                w.pageView()->repaint();
            }
            if (w.pageView()->paints() - paints < f.pages - 1)
                f.error = "paging: not every page was painted";
            f.pagingMb = (std::max(statusKb("VmHWM:"), statusKb("VmRSS:")) - pagingBase) / 1024.0;
            w.close();
        });
        QTest::mouseClick(form()->ui->SpeedButton3, Qt::LeftButton);
        report::setPreviewHook({});
        {
            const long base = settledRssKb();
            auto l = QuickReport12()->makeLayout();
            const int pages100k = int(1 + (100000 - l->rowsOnFirstPage() + l->rowsOnOtherPages() - 1) / l->rowsOnOtherPages());
            report::writePdf(*l, pdf, 0, pages100k);
            f.pdfMb = (std::max(statusKb("VmHWM:"), statusKb("VmRSS:")) - base) / 1024.0;
        }
        QFile::remove(pdf);
        stop();
    } catch (const std::exception& e) {
        f.error = e.what();
        try {
            stop();
        } catch (const std::exception&) {
        }
    }
    return f;
}

} // namespace bench
