#include "preview.h"

#include "db/dberror.h"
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
#include <QProgressDialog>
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
    const Texts& t = texts();
    QProgressDialog progress(this);
    progress.setWindowTitle(windowTitle());
    progress.setCancelButtonText(t.cancel);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    const Progress step = [&](int done, int total) {
        progress.setMaximum(total);
        progress.setValue(done);
        progress.setLabelText(t.progress.arg(done).arg(total));
        return !progress.wasCanceled();
    };
    if (m_useLoaded)
        return print(m_loaded, printer, step);
    // the data as they are now, not as the preview read them
    std::unique_ptr<Layout> fresh = m_factory();
    return print(*fresh, printer, step);
}

void PreviewWindow::saveTo(const QString& path)
{
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        if (m_useLoaded)
            writePdf(m_loaded, path);
        else
            writePdf(*m_layout, path);
        return;
    }
    savePages(path, pageCount(), [this](int i) { return m_useLoaded ? m_loaded[i] : m_layout->page(i); });
}

void PreviewWindow::loadFrom(const QString& path)
{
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
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog d(m_printer.get(), this);
    if (d.exec() == QDialog::Accepted)
        printTo(*m_printer);
}

void PreviewWindow::runSave()
{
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

} // namespace report
