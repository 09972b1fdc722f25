#pragma once
// A report template: its definition, how it gathers its data for one layout run, and the
// preview operation.
#include "export.h"
#include "layout.h"
#include "painter.h"

#include <QObject>
#include <functional>
#include <memory>

class QPrinter;

namespace report {

class PreviewWindow;

class QuickRep : public QObject {
    Q_OBJECT
public:
    explicit QuickRep(ReportDef def, QObject* parent = nullptr);
    ~QuickRep() override;
    const ReportDef& definition() const { return m_def; }

    // One layout run from the data as they are now.
    std::unique_ptr<Layout> makeLayout();

    // Shows the report in a preview window and returns when that window is closed; window
    // messages are dispatched meanwhile.
    void preview();
    // Without a screen: every page into a PDF file, or onto a printer.
    bool exportPdf(const QString& path, const Progress& progress = {});
    bool print(QPrinter& printer, const Progress& progress = {});

    // A list (a report over a data set with rows) hands its rows on as a spreadsheet.
    bool isList() const;
    // The list's rows as a table, from the data as they are now (gathered as for a layout).
    ExportTable exportTable();
    // Without a screen: the rows into an XLSX or CSV file; progress counts rows.
    bool exportRows(const QString& path, ExportFormat format, const Progress& progress = {});

protected:
    // Gathers what one layout run reads; the caller has positioned or opened the data.
    virtual ReportData prepare() = 0;
    // Runs once the layout exists (e.g. leaves a walked table where the walk would end).
    virtual void finish() {}
    // Adjusts the table a list hands on (a sheet's name, a column's type).
    virtual void adjustExport(ExportTable&) {}

private:
    ReportDef m_def;
};

// Tests and tools see each preview window once it is on the screen, inside its loop; the hook
// must close the window for the preview call to return.
using PreviewHook = std::function<void(PreviewWindow&)>;
void setPreviewHook(PreviewHook hook);
// Sees each preview window as soon as it is made, before it is shown (to watch its signals).
void setPreviewCreatedHook(PreviewHook hook);

} // namespace report
