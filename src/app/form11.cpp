#include "form11.h"

#include "control/duestate.h"
#include "control/reminder.h"
#include "control/today.h"
#include "data/dm1.h"
#include "data/keptcounts.h"
#include "db/dberror.h"
#include "pictures.h"
#include "ui/application.h"
#include "ui/dbtext.h"
#include "ui/speedbutton.h"
#include "ui_form11.h"

#include <QApplication>
#include <QFontDatabase>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QToolTip>

TForm11::TForm11(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint),
      ui(new Ui::TForm11)
{
    // The window's font, MS Sans Serif at 8 points, asked for by the font that stands for it
    // where it is not installed, and without fallback fonts: its texts are ours and all in the
    // one font. Looking for a missing family and for fallbacks held its first paint for
    // milliseconds; the windows that show the clerks' own texts keep the fallbacks.
    const QString family = QStringLiteral("MS Sans Serif");
    QFont windowFont;
    windowFont.setFamilies(QFontDatabase::hasFamily(family) || QFont::substitutes(family).isEmpty() ? QStringList{family}
                                                                                                     : QFont::substitutes(family));
    windowFont.setPointSize(8);
    windowFont.setStyleStrategy(QFont::StyleStrategy(QApplication::font().styleStrategy() | QFont::NoFontMerging));
    setFont(windowFont);
    ui->setupUi(this);
    // Coloured and bold through palettes and fonts: a style sheet on each of these cost the
    // start-up a few milliseconds before the launcher showed.
    const auto look = [](QWidget* w, const QColor& colour, bool bold) {
        QPalette p = w->palette();
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            p.setColor(role, colour);
        w->setPalette(p);
        if (bold) {
            QFont f = w->font();
            f.setBold(true);
            f.setPixelSize(13);
            w->setFont(f);
        }
    };
    for (QWidget* w : {ui->Label1, ui->Label2, ui->Label3})
        look(w, QColor(0, 0, 128), true);
    for (QWidget* w : {ui->DBText1, ui->DBText2})
        look(w, Qt::red, true);
    for (QWidget* w : {ui->SpeedButton1, ui->SpeedButton2})
        look(w, QColor(0, 0, 128), false);
    setFixedSize(323, 164);
    move(0, 0);
    ui->Image1->setPixmap(pictures::officeWorker(QSize(121, 145)));
    ui->Image1->setAccessibleName(QStringLiteral("Регистрон"));
    ui->SpeedButton1->setIcon(pictures::arrowIntoSheet());
    ui->SpeedButton2->setIcon(pictures::arrowOutOfSheet());
    for (auto* b : {ui->SpeedButton1, ui->SpeedButton2}) {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // push buttons: reached with Tab, pressed with Space or Enter, so neither window needs the mouse
        b->setFocusPolicy(Qt::StrongFocus);
    }
    ui->DBText1->setAccessibleName(ui->Label2->text());
    ui->DBText2->setAccessibleName(ui->Label3->text());

    Query1 = new db::Query(this);
    Query1->setObjectName(QStringLiteral("Query1"));
    Query1->setDatabaseName(QStringLiteral("Doc"));
    // the distinct registration numbers on control and the distinct execution dates of outgoing
    // documents, as the database keeps them while cards change: no count over a big register
    Query1->setSql({QStringLiteral(" select count (*) as n_naim"), QStringLiteral("from Doc_in_OnControl")});
    DataSource1 = new db::DataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->setDataSet(Query1);
    Query2 = new db::Query(this);
    Query2->setObjectName(QStringLiteral("Query2"));
    Query2->setDatabaseName(QStringLiteral("Doc"));
    Query2->setSql({QStringLiteral("   select count (*) as n_naim"), QStringLiteral("from Doc_out_Dates"), QString()});
    DataSource2 = new db::DataSource(this);
    DataSource2->setObjectName(QStringLiteral("DataSource2"));
    DataSource2->setDataSet(Query2);
    ui->DBText1->setDataSource(DataSource1);
    ui->DBText2->setDataSource(DataSource2);
    Query3 = new db::Query(this);
    Query3->setObjectName(QStringLiteral("Query3"));
    Query3->setDatabaseName(QStringLiteral("Doc"));
    Query3->setSql(keptcounts::dueFiguresSql());
    DataSource3 = new db::DataSource(this);
    DataSource3->setObjectName(QStringLiteral("DataSource3"));
    DataSource3->setDataSet(Query3);
    for (db::DataSource* s : {DataSource1, DataSource3}) {
        connect(s, &db::DataSource::dataSetChanged, this, &TForm11::updateDueSummary);
        connect(s, &db::DataSource::activeChanged, this, &TForm11::updateDueSummary);
    }
    // a new day: what was due today is overdue now
    connect(&control::Today::instance(), &control::Today::changed, this, [this] {
        m_reminder.clear();
        if (Query3->active())
            ui::guarded([this] { openDueFigures(); });
        updateDueSummary();
    });

    connect(ui->SpeedButton1, &QAbstractButton::clicked, this, [this] { ui::guarded([this] { SpeedButton1Click(); }); });
    connect(ui->SpeedButton2, &QAbstractButton::clicked, this, [this] { ui::guarded([this] { SpeedButton2Click(); }); });
    ui::guarded([this] { FormCreate(); });
}

