// Renders the program's windows to PNG files, to look at them as a user would.
// Usage: registron-shots OUTDIR   (on the database of the alias Doc)
#include "app/form11.h"
#include "app/infowindows.h"
#include "app/startup.h"
#include "incoming/form1.h"
#include "ui_form1.h"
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
    for (QWidget* w : {Form1, Form4, Form5, Form6, Form7, Form8, Form9, Form22})
        if (w)
            windows.append({w->objectName(), w});
    for (auto& [name, w] : windows) {
        w->show();
        QCoreApplication::processEvents();
        w->grab().save(QDir(out).filePath(name + QStringLiteral(".png")));
        if (w != Form11)
            w->hide();
    }
    // the incoming window's three views
    auto* f1 = static_cast<TForm1*>(Form1);
    f1->show();
    const QPair<QString, QAction*> views[] = {{QStringLiteral("incoming-card"), f1->ui->N3}, {QStringLiteral("incoming-table"), f1->ui->N2},
                                              {QStringLiteral("incoming-archive"), f1->ui->N6}};
    for (const auto& [name, action] : views) {
        action->trigger();
        QCoreApplication::processEvents();
        f1->grab().save(QDir(out).filePath(name + QStringLiteral(".png")));
    }
    f1->hide();
    endProgram();
    return 0;
}
