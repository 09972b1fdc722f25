// registron-bench-launch [--steps]
//
// The program's own start-up, up to the launcher shown with both counts; run by
// registron-bench as a child process, which times it from the start of the process to the
// "shown" line, through the same start as the program's own main. With --steps it also
// writes the time of every start-up step to stderr.
#include "shown.h"
#include "data/databasecare.h"

#include "app/form11.h"
#include "app/startup.h"
#include "ui/application.h"
#include "ui/dbtext.h"
#include "ui_form11.h"

#include <QElapsedTimer>
#include <cstring>

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    bench::defaultToOffscreen();
    const bool steps = argc > 1 && !std::strcmp(argv[1], "--steps");
    ui::Application app(argc, argv);
    if (steps) {
        // the same steps as startProgram, each timed
        std::fprintf(stderr, "application %.1f ms\n", clock.nsecsElapsed() / 1e6);
        QElapsedTimer t;
        t.start();
        initApplication();
        std::fprintf(stderr, "initApplication %.1f ms\n", t.nsecsElapsed() / 1e6);
        for (const StartupStep& s : startupSteps()) {
            if (!s.beforeLauncher)
                break;
            t.restart();
            s.create();
            std::fprintf(stderr, "%s %.1f ms\n", qPrintable(s.name), t.nsecsElapsed() / 1e6);
        }
        t.restart();
        Form11->show();
        std::fprintf(stderr, "show %.1f ms\n", t.nsecsElapsed() / 1e6);
    } else {
        // the start as the program makes it
        static DatabaseCare care(QStringLiteral("Doc"));
        if (startWholeProgram(care) != 0)
            return 1;
    }
    bench::ShownReporter shown(Form11, [&] {
        if (steps) {
            std::fprintf(stderr, "first paint at %.1f ms since main\n", clock.nsecsElapsed() / 1e6);
            // what start-up still does after the launcher is on the screen
            for (const StartupStep& s : startupSteps()) {
                QElapsedTimer t;
                t.start();
                if (s.beforeLauncher && s.complete)
                    s.complete();
                else if (!s.beforeLauncher && s.create)
                    s.create();
                else
                    continue;
                std::fprintf(stderr, "then %s %.1f ms\n", qPrintable(s.name), t.nsecsElapsed() / 1e6);
            }
        }
        return !Form11->ui->DBText1->text().isEmpty() && !Form11->ui->DBText2->text().isEmpty();
    });
    return app.exec();
}
