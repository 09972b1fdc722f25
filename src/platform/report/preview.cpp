#include "preview.h"

#include "db/dberror.h"
#include "output.h"
#include "painter.h"
#include "ui/application.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QWheelEvent>
#include <QTimer>
#include <QFileInfo>

namespace report {

namespace {
PreviewWindow::Texts& textStore()
{
    static PreviewWindow::Texts t;
    return t;
}
constexpr int kCachedPages = 8;
constexpr int kSliceMs = 40;           // pages written between two turns of the event loop
constexpr int kProgressAfterMs = 400;  // the progress window shows when an output lasts longer
} // namespace

void PreviewWindow::setTexts(const Texts& t) { textStore() = t; }
const PreviewWindow::Texts& PreviewWindow::texts() { return textStore(); }

PreviewWindow::PreviewWindow(Factory factory, QWidget* parent) : QMainWindow(parent), m_factory(std::move(factory))
{
    setWindowTitle(QStringLiteral("Print Preview"));
    setObjectName(QStringLiteral("PreviewWindow"));
    const Texts& t = texts();
    auto* bar = addToolBar(QStringLiteral("tools"));
    bar->setMovable(false);
    bar->setFocusPolicy(Qt::NoFocus);
    const auto add = [&](const char* name, const QString& hint, QStyle::StandardPixmap icon, auto fn) {
        QAction* a = bar->addAction(style()->standardIcon(icon), hint);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, [fn] { ui::guarded(fn); });
        return a;
    };
    add("zoomFit", t.fit, QStyle::SP_TitleBarMaxButton, [this] { setZoomMode(Zoom::Fit); });
    QAction* actual = add("zoomActual", t.actual, QStyle::SP_TitleBarNormalButton, [this] { setZoomMode(Zoom::Actual); });
    actual->setText(t.actual);
    add("zoomWidth", t.width, QStyle::SP_ToolBarHorizontalExtensionButton, [this] { setZoomMode(Zoom::Width); });
    bar->addSeparator();
    add("firstPage", t.first, QStyle::SP_MediaSkipBackward, [this] { firstPage(); });
    add("priorPage", t.prior, QStyle::SP_MediaSeekBackward, [this] { priorPage(); });
    add("nextPage", t.next, QStyle::SP_MediaSeekForward, [this] { nextPage(); });
    add("lastPage", t.last, QStyle::SP_MediaSkipForward, [this] { lastPage(); });
    bar->addSeparator();
    add("printerSetup", t.setup, QStyle::SP_FileDialogDetailedView, [this] { runSetup(); });
    add("print", t.print, QStyle::SP_DialogApplyButton, [this] { runPrint(); });
    add("save", t.save, QStyle::SP_DialogSaveButton, [this] { runSave(); });
    add("load", t.load, QStyle::SP_DialogOpenButton, [this] { runLoad(); });
    bar->addSeparator();
    add("close", t.close, QStyle::SP_DialogCloseButton, [this] { close(); });
    for (QAction* a : bar->actions())
        if (QWidget* w = bar->widgetForAction(a)) {
            w->setAccessibleName(a->toolTip());
            w->setFocusPolicy(Qt::NoFocus);
        }

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pages"));
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new PageView(this);
    m_scroll->setWidget(m_view);
    m_scroll->setWidgetResizable(false);
    setCentralWidget(m_scroll);
    m_scroll->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);
    m_view->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_view);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    statusBar()->addWidget(m_status, 1);

    m_layout = m_factory();
    resize(900, 700);
    applyZoom();
    updateStatus();
}

PreviewWindow::~PreviewWindow() = default;

QAction* PreviewWindow::action(const QString& name) const { return findChild<QAction*>(name); }

int PreviewWindow::pageCount()
{
    if (m_useLoaded)
        return int(m_loaded.size());
    if (!m_layout)
        return 0;
    const int n = m_layout->pageCount();
    if (!m_counted) {
        m_counted = true;
        updateStatus();
    }
    return n;
}

QString PreviewWindow::statusText() const { return m_status->text(); }

Page PreviewWindow::pageAt(int index)
{
    if (m_useLoaded)
        return m_loaded.value(index);
    if (auto it = m_cache.find(index); it != m_cache.end())
        return *it;
    Page p = m_layout->page(index);
    ++m_laidOut;
    m_cache.insert(index, p);
    m_cacheOrder.append(index);
    while (m_cacheOrder.size() > kCachedPages)
        m_cache.remove(m_cacheOrder.takeFirst());
    return p;
}

