// Renders the outgoing window's views to PNG files, to look at them as a user would.
// Usage: outgoing_shots OUTDIR   (on the database of the alias Doc)
#include "app/startup.h"
#include "outgoing/form20.h"
#include "report/preview.h"
#include "report/quickrep.h"
#include "ui/application.h"
#include "ui_form20.h"

#include <QDir>

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots");
    QDir().mkpath(out);
    ui::setErrorSink([](const QString& c, const QString& t) { qWarning("%s: %s", qPrintable(c), qPrintable(t)); });
    if (startProgram() != 0)
        return 1;
    finishStartup();
    auto* f = static_cast<TForm20*>(Form20);
    f->show();
    const auto shot = [&](const QString& name) {
        QCoreApplication::processEvents();
        f->grab().save(QDir(out).filePath(name + QStringLiteral(".png")));
    };
    shot(QStringLiteral("outgoing-first"));
    f->ui->SpeedButton2->click();
    shot(QStringLiteral("outgoing-table"));
    f->ui->SpeedButton6->click();
    shot(QStringLiteral("outgoing-archive"));
    f->ui->SpeedButton3->click();
    shot(QStringLiteral("outgoing-period"));
    report::setPreviewHook([&](report::PreviewWindow& w) {
        QCoreApplication::processEvents();
        w.grab().save(QDir(out).filePath(QStringLiteral("outgoing-preview.png")));
        w.close();
    });
    f->ui->DateTimePicker2->setDate(QDate(2000, 1, 1));
    f->ui->DateTimePicker3->setDate(QDate(2099, 1, 1));
    f->ui->SpeedButton5->click();
    shot(QStringLiteral("outgoing-after-register"));
    f->ui->N2->trigger();
    f->ui->Edit1->setText(QStringLiteral("1"));
    shot(QStringLiteral("outgoing-card"));
    report::setPreviewHook({});
    endProgram();
    return 0;
}
