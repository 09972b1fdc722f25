#include "pdfpages.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace ui {

namespace {

using Factory = PdfPages* (*)();

// The module is installed beside the programs, in the library folder of their prefix.
Factory factory(QString* error)
{
    static Factory f = nullptr;
    static QString why;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const QString path = QDir(QCoreApplication::applicationDirPath())
                                 .absoluteFilePath(QStringLiteral("../" REGISTRON_MODULE_DIR "/libregistron-pdf.so"));
        QLibrary lib(QDir::cleanPath(path));
        f = reinterpret_cast<Factory>(lib.resolve("registron_pdf_pages_new"));
        if (!f)
            why = lib.errorString();
    }
    if (!f && error)
        *error = why;
    return f;
}

} // namespace

std::unique_ptr<PdfPages> PdfPages::create(QString* error)
{
    const Factory f = factory(error);
    return f ? std::unique_ptr<PdfPages>(f()) : nullptr;
}

} // namespace ui
