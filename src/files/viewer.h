#pragma once
// The program's own viewer of a card's PDF and picture files: page moves, zoom and print, as
// in the print preview. Reads the file through a device (the attachment read from the
// database a piece at a time), never from a path of the clerk's making.
#include <QMainWindow>
#include <memory>

class QAction;
class QIODevice;
class QLabel;
class QPrinter;
class QScrollArea;

namespace ui {
class PdfPages;
}

namespace files {

class Viewer : public QMainWindow {
    Q_OBJECT
public:
    explicit Viewer(QWidget* parent = nullptr);
    ~Viewer() override;

    // Whether a file of this MIME type is shown here rather than by the system's program.
    static bool shows(const QString& mimeType);

    // Shows the document of `device` (which the viewer keeps) under `title`; false, with the
    // reason in error(), when it cannot be read as a PDF or a picture.
    bool load(std::unique_ptr<QIODevice> device, const QString& mimeType, const QString& title);
    QString error() const { return m_error; }

    int pageCount() const { return m_pages; }
    int page() const { return m_page; }  // 0-based
    double zoom() const { return m_zoom; }  // 1: the page at its real size on the screen
    // the current page as drawn at the current zoom
    QImage pageImage() const;

    void goToPage(int page);
    void firstPage() { goToPage(0); }
    void priorPage() { goToPage(m_page - 1); }
    void nextPage() { goToPage(m_page + 1); }
    void lastPage() { goToPage(m_pages - 1); }
    void setZoom(double zoom);
    void zoomIn() { setZoom(m_zoom * 1.25); }
    void zoomOut() { setZoom(m_zoom / 1.25); }
    void fitWidth();
    // Prints every page on the printer, each fitted to its page; the print dialog comes first
    // with print().
    void printTo(QPrinter& printer);
    void print();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QImage render(int page, double scale) const;
    QSizeF pageSizePoints(int page) const;
    void show(int page);
    void updateActions();

    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<ui::PdfPages> m_pdf;
    bool m_image = false;
    int m_pages = 0, m_page = 0;
    double m_zoom = 1;
    QString m_error;
    QImage m_shown;  // the page on the screen, as drawn
    QScrollArea* m_scroll;
    QLabel* m_view;
    QLabel* m_status;
    QAction *m_first, *m_prior, *m_next, *m_last, *m_in, *m_out, *m_width, *m_print;
};

} // namespace files
