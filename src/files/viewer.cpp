#include "viewer.h"

#include "ui/pdfpages.h"

#include <QAction>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include "pictures.h"
#include "ui/application.h"

namespace files {

namespace {
// what a point is on the screen at zoom 1
double screenScale(const QWidget* w) { return w->logicalDpiX() / 72.0; }
} // namespace

Viewer::Viewer(QWidget* parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    resize(720, 860);
    QToolBar* bar = addToolBar(QStringLiteral("Страницы"));
    bar->setMovable(false);
    const auto add = [&](QStyle::StandardPixmap icon, const QString& hint, const QKeySequence& key, void (Viewer::*fn)()) {
        QAction* a = icon == QStyle::SP_CustomBase ? bar->addAction(hint) : bar->addAction(style()->standardIcon(icon), hint);
        a->setToolTip(key.isEmpty() ? hint : QStringLiteral("%1 (%2)").arg(hint, key.toString(QKeySequence::NativeText)));
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, [this, fn] { ui::guarded([&] { (this->*fn)(); }); });
        return a;
    };
    m_first = add(QStyle::SP_MediaSkipBackward, QStringLiteral("Первая страница"), QKeySequence(Qt::CTRL | Qt::Key_Home), &Viewer::firstPage);
    m_prior = add(QStyle::SP_MediaSeekBackward, QStringLiteral("Предыдущая страница"), QKeySequence(Qt::Key_PageUp), &Viewer::priorPage);
    m_next = add(QStyle::SP_MediaSeekForward, QStringLiteral("Следующая страница"), QKeySequence(Qt::Key_PageDown), &Viewer::nextPage);
    m_last = add(QStyle::SP_MediaSkipForward, QStringLiteral("Последняя страница"), QKeySequence(Qt::CTRL | Qt::Key_End), &Viewer::lastPage);
    bar->addSeparator();
    m_out = add(QStyle::SP_CustomBase, QStringLiteral("Уменьшить"), QKeySequence(Qt::CTRL | Qt::Key_Minus), &Viewer::zoomOut);
    m_in = add(QStyle::SP_CustomBase, QStringLiteral("Увеличить"), QKeySequence(Qt::CTRL | Qt::Key_Plus), &Viewer::zoomIn);
    m_width = add(QStyle::SP_CustomBase, QStringLiteral("По ширине окна"), QKeySequence(), &Viewer::fitWidth);
    // the zoom in words: no standard picture says it
    m_out->setIconText(QStringLiteral("−"));
    m_in->setIconText(QStringLiteral("+"));
    m_width->setIconText(QStringLiteral("По ширине"));
    bar->addSeparator();
    m_print = add(QStyle::SP_CustomBase, QStringLiteral("Печать"), QKeySequence(Qt::CTRL | Qt::Key_P), &Viewer::print);
    m_print->setIcon(pictures::printer());
    for (QAction* a : {m_out, m_in, m_width, m_print})
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
            b->setToolButtonStyle(a == m_print ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly);
    m_view = new QLabel;
    m_view->setAlignment(Qt::AlignCenter);
    m_view->setAccessibleName(QStringLiteral("Страница"));
    m_scroll = new QScrollArea;
    m_scroll->setWidget(m_view);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    setCentralWidget(m_scroll);
    m_status = new QLabel;
    m_status->setAccessibleName(QStringLiteral("Номер страницы"));
    statusBar()->addWidget(m_status);
    updateActions();
}

Viewer::~Viewer()
{
    m_pdf.reset();  // before the device it reads
}

bool Viewer::shows(const QString& mimeType)
{
    if (mimeType == QLatin1String("application/pdf"))
        return true;
    return QImageReader::supportedMimeTypes().contains(mimeType.toLatin1());
}

bool Viewer::load(std::unique_ptr<QIODevice> device, const QString& mimeType, const QString& title)
{
    m_device = std::move(device);
    setWindowTitle(QStringLiteral("%1 — просмотр").arg(title));
    m_error.clear();
    if (mimeType == QLatin1String("application/pdf")) {
        QString why;
        m_pdf = ui::PdfPages::create(&why);
        if (!m_pdf) {
            m_error = QStringLiteral("Файл «%1» не показать: не загружается модуль просмотра PDF (%2)").arg(title, why);
            return false;
        }
        if (!m_pdf->load(m_device.get())) {
            m_pdf.reset();
            m_error = QStringLiteral("Файл «%1» не читается как PDF").arg(title);
            return false;
        }
        m_pages = m_pdf->pageCount();
    } else {
        QImageReader r(m_device.get());
        if (!r.canRead()) {
            m_error = QStringLiteral("Файл «%1» не читается как изображение: %2").arg(title, r.errorString());
            return false;
        }
        m_image = true;
        // a reader that cannot count (most single pictures) holds one
        m_pages = qMax(1, r.imageCount());
    }
    m_zoom = 1;
    show(0);
    return true;
}

