// The PDF pages of ui::PdfPages, read by Qt's PDF module; built as a module of its own.
#include "ui/pdfpages.h"

#include <QPdfDocument>

namespace {

class QtPdfPages : public ui::PdfPages {
public:
    bool load(QIODevice* device) override
    {
        m_doc.load(device);
        return m_doc.status() == QPdfDocument::Status::Ready && m_doc.pageCount() > 0;
    }
    int pageCount() const override { return m_doc.pageCount(); }
    QSizeF pagePointSize(int page) const override { return m_doc.pagePointSize(page); }
    QImage render(int page, QSize size) const override { return m_doc.render(page, size); }

private:
    mutable QPdfDocument m_doc;  // rendering changes no page, but is not const
};

} // namespace

extern "C" Q_DECL_EXPORT ui::PdfPages* registron_pdf_pages_new() { return new QtPdfPages; }
