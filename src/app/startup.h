#pragma once
#include <QString>
#include <QVector>
#include <functional>

class QWidget;
class TForm11;
class TForm13;
class TAboutBox;
class TDM1;
class DatabaseCare;

// The objects that live for the whole run, each created once at start-up in this order.
extern TForm11* Form11;
extern QWidget* Form1;
extern TAboutBox* AboutBox;
extern QWidget *Form4, *Form5, *Form6, *Form7, *Form8, *Form9, *Form16, *Form20, *Form22;
extern TForm13* Form13;
namespace search {
class SearchWindow;
}
extern search::SearchWindow* FormSearch;  // the search of documents, opened from both document windows

struct StartupStep {
    QString name;                    // the global it fills
    std::function<void()> create;    // empty while that object is not part of the program yet
    std::function<void()> complete;  // the rest of an object made before the launcher appears
    bool beforeLauncher = false;     // made before the launcher is shown

    StartupStep(QString n, std::function<void()> make, std::function<void()> rest = {}, bool early = false)
        : name(std::move(n)), create(std::move(make)), complete(std::move(rest)), beforeLauncher(early)
    {
    }
};

// The creation order of every window, the data module and every report.
const QVector<StartupStep>& startupSteps();

// Sets the application's title and the fonts its windows ask for.
void initApplication();

// Creates the objects up to the data module in order and shows the launcher; the remaining
// objects, in order, follow right after the launcher's first paint (finishStartup). Returns 0,
// or 1 when the data module cannot open its tables: the "Application Error" box has then been
// shown and nothing else is.
int startProgram();
// The whole start as the program makes it: the desktop's settings, the hold on the database's
// folder, startProgram, and after the launcher's first paint the database's care and the day's
// reminder, so that neither keeps the launcher from the screen. Returns 0, or the exit code
// when the start stopped (its message has been shown).
int startWholeProgram(DatabaseCare& care);
// Completes the start-up now if it is still pending (a window about to be shown, tests).
void finishStartup();
// Destroys what startProgram created (the end of the run; tests).
void endProgram();
// From now on a request to end (SIGTERM, as a session's logout sends) closes the launcher as its
// window's close button does, so the program ends the usual way, with its copy at exit. Call
// once, after the application object exists.
void closeOnTerminationRequest();
