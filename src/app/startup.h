#pragma once
#include <QString>
#include <QVector>
#include <functional>

class QWidget;
class TForm11;
class TForm13;
class TAboutBox;
class TDM1;

// The objects that live for the whole run, each created once at start-up in this order.
extern TForm11* Form11;
extern QWidget* Form1;
extern TAboutBox* AboutBox;
extern QWidget *Form4, *Form5, *Form6, *Form7, *Form8, *Form9, *Form16, *Form20, *Form22;
extern TForm13* Form13;

struct StartupStep {
    QString name;                  // the global it fills
    std::function<void()> create;  // empty while that object is not part of the program yet
};

// The creation order of every window, the data module and every report.
const QVector<StartupStep>& startupSteps();

// Sets the application's title and the fonts its windows ask for.
void initApplication();

// Creates every object in order and shows the launcher. Returns 0, or 1 when the data module
// cannot open its tables: the "Application Error" box has then been shown and nothing else is.
int startProgram();
// Destroys what startProgram created (the end of the run; tests).
void endProgram();