const Page& PreviewWindow::shownPage()
{
    m_shown = pageAt(m_current);
    return m_shown;
}

void PreviewWindow::goToPage(int index)
{
    index = std::clamp(index, 0, std::max(0, pageCount() - 1));
    if (index == m_current)
        return;
    m_current = index;
    m_scroll->verticalScrollBar()->setValue(0);
    m_view->update();
    updateStatus();
}

void PreviewWindow::updateStatus()
{
    const bool known = m_useLoaded || !m_layout || m_counted || m_layout->countKnown();
    m_status->setText(texts().status.arg(m_current + 1).arg(known ? QString::number(pageCount()) : QStringLiteral("…")));
}

void PreviewWindow::painted()
{
    emit pagePainted(m_current);
    if (!m_counted) {
        // counting a long register waits until the first page is there to read
        QTimer::singleShot(0, this, [this] {
            if (!m_counted)
                ui::guarded([this] { pageCount(); });
        });
    }
}

void PreviewWindow::setZoomMode(Zoom z)
{
    m_zoomMode = z;
    applyZoom();
}

void PreviewWindow::zoomBy(double factor)
{
    m_zoomMode = Zoom::Free;
    m_zoom = std::clamp(m_zoom * factor, 0.5, 40.0);
    applyZoom();
}

void PreviewWindow::applyZoom()
{
    const Page& p = pageAt(m_current);
    const double w = std::max(1.0, p.width), h = std::max(1.0, p.height);
    const QSize vp = m_scroll->viewport()->size();
    const int sb = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const double margin = 16;
    switch (m_zoomMode) {
    case Zoom::Fit:
        m_zoom = std::min((vp.width() - margin) / w, (vp.height() - margin) / h);
        break;
    case Zoom::Actual:
        m_zoom = logicalDpiX() / 25.4;
        break;
    case Zoom::Width:
        m_zoom = (vp.width() - margin - (m_scroll->verticalScrollBar()->isVisible() ? 0 : sb)) / w;
        break;
    case Zoom::Free:
        break;
    }
    m_zoom = std::max(m_zoom, 0.5);
    m_view->resize(qRound(w * m_zoom), qRound(h * m_zoom));
    m_view->update();
}

void PreviewWindow::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    if (m_zoomMode != Zoom::Free)
        applyZoom();
}

bool PreviewWindow::handleKey(int key)
{
    switch (key) {
    case Qt::Key_PageDown:
        nextPage();
        return true;
    case Qt::Key_PageUp:
        priorPage();
        return true;
    case Qt::Key_Home:
        firstPage();
        return true;
    case Qt::Key_End:
        lastPage();
        return true;
    default:
        return false;
    }
}

bool PreviewWindow::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::Resize && o == m_scroll->viewport()) {
        if (m_zoomMode != Zoom::Free)
            applyZoom();
    } else if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers() == Qt::NoModifier && handleKey(k->key()))
            return true;
    } else if (e->type() == QEvent::Wheel) {
        auto* w = static_cast<QWheelEvent*>(e);
        if (w->modifiers() & Qt::ControlModifier) {
            const int dy = w->angleDelta().y();
            if (dy != 0)
                zoomBy(dy > 0 ? 1.25 : 0.8);
            return true;
        }
    }
    return QMainWindow::eventFilter(o, e);
}

bool PreviewWindow::printTo(QPrinter& printer)
{
    if (busy())
        return false;
    const Texts& t = texts();
    if (m_useLoaded)
        return run(*printOutput(m_loaded, printer), t.printTitle, t.printProgress);
    // the data as they are now, not as the preview read them
    std::unique_ptr<Layout> fresh = m_factory();
    return run(*printOutput(*fresh, printer), t.printTitle, t.printProgress);
}

bool PreviewWindow::saveTo(const QString& path)
{
    if (busy())
        return false;
    const Texts& t = texts();
    std::unique_ptr<PageOutput> out;
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        out = m_useLoaded ? pdfOutput(m_loaded, path) : pdfOutput(*m_layout, path);
    else
        out = PageOutput::pageFile(path, pageCount(), [this](int i) { return m_useLoaded ? m_loaded[i] : m_layout->page(i); });
    return run(*out, t.saveTitle, t.saveProgress);
}

