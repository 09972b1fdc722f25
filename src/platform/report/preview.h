#pragma once
// The preview window: one page at a time, laid out only when it is shown.
#include "export.h"
#include "layout.h"

#include <QDialog>
#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QPrinter;

namespace report {

class PageView;
class PageOutput;
class ProgressWindow;
class OutputRun;

class PreviewWindow : public QMainWindow {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<Layout>()>;
    // The report's rows as a table for a spreadsheet, read from the data as they are then.
    using ExportFactory = std::function<ExportTable()>;
    // The tool hints and the status line; the program sets its own words.
    struct Texts {
        QString fit = QStringLiteral("Zoom to fit"), actual = QStringLiteral("100 %"), width = QStringLiteral("Zoom to width"),
                first = QStringLiteral("First page"), prior = QStringLiteral("Previous page"), next = QStringLiteral("Next page"),
                last = QStringLiteral("Last page"), setup = QStringLiteral("Printer setup"), print = QStringLiteral("Print"),
                save = QStringLiteral("Save report"), load = QStringLiteral("Load report"), close = QStringLiteral("Close"),
                status = QStringLiteral("Page %1 of %2"), page = QStringLiteral("Page"),
                printProgress = QStringLiteral("Printing: page %1 of %2"), saveProgress = QStringLiteral("Saving: page %1 of %2"),
                printTitle = QStringLiteral("Printing"), saveTitle = QStringLiteral("Saving"), cancel = QStringLiteral("Cancel"),
                pdfFilter = QStringLiteral("PDF (*.pdf)"), pageFilter = QStringLiteral("Report pages (*.rgp)");
        // exporting the list's rows as a spreadsheet
        QString toXlsx = QStringLiteral("To Excel"), toXlsxHint = QStringLiteral("Export the list to an Excel workbook"),
                toCsv = QStringLiteral("To CSV"), toCsvHint = QStringLiteral("Export the list to a CSV file"),
                exportTitle = QStringLiteral("Exporting"), exportProgress = QStringLiteral("Exporting: row %1 of %2"),
                xlsxFilter = QStringLiteral("Excel workbook (*.xlsx)"), csvFilter = QStringLiteral("CSV, separated by semicolons (*.csv)");
    };
    static void setTexts(const Texts& t);
    static const Texts& texts();

    explicit PreviewWindow(Factory factory, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    enum class Zoom { Fit, Actual, Width, Free };
    Zoom zoomMode() const { return m_zoomMode; }
    double zoom() const { return m_zoom; }  // pixels per millimetre
    int currentPage() const { return m_current; }  // 0-based
    int pageCount();  // reads the row count when not known yet
    QString statusText() const;
    bool counted() const { return m_counted; }
    const Page& shownPage();
    PageView* pageView() const { return m_view; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QAction* action(const QString& name) const;
    int laidOutPages() const { return m_laidOut; }  // pages laid out so far

    void goToPage(int index);
    void firstPage() { goToPage(0); }
    void priorPage() { goToPage(m_current - 1); }
    void nextPage() { goToPage(m_current + 1); }
    void lastPage() { goToPage(pageCount() - 1); }
    void setZoomMode(Zoom z);
    void zoomBy(double factor);

    // Lays the report out again from the data as they are now and prints it; the loaded
    // pages of a page file print as they are.
    bool printTo(QPrinter& printer);
    // ".pdf" writes a PDF, any other name the program's page file of the pages shown.
    // The file is put in place only when complete.
    bool saveTo(const QString& path);
    void loadFrom(const QString& path);
    // A list's preview offers its rows as a spreadsheet: "To Excel" and "To CSV" after the other
    // tools. Exporting reads the data as they are then, like printing.
    void setExport(ExportFactory factory);
    bool canExport() const { return bool(m_export); }
    // The rows into an XLSX or CSV file; put in place only when complete.
    bool exportTo(const QString& path, ExportFormat format);
    // Printing, saving and exporting go on a stretch at a time while the window keeps painting, with a
    // progress window that can stop them; they return when done (true) or stopped (false)
    // and throw db::DbError when the output fails.
    bool busy() const { return m_run != nullptr; }
    ProgressWindow* progressWindow() const;

signals:
    void pagePainted(int page);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    friend class PageView;
    void painted();
    void applyZoom();
    void updateStatus();
    bool handleKey(int key);
    void runPrint();
    void runSetup();
    void runSave();
    void runLoad();
    void runExport(ExportFormat format);
    Page pageAt(int index);
    bool run(SteppedOutput& out, const QString& title, const QString& format);
    void stopOutput();

    Factory m_factory;
    std::unique_ptr<Layout> m_layout;
    QVector<Page> m_loaded;
    bool m_useLoaded = false;
    QHash<int, Page> m_cache;
    QList<int> m_cacheOrder;
    int m_current = 0;
    int m_laidOut = 0;
    Zoom m_zoomMode = Zoom::Width;
    double m_zoom = 1;
    PageView* m_view;
    QScrollArea* m_scroll;
    QLabel* m_status;
    std::unique_ptr<QPrinter> m_printer;
    Page m_shown;
    bool m_counted = false;  // the page count is read once page 1 is on the screen
    OutputRun* m_run = nullptr;  // while an output runs
    bool m_closeAfterOutput = false;
    ExportFactory m_export;
};

// Runs a stepped output from the event loop, a slice at a time, so that the windows keep
// painting and answering; a progress window (shown once the output lasts) stops it with its
// button, Esc or its close box.
class OutputRun {
public:
    OutputRun(SteppedOutput& out, QWidget* parent, QString title, QString format);
    ~OutputRun();
    // Returns when done (true) or stopped (false; the output is then discarded); throws
    // db::DbError when the output fails.
    bool exec();
    void stop();
    ProgressWindow* progressWindow() const { return m_progress.get(); }

private:
    SteppedOutput& m_out;
    std::unique_ptr<ProgressWindow> m_progress;
    QEventLoop* m_loop = nullptr;
    bool m_stop = false;
};

// A table exported into a file from a window, with the progress window of OutputRun; the file
// is put in place only when complete. Returns false when stopped; throws db::DbError.
bool exportWithProgress(QWidget* parent, const ExportTable& table, ExportFormat format, const QString& path);
// The same after the save dialog, which names the file (the format's suffix added when it has
// none); false when the dialog was left or the export stopped.
bool exportWithDialog(QWidget* parent, const ExportTable& table, ExportFormat format);

// Shows how far a save or a print has come, with a button that stops it.
class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    ProgressWindow(const QString& title, const QString& format, QWidget* parent);
    void setPages(int done, int total);
    QString text() const;
    QPushButton* cancelButton() const { return m_cancel; }
    QProgressBar* bar() const { return m_bar; }

signals:
    void cancelRequested();

protected:
    void reject() override;  // Esc and the window's close box stop the output, like the button

private:
    QString m_format;
    QLabel* m_label;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};

// The widget that paints the current page at the window's zoom.
class PageView : public QWidget {
    Q_OBJECT
public:
    explicit PageView(PreviewWindow* owner);
    qint64 paints() const { return m_paints; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PreviewWindow* m_owner;
    qint64 m_paints = 0;
};

} // namespace report