QSizeF Viewer::pageSizePoints(int page) const
{
    if (m_pdf)
        return m_pdf->pagePointSize(page);
    QImageReader r(m_device.get());
    m_device->seek(0);
    if (page > 0)
        r.jumpToImage(page);
    const QSize px = r.size();
    // a picture at its own resolution, a scan at 72 dots per inch where it says none
    return QSizeF(px) * 72.0 / 96.0;
}

QImage Viewer::render(int page, double scale) const
{
    if (page < 0 || page >= m_pages)
        return {};
    if (m_pdf) {
        const QSize size = (m_pdf->pagePointSize(page) * scale).toSize();
        QImage img = m_pdf->render(page, size);
        // pages without a background of their own are white paper
        QImage out(img.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter(&out).drawImage(0, 0, img);
        return out;
    }
    m_device->seek(0);
    QImageReader r(m_device.get());
    if (page > 0 && !r.jumpToImage(page))
        return {};
    const QSize full = r.size();
    if (full.isValid())
        r.setScaledSize((QSizeF(full) * 72.0 / 96.0 * scale).toSize());
    return r.read();
}

QImage Viewer::pageImage() const { return m_shown; }

void Viewer::show(int page)
{
    m_page = qBound(0, page, qMax(0, m_pages - 1));
    m_shown = render(m_page, m_zoom * screenScale(this));
    m_view->setPixmap(QPixmap::fromImage(m_shown));
    m_status->setText(QStringLiteral("Страница %1 из %2    %3 %").arg(m_page + 1).arg(m_pages).arg(qRound(m_zoom * 100)));
    m_view->setAccessibleDescription(m_status->text());
    updateActions();
}

void Viewer::updateActions()
{
    m_first->setEnabled(m_page > 0);
    m_prior->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < m_pages);
    m_last->setEnabled(m_page + 1 < m_pages);
    for (QAction* a : {m_in, m_out, m_width, m_print})
        a->setEnabled(m_pages > 0);
}

void Viewer::goToPage(int page)
{
    if (m_pages == 0)
        return;
    show(page);
    m_scroll->verticalScrollBar()->setValue(0);
}

void Viewer::setZoom(double zoom)
{
    m_zoom = qBound(0.1, zoom, 8.0);
    show(m_page);
}

void Viewer::fitWidth()
{
    const QSizeF pt = pageSizePoints(m_page);
    if (pt.width() <= 0)
        return;
    const int room = m_scroll->viewport()->width() - 8;
    setZoom(room / (pt.width() * screenScale(this)));
}

void Viewer::printTo(QPrinter& printer)
{
    QPainter p;
    if (!p.begin(&printer))
        throw std::runtime_error("Принтер не готов к печати");
    const int from = printer.fromPage() > 0 ? printer.fromPage() - 1 : 0;
    const int to = printer.toPage() > 0 ? qMin(printer.toPage(), m_pages) - 1 : m_pages - 1;
    for (int i = from; i <= to; ++i) {
        if (i > from)
            printer.newPage();
        const QRect area = p.viewport();
        const QSizeF pt = pageSizePoints(i);
        const double scale = qMin(area.width() / pt.width(), area.height() / pt.height());
        // drawn at the printer's own resolution, not the screen's
        const QImage img = render(i, scale);
        const QRect target(area.topLeft(), img.size().scaled(area.size(), Qt::KeepAspectRatio));
        p.drawImage(target, img);
    }
    p.end();
}

void Viewer::print()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setFromTo(1, m_pages);
    QPrintDialog d(&printer, this);
    d.setMinMax(1, m_pages);
    if (d.exec() != QDialog::Accepted)
        return;
    printTo(printer);
}

void Viewer::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Home: firstPage(); return;
    case Qt::Key_End: lastPage(); return;
    // also while another window is the active one, where the tool bar's keys do not reach
    case Qt::Key_PageUp: priorPage(); return;
    case Qt::Key_PageDown: nextPage(); return;
    default: QMainWindow::keyPressEvent(e);
    }
}

void Viewer::wheelEvent(QWheelEvent* e)
{
    if (e->modifiers() & Qt::ControlModifier) {
        e->angleDelta().y() > 0 ? zoomIn() : zoomOut();
        e->accept();
        return;
    }
    QMainWindow::wheelEvent(e);
}

} // namespace files
