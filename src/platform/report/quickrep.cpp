#include "quickrep.h"

#include "painter.h"
#include "preview.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace report {

namespace {
PreviewHook& hook()
{
    static PreviewHook h;
    return h;
}
} // namespace

static PreviewHook& createdHook()
{
    static PreviewHook h;
    return h;
}

void setPreviewHook(PreviewHook h) { hook() = std::move(h); }
void setPreviewCreatedHook(PreviewHook h) { createdHook() = std::move(h); }

QuickRep::QuickRep(ReportDef def, QObject* parent) : QObject(parent), m_def(std::move(def))
{
    setObjectName(m_def.name);
}

QuickRep::~QuickRep() = default;

std::unique_ptr<Layout> QuickRep::makeLayout()
{
    auto l = std::make_unique<Layout>(m_def, prepare());
    finish();
    return l;
}

void QuickRep::preview()
{
    QCoreApplication::processEvents();  // pending window messages first
    auto* w = new PreviewWindow([this] { return makeLayout(); });
    w->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PreviewWindow> guard(w);
    QEventLoop loop;
    connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    if (isList())
        w->setExport([this] { return exportTable(); });
    if (createdHook())
        createdHook()(*w);
    w->showMaximized();
    if (hook()) {
        const PreviewHook h = hook();
        QTimer::singleShot(0, w, [w, h] { h(*w); });
    }
    loop.exec();
    if (guard)
        delete guard.data();
}

bool QuickRep::exportPdf(const QString& path, const Progress& progress)
{
    auto l = makeLayout();
    return writePdf(*l, path, progress);
}

bool QuickRep::print(QPrinter& printer, const Progress& progress)
{
    auto l = makeLayout();
    return report::print(*l, printer, progress);
}

bool QuickRep::isList() const { return !m_def.dataSet.isEmpty() && m_def.band(BandKind::Detail); }

ExportTable QuickRep::exportTable()
{
    ExportTable t = listExport(m_def, prepare());
    finish();
    adjustExport(t);
    return t;
}

bool QuickRep::exportRows(const QString& path, ExportFormat format, const Progress& progress)
{
    return exportFile(exportTable(), format, path, progress);
}

} // namespace report