TForm11::~TForm11() { delete ui; }

void TForm11::FormCreate()
{
    Query1->close();
    Query1->prepare();
    Query1->open();
    Query2->close();
    Query2->prepare();
    Query2->open();
    // the due figures are only in the count's tip and description: read once the launcher is
    // on the screen (readDueFigures), they keep nothing from it
}

void TForm11::ensureDueFigures() const
{
    if (m_dueRead)
        return;
    m_dueRead = true;
    // A database made by an earlier version keeps no due dates: the figures are left out (the
    // tip says which command adds them), and the program works on.
    try {
        openDueFigures();
    } catch (const db::DbError&) {
        Query3->close();
    }
}

void TForm11::readDueFigures()
{
    ensureDueFigures();
    updateDueSummary();
}

void TForm11::openDueFigures() const
{
    const QDate today = control::today();
    Query3->close();
    Query3->prepare();
    Query3->paramByName(QStringLiteral("Today")).setAsDate(today);
    Query3->paramByName(QStringLiteral("WeekEnd")).setAsDate(control::weekEnd(today));
    Query3->open();
}

TForm11::DueFigures TForm11::dueFigures() const
{
    ensureDueFigures();
    DueFigures f;
    if (!Query3->active() || Query3->isEmpty())
        return f;
    f.known = true;
    f.overdue = Query3->fieldByName(QStringLiteral("Overdue"))->value().toLongLong();
    f.today = Query3->fieldByName(QStringLiteral("Due_today"))->value().toLongLong();
    f.week = Query3->fieldByName(QStringLiteral("Due_week"))->value().toLongLong();
    return f;
}

QString TForm11::dueSummary() const
{
    if (!Query1->active())
        return {};
    const QString n = Query1->isEmpty() ? QStringLiteral("0") : Query1->fieldByName(QStringLiteral("n_naim"))->asString();
    const DueFigures f = dueFigures();
    if (!f.known)
        return QStringLiteral("на контроле %1; сроки исполнения в этой базе данных не ведутся (их добавляет «registron-db upgrade»)").arg(n);
    return QStringLiteral("на контроле %1, из них просрочено %2, срок сегодня %3, на этой неделе %4").arg(n).arg(f.overdue).arg(f.today).arg(f.week);
}

void TForm11::updateDueSummary()
{
    if (!m_dueRead)
        return;  // the texts come with the figures
    // re-run on every step of the register: the texts are set only when they change
    const QString s = dueSummary();
    const QString tip = m_reminder.isEmpty() ? s : m_reminder + QLatin1Char('\n') + s;
    if (ui->DBText1->toolTip() != tip)
        ui->DBText1->setToolTip(tip);
    if (ui->DBText1->accessibleDescription() != s)
        ui->DBText1->setAccessibleDescription(s);
}

void TForm11::remindOfTheDay()
{
    const DueFigures f = dueFigures();
    if (!f.known)
        return;
    control::remindAtStart(QStringLiteral("Doc"), control::today(), f.today, f.overdue, this, [this](const QString& text) {
        // no notification service: the line stands first in the count's tip for the day, and
        // is shown there once, without taking the focus
        m_reminder = text;
        updateDueSummary();
        if (isVisible())
            QToolTip::showText(ui->DBText1->mapToGlobal(QPoint(0, ui->DBText1->height())), ui->DBText1->toolTip(), ui->DBText1);
    });
}

void TForm11::resolve(TDM1* dm)
{
    Query1->setLinkedSource(dm->DS1);
    Query3->setLinkedSource(dm->DS1);
    Query2->setLinkedSource(dm->DS6);
    // the outgoing count follows its own register too, so a posted or deleted document counts at once
    Query2->addTriggerSource(dm->DS5);
}

void TForm11::SpeedButton1Click()
{
    if (incomingWindow)
        if (QWidget* w = incomingWindow())
            ui::showModal(w);
}

void TForm11::SpeedButton2Click()
{
    if (outgoingWindow)
        if (QWidget* w = outgoingWindow())
            ui::showModal(w);
}

void TForm11::closeEvent(QCloseEvent* e)
{
    // A card still in editing anywhere is saved before the program ends; a refused save
    // keeps the program open so the clerk can correct or cancel it.
    if (DM1 && !ui::guarded([] { DM1->saveAllPending(); })) {
        e->ignore();
        return;
    }
    e->accept();
    // the launcher is the main window: the program ends even while other windows are open
    QCoreApplication::quit();
}