bool PreviewWindow::run(SteppedOutput& out, const QString& title, const QString& format)
{
    // While it runs, the outputs and loading are off, and closing the window stops the output
    // first.
    OutputRun run(out, this, title, format);
    m_run = &run;
    QList<QAction*> outputs;
    for (const char* name : {"printerSetup", "print", "save", "load", "toXlsx", "toCsv"})
        if (QAction* a = action(QString::fromLatin1(name)))
            outputs << a;
    for (QAction* a : outputs)
        a->setEnabled(false);
    const auto restore = [&] {
        m_run = nullptr;
        for (QAction* a : outputs)
            a->setEnabled(true);
        if (m_closeAfterOutput) {
            m_closeAfterOutput = false;
            QTimer::singleShot(0, this, &QWidget::close);
        }
    };
    try {
        const bool done = run.exec();
        restore();
        return done;
    } catch (...) {
        restore();
        throw;
    }
}

ProgressWindow* PreviewWindow::progressWindow() const { return m_run ? m_run->progressWindow() : nullptr; }

void PreviewWindow::stopOutput()
{
    if (m_run)
        m_run->stop();
}

OutputRun::OutputRun(SteppedOutput& out, QWidget* parent, QString title, QString format)
    : m_out(out), m_progress(std::make_unique<ProgressWindow>(title, format, parent))
{
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setPages(0, out.count());
}

OutputRun::~OutputRun() = default;

void OutputRun::stop()
{
    m_stop = true;
    if (m_loop)
        m_loop->quit();
}

bool OutputRun::exec()
{
    // A stretch at a time from this loop: between slices the windows repaint and answer, and
    // nothing else runs inside the layout of a page or the reading of rows.
    QEventLoop loop;
    m_loop = &loop;
    m_stop = false;
    QString error;
    QTimer stepper;
    stepper.setInterval(0);
    ProgressWindow& progress = *m_progress;
    QObject::connect(&stepper, &QTimer::timeout, &loop, [&] {
        if (m_stop) {
            loop.quit();
            return;
        }
        try {
            QElapsedTimer slice;
            slice.start();
            do
                m_out.writeNext();
            while (!m_out.atEnd() && slice.elapsed() < kSliceMs);
            progress.setPages(m_out.done(), m_out.count());
            if (m_out.atEnd()) {
                m_out.finish();
                loop.quit();
            }
        } catch (const std::exception& e) {
            error = ui::messageOf(e);
            loop.quit();
        }
    });
    QObject::connect(&progress, &ProgressWindow::cancelRequested, &loop, [this] { stop(); });
    // a short output is over before a window would only flash
    QTimer::singleShot(kProgressAfterMs, &progress, [&progress] { progress.show(); });
    stepper.start();
    loop.exec();  // also left when the application quits
    stepper.stop();
    m_loop = nullptr;
    progress.hide();
    const bool done = m_out.finished();
    if (!done)
        m_out.discard();
    if (!error.isEmpty())
        throw db::DbError(error);
    return done;
}

bool exportWithProgress(QWidget* parent, const ExportTable& table, ExportFormat format, const QString& path)
{
    const PreviewWindow::Texts& t = PreviewWindow::texts();
    auto out = ExportOutput::create(format, path, table);
    OutputRun run(*out, parent, t.exportTitle, t.exportProgress);
    return run.exec();
}

namespace {
QString askExportPath(QWidget* parent, ExportFormat format)
{
    const PreviewWindow::Texts& t = PreviewWindow::texts();
    const bool xlsx = format == ExportFormat::Xlsx;
    QString path = QFileDialog::getSaveFileName(parent, xlsx ? t.toXlsxHint : t.toCsvHint, QString(), xlsx ? t.xlsxFilter : t.csvFilter);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + suffixOf(format);
    return path;
}
} // namespace

bool exportWithDialog(QWidget* parent, const ExportTable& table, ExportFormat format)
{
    const QString path = askExportPath(parent, format);
    return !path.isEmpty() && exportWithProgress(parent, table, format, path);
}

