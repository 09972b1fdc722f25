// Renders the execution control's windows to PNG files, to look at them as a user would: the
// card of an overdue document, the register's grid, the window "Контроль исполнения".
// Usage: registron-control-shots OUTDIR   (on the database of the alias Doc, under a display)
#include "app/startup.h"
#include "control/disciplinewindow.h"
#include "data/dm1.h"
#include "incoming/form1.h"
#include "ui/application.h"
#include "ui_form1.h"

#include <QDateEdit>
#include <QDir>
#include <QTest>

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots");
    QDir().mkpath(out);
    ui::setErrorSink([](const QString& c, const QString& t) { qWarning("%s: %s", qPrintable(c), qPrintable(t)); });
    if (startProgram() != 0)
        return 1;
    finishStartup();
    auto* f = static_cast<TForm1*>(Form1);
    const auto shot = [&](QWidget* w, const char* name) {
        QTest::qWait(200);
        w->grab().save(QDir(out).filePath(QString::fromLatin1(name)));
    };
    f->show();
    if (!QTest::qWaitForWindowExposed(f))
        return 1;
    // the first overdue card of the register
    for (DM1->T_in->first(); !DM1->T_in->eof(); DM1->T_in->next())
        if (TForm1::rowOverdue(DM1->T_inKontrol, DM1->T_inDate_isp, DM1->T_inData_isp))
            break;
    f->N3Click();
    shot(f, "card-overdue.png");
    f->SpeedButton2Click();
    shot(f, "grid.png");
    auto* w = new control::DisciplineWindow(f);
    w->fromBox()->setDate(QDate(QDate::currentDate().year() - 1, 1, 1));
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        return 1;
    shot(w, "control-window.png");
    w->hide();
    endProgram();
    return 0;
}
