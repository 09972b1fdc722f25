// Renders the program's windows to PNG files, to look at them as a user would.
// Usage: registron-shots OUTDIR   (on the database of the alias Doc)
#include "app/form11.h"
#include "app/infowindows.h"
#include "app/startup.h"
#include "windows/registerwindow.h"
#include "report/preview.h"
#include "report/quickrep.h"
#include "reports/incoming.h"
#include "search/searchwindow.h"
#include "ui/dbgrid.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include "ui/application.h"

#include <QDir>
#include <QFont>
#include <QTimer>

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots");
    QDir().mkpath(out);
    ui::setErrorSink([](const QString& c, const QString& t) { qWarning("%s: %s", qPrintable(c), qPrintable(t)); });
    if (startProgram() != 0)
        return 1;
    finishStartup();
    QList<QPair<QString, QWidget*>> windows{{QStringLiteral("launcher"), Form11}, {QStringLiteral("help"), Form13},
                                            {QStringLiteral("about"), AboutBox}};
    for (QWidget* w : {Form1, Form4, Form5, Form6, Form7, Form8, Form9, Form16, Form22})
        if (w)
            windows.append({w->objectName(), w});
    for (auto& [name, w] : windows) {
        w->show();
        QCoreApplication::processEvents();
        w->grab().save(QDir(out).filePath(name + QStringLiteral(".png")));
        if (w != Form11)
            w->hide();
    }
    // every view of each document window, one after the other
    for (QWidget* w : {Form1, Form20}) {
        auto* doc = qobject_cast<RegisterWindow*>(w);
        if (!doc)
            continue;
        doc->show();
        QWidget* before = doc->visibleView();
        for (int i = 0; i < doc->views().size(); ++i) {
            doc->showView(doc->views().at(i));
            QCoreApplication::processEvents();
            doc->grab().save(QDir(out).filePath(QStringLiteral("%1-view%2.png").arg(doc->objectName()).arg(i + 1)));
        }
        doc->showView(before);
        doc->hide();
    }
    // the search, with words typed and its count in
    if (FormSearch) {
        FormSearch->show();
        FormSearch->wordsBox()->setText(QStringLiteral("письмом от"));
        FormSearch->searchNow();
        QElapsedTimer t;
        t.start();
        while (FormSearch->results()->total() < 0 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        FormSearch->grid()->setCurrentRow(1);
        QCoreApplication::processEvents();
        FormSearch->grab().save(QDir(out).filePath(QStringLiteral("search.png")));
        FormSearch->hide();
    }
    // the previews of the incoming card and of the full register, as they open
    for (auto [name, rep] : {std::pair{QStringLiteral("preview-card"), static_cast<report::QuickRep*>(QuickReport10())},
                             std::pair{QStringLiteral("preview-register"), static_cast<report::QuickRep*>(QuickReport12())}}) {
        report::setPreviewHook([&, name = name](report::PreviewWindow& w) {
            QCoreApplication::processEvents();
            w.grab().save(QDir(out).filePath(name + QStringLiteral(".png")));
            w.close();
        });
        rep->preview();
    }
    report::setPreviewHook({});
    endProgram();
    return 0;
}