void PreviewWindow::setExport(ExportFactory factory)
{
    const bool had = bool(m_export);
    m_export = std::move(factory);
    if (had || !m_export)
        return;
    // after the other tools, so that none of them moves
    const Texts& t = texts();
    auto* bar = findChild<QToolBar*>();
    bar->addSeparator();
    const auto add = [&](const char* name, const QString& text, const QString& hint, ExportFormat f) {
        QAction* a = bar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, [this, f] { ui::guarded([this, f] { runExport(f); }); });
        if (QWidget* w = bar->widgetForAction(a)) {
            w->setAccessibleName(text);
            w->setAccessibleDescription(hint);
            w->setFocusPolicy(Qt::NoFocus);
        }
    };
    add("toXlsx", t.toXlsx, t.toXlsxHint, ExportFormat::Xlsx);
    add("toCsv", t.toCsv, t.toCsvHint, ExportFormat::Csv);
}

bool PreviewWindow::exportTo(const QString& path, ExportFormat format)
{
    if (busy() || !m_export)
        return false;
    const Texts& t = texts();
    auto out = ExportOutput::create(format, path, m_export());
    return run(*out, t.exportTitle, t.exportProgress);
}

void PreviewWindow::runExport(ExportFormat format)
{
    if (busy() || !m_export)
        return;
    const QString path = askExportPath(this, format);
    if (!path.isEmpty())
        exportTo(path, format);
}

void PreviewWindow::closeEvent(QCloseEvent* e)
{
    if (busy()) {
        // the output is stopped and its file dropped; the window closes once it has unwound
        m_closeAfterOutput = true;
        stopOutput();
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

void PreviewWindow::loadFrom(const QString& path)
{
    if (busy())
        return;
    m_loaded = loadPages(path);
    m_useLoaded = true;
    m_cache.clear();
    m_cacheOrder.clear();
    m_current = 0;
    applyZoom();
    updateStatus();
}

void PreviewWindow::runSetup()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPageSetupDialog d(m_printer.get(), this);
    d.exec();
}

void PreviewWindow::runPrint()
{
    if (busy())
        return;
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog d(m_printer.get(), this);
    if (d.exec() == QDialog::Accepted)
        printTo(*m_printer);
}

void PreviewWindow::runSave()
{
    if (busy())
        return;
    const Texts& t = texts();
    QString filter;
    const QString path = QFileDialog::getSaveFileName(this, t.save, QString(), t.pdfFilter + QStringLiteral(";;") + t.pageFilter, &filter);
    if (path.isEmpty())
        return;
    QString p = path;
    if (QFileInfo(p).suffix().isEmpty())
        p += filter == t.pageFilter ? QStringLiteral(".rgp") : QStringLiteral(".pdf");
    saveTo(p);
}

void PreviewWindow::runLoad()
{
    const Texts& t = texts();
    const QString path = QFileDialog::getOpenFileName(this, t.load, QString(), t.pageFilter);
    if (!path.isEmpty())
        loadFrom(path);
}

PageView::PageView(PreviewWindow* owner) : QWidget(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("page"));
    setAccessibleName(PreviewWindow::texts().page);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double dpi = logicalDpiX();
    const double k = m_owner->zoom() * 25.4 / dpi;
    p.scale(k, k);
    paintPage(p, m_owner->shownPage(), dpi, logicalDpiY() * (dpi / logicalDpiX()));
    ++m_paints;
    m_owner->painted();
}

ProgressWindow::ProgressWindow(const QString& title, const QString& format, QWidget* parent) : QDialog(parent), m_format(format)
{
    setObjectName(QStringLiteral("progress"));
    setWindowTitle(title);
    auto* box = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("pages"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("bar"));
    m_bar->setAccessibleName(title);
    m_cancel = new QPushButton(PreviewWindow::texts().cancel, this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    box->addWidget(m_label);
    box->addWidget(m_bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    box->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressWindow::cancelRequested);
    setMinimumWidth(360);
}

void ProgressWindow::setPages(int done, int total)
{
    m_bar->setRange(0, std::max(1, total));
    m_bar->setValue(std::min(done, std::max(1, total)));
    // the page being written, the last one when all are
    m_label->setText(m_format.arg(std::clamp(done + 1, 1, std::max(1, total))).arg(total));
}

QString ProgressWindow::text() const { return m_label->text(); }

void ProgressWindow::reject() { emit cancelRequested(); }

} // namespace report
