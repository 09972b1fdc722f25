#pragma once
// A PDF document's pages for a viewer of our own. Qt's PDF module and the network libraries it
// brings cost every start several milliseconds, so it lives in a module of its own that is
// loaded when the first PDF is opened.
#include <QImage>
#include <QSizeF>
#include <QString>
#include <memory>

class QIODevice;

namespace ui {

class PdfPages {
public:
    virtual ~PdfPages() = default;
    // Reads the document from `device`, which must outlive this object; false when it is not a
    // PDF that can be read.
    virtual bool load(QIODevice* device) = 0;
    virtual int pageCount() const = 0;
    virtual QSizeF pagePointSize(int page) const = 0;
    virtual QImage render(int page, QSize size) const = 0;

    // A reader from the module; null, with the reason in *error, when the module cannot be loaded.
    static std::unique_ptr<PdfPages> create(QString* error);
};

} // namespace ui

// The one function the module exports.
extern "C" ui::PdfPages* registron_pdf_pages_new();
