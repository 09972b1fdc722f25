#include "startup.h"

#include "data/databasecare.h"
#include "data/dm1.h"
#include "desktop.h"
#include "db/dberror.h"
#include "form11.h"
#include "incoming/form1.h"
#include "incoming/form16.h"
#include "outgoing/form20.h"
#include "reports/outgoing.h"
#include "refbooks/form7.h"
#include "refbooks/form9.h"
#include "refbooks/gridbooks.h"
#include "refbooks/refbookwindow.h"
#include "search/searchwindow.h"
#include "infowindows.h"
#include "ui/application.h"
#include "ui/fielddatalink.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

TForm11* Form11 = nullptr;
QWidget* Form1 = nullptr;
TAboutBox* AboutBox = nullptr;
QWidget *Form4 = nullptr, *Form5 = nullptr, *Form6 = nullptr, *Form7 = nullptr, *Form8 = nullptr, *Form9 = nullptr, *Form16 = nullptr,
        *Form20 = nullptr, *Form22 = nullptr;
TForm13* Form13 = nullptr;
search::SearchWindow* FormSearch = nullptr;

namespace {

TForm1* incoming() { return static_cast<TForm1*>(Form1); }

enum class Stage { NotStarted, LauncherShown, Complete };
Stage g_stage = Stage::NotStarted;
// what waits for the launcher's first paint after the start-up itself
std::function<void()> g_whenShown;

// Finishes the start-up once the launcher's first paint is on the screen: the clerk sees the
// launcher while the other windows are made, long before a click can reach them.
class AfterFirstPaint : public QObject {
public:
    explicit AfterFirstPaint(QWidget* w) : QObject(w) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            o->removeEventFilter(this);
            // queued: after this paint and its flush
            QMetaObject::invokeMethod(
                o,
                [] {
                    finishStartup();
                    if (auto then = std::exchange(g_whenShown, {}))
                        then();
                },
                Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }
};

// Binds windows made before the data module to its components.
void resolveEarlierWindows()
{
    Form11->resolve(DM1);
    if (Form1)
        ui::bindControls(Form1, DM1);
}

// Tells each window which others it opens, once every one of them exists.
void connectWindows()
{
    RefBookWindow::setLauncher(Form11);
    RegisterWindow::Links links;
    links.help = Form13;
    links.about = AboutBox;
    links.authors = Form4;
    links.types = Form5;
    links.executors = Form6;
    links.constants = Form7;
    links.firstResolution = Form8;
    links.secondResolution = Form22;
    links.clients = Form9;
    links.queries = Form16;
    links.search = FormSearch;
    if (FormSearch)
        FormSearch->setOpener([](search::Place p, qint64 card) {
            if (search::isIncoming(p)) {
                if (Form1)
                    incoming()->showFound(card, search::isArchive(p));
            } else if (auto* out = qobject_cast<TForm20*>(Form20))
                out->showFound(card, search::isArchive(p));
        });
    for (QWidget* w : {Form1, Form20})
        if (auto* d = qobject_cast<RegisterWindow*>(w))
            d->setLinks(links);
    if (Form1)
        incoming()->queriesDialog = qobject_cast<QDialog*>(Form16);
}

} // namespace

const QVector<StartupStep>& startupSteps()
{
    static const QVector<StartupStep> steps = {
        {QStringLiteral("Form11"), [] { Form11 = new TForm11; }, [] { Form11->readDueFigures(); }, true},
        {QStringLiteral("Form1"), [] { Form1 = new TForm1; }, [] { incoming()->build(); }, true},
        {QStringLiteral("DM1"),
         [] {
             new TDM1;
             resolveEarlierWindows();
         },
         {}, true},
        {QStringLiteral("AboutBox"), [] { AboutBox = new TAboutBox; }},
        {QStringLiteral("Form4"), [] { Form4 = new TForm4; }},
        {QStringLiteral("Form5"), [] { Form5 = new TForm5; }},
        {QStringLiteral("Form6"), [] { Form6 = new TForm6; }},
        {QStringLiteral("Form7"), [] { Form7 = new TForm7; }},
        {QStringLiteral("Form8"), [] { Form8 = new TForm8; }},
        {QStringLiteral("Form9"), [] { Form9 = new TForm9; }},
        {QStringLiteral("QuickReport10"), {}},
        {QStringLiteral("QuickReport12"), {}},
        {QStringLiteral("Form13"), [] { Form13 = new TForm13; }},
        {QStringLiteral("QuickReport14"), {}},
        {QStringLiteral("Form16"), [] { Form16 = new TForm16; }},
        {QStringLiteral("QuickReport15"), {}},
        {QStringLiteral("QuickReport16"), {}},
        {QStringLiteral("QuickReport1"), {}},
        // made complete at once: its drop-downs keep the clients and signers on the current
        // outgoing card's keys whether or not the window has been shown
        {QStringLiteral("Form20"),
         [] {
             auto* f = new TForm20;
             Form20 = f;
             f->build();
         }},
        {QStringLiteral("QuickReport2"), [] { QuickReport2(); }},
        {QStringLiteral("Form22"), [] { Form22 = new TForm22; }},
        {QStringLiteral("QuickReport3"), [] { QuickReport3(); }},
        {QStringLiteral("FormSearch"), [] { FormSearch = new search::SearchWindow; }},
    };
    return steps;
}

void initApplication()
{
    // the title of error boxes and questions; captions stay exactly as each window gives them
    ui::setApplicationTitle(QStringLiteral("Регистрон"));
    // the windows name the classic Windows sans font; this machine has metric-alike ones
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans")});
    // The program's texts are Russian and Latin in a plain office font: they need no shaping
    // (no kerning, no ligatures, as on the screens the clerks know), and laying them out
    // without it is several times quicker in every box, label and grid cell.
    QFont f = QApplication::font();
    f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferNoShaping));
    QApplication::setFont(f);
}

int startProgram()
{
    initApplication();
    g_stage = Stage::NotStarted;
    const auto stop = [](const QString& text) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        ui::showErrorBox(QStringLiteral("Application Error"), text);
        endProgram();
        return 1;
    };
    try {
        // a database the data module would refuse stops the start before a window reads it
        TDM1::checkKeptCounts(QStringLiteral("Doc"));
        for (const StartupStep& s : startupSteps()) {
            if (!s.beforeLauncher)
                break;
            s.create();
        }
    } catch (const db::DbError& e) {
        return stop(QStringLiteral("%1: %2").arg(e.className(), e.message()));
    } catch (const std::exception& e) {
        return stop(QStringLiteral("Exception: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        return stop(QStringLiteral("Exception: an unknown error stopped the start"));
    }
    // a document window is complete before it is shown, however early the click
    Form11->incomingWindow = [] {
        finishStartup();
        return Form1;
    };
    Form11->outgoingWindow = [] {
        finishStartup();
        return Form20;
    };
    g_stage = Stage::LauncherShown;
    new AfterFirstPaint(Form11);
    Form11->show();
    return 0;
}

int startWholeProgram(DatabaseCare& care)
{
    joinDesktop();
    if (!care.hold()) {
        ui::showErrorBox(QStringLiteral("Регистрон"),
                         QStringLiteral("База данных сейчас восстанавливается из копии. Запустите программу, когда восстановление закончится."));
        return 1;
    }
    if (startProgram() != 0)
        return 1;
    // the clean-up of old batches and files, the day's copy and the reminder are told beside
    // the work and come once the launcher is on the screen
    g_whenShown = [&care] {
        care.afterStart();
        if (Form11)
            Form11->remindOfTheDay();
    };
    return 0;
}

void finishStartup()
{
    if (g_stage != Stage::LauncherShown)
        return;
    g_stage = Stage::Complete;
    for (const StartupStep& s : startupSteps()) {
        if (s.beforeLauncher) {
            if (s.complete)
                s.complete();
        } else if (s.create) {
            s.create();
        }
    }
    connectWindows();
}

void endProgram()
{
    g_stage = Stage::NotStarted;
    g_whenShown = {};
    // windows first: their controls hang on the data module's sources
    for (QWidget** w : {&Form1, &Form4, &Form5, &Form6, &Form7, &Form8, &Form9, &Form16, &Form20, &Form22}) {
        delete *w;
        *w = nullptr;
    }
    delete Form13;
    Form13 = nullptr;
    delete FormSearch;
    FormSearch = nullptr;
    delete AboutBox;
    AboutBox = nullptr;
    delete Form11;
    Form11 = nullptr;
    delete DM1;
}

namespace {
int g_termination[2] = {-1, -1};

// only what a signal handler may do: one write; the event loop does the rest
void onTerminationSignal(int)
{
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_termination[0], &c, 1);
    errno = saved;
}
} // namespace

void closeOnTerminationRequest()
{
    if (g_termination[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_termination) != 0) {
        std::perror("registron: no handling of SIGTERM");
        return;
    }
    auto* notifier = new QSocketNotifier(g_termination[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char buf[16];
        while (::read(g_termination[1], buf, sizeof buf) > 0) {
        }
        // the same path as the launcher's close button: pending cards saved, then the end
        if (Form11)
            Form11->close();
        else
            QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
}
