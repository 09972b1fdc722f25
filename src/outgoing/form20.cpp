#include "form20.h"

#include "pictures.h"
#include "data/dm1.h"
#include "files/fileswindow.h"
#include "journal/historywindow.h"
#include "db/query.h"
#include "reports/outgoing.h"
#include "ui/application.h"
#include "ui/fielddatalink.h"
#include "ui_form20.h"

#include <QDate>
#include <QPalette>

namespace {
const QString kIshIndex = QStringLiteral("ish");
const QString kArchiveIshIndex = QStringLiteral("ishA");

void fill(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Flat controls of the details under a grid, drawn on the grid's colour.
void flat(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Button, c);
    w->setPalette(p);
}
} // namespace

TForm20::TForm20(QWidget* parent) : RegisterWindow(parent), ui(new Ui::TForm20)
{
    setOuterSize({458, 591});
    move(1, 0);
    FormCreate();
}

TForm20::~TForm20() { delete ui; }

void TForm20::buildForm()
{
    ui->setupUi(this);
    setOuterSize({458, 591});
    setViews({ui->Panel1, ui->Panel2, ui->Panel3, ui->Panel4});

    fill(this, kSkyBlue);
    fill(ui->Panel1, kSkyBlue);
    fill(ui->Panel2, kSkyBlue);
    const QColor face = palette().color(QPalette::Button);
    fill(ui->Panel3, face);
    fill(ui->Panel4, face);

    ui::SpeedButton* tools[] = {ui->SpeedButton1, ui->SpeedButton2, ui->SpeedButton3, ui->SpeedButton6};
    const QIcon icons[] = {pictures::indexCards(), pictures::grid(), pictures::linedSheet(), pictures::booksOnShelf()};
    for (int i = 0; i < 4; ++i) {
        tools[i]->setIcon(icons[i]);
        tools[i]->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    makeToolGroup(QList<ui::SpeedButton*>(std::begin(tools), std::end(tools)), 1);
    ui->SpeedButton8->setIcon(pictures::printer());
    ui->SpeedButton8->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ui->SpeedButton10->setIcon(pictures::wasteBin());
    ui->SpeedButton10->setFlat(true);
    ui->SpeedButton10->setHint(ui->SpeedButton10->toolTip());
    ui->SpeedButton5->setIcon(pictures::redTick());
    ui->SpeedButton5->setFlat(true);
    // no hint of its own: announced by what it does
    ui->SpeedButton5->setAccessibleName(QStringLiteral("Печать реестра"));
    ui->SpeedButton4->setAccessibleName(QStringLiteral("Клиенты"));
    ui->Edit1->setAccessibleName(QStringLiteral("Поиск по исх номеру"));
    ui->DateTimePicker2->setAccessibleName(QStringLiteral("Начало периода"));
    ui->DateTimePicker3->setAccessibleName(QStringLiteral("Конец периода"));
    // displays are announced by the caption of the label beside them
    const QList<QLabel*> displays = {ui->DBText1, ui->DBText2, ui->DBText3, ui->DBText4, ui->DBLookupText1, ui->DBLookupText2, ui->DBLookupText3};
    for (QLabel* l : findChildren<QLabel*>())
        if (auto* d = qobject_cast<QLabel*>(l->buddy()); d && displays.contains(d))
            d->setAccessibleName(l->text().remove(QLatin1Char(':')).trimmed());
    // the card's address looks like the read-only box it is
    ui->DBLookupText1->setAutoFillBackground(true);
    ui->DBLookupText1->setBackgroundRole(QPalette::Base);

    for (auto* g : {ui->DBGrid1, ui->DBGrid2}) {
        g->addColumn(QStringLiteral("Nom"), QStringLiteral("Номер"), 56);
        g->addColumn(QStringLiteral("Date_doc"), QStringLiteral("Дата"), 72);
        g->addColumn(QStringLiteral("Ish_N"), QStringLiteral("Исходящий №"), 84);
        g->addColumn(QStringLiteral("Date_otpr"), QStringLiteral("Когда отправлен"), 96);
        g->addColumn(QStringLiteral("Resh"), QStringLiteral("Принятое решение"), 110);
    }
    ui->DBGrid1->setColor(kSkyBlue);
    ui->DBGrid1->setFixedColor(kSkyBlue);
    ui->DBGrid2->setColor(kMoneyGreen);
    ui->DBGrid2->setFixedColor(kMoneyGreen);
    for (QWidget* w : {static_cast<QWidget*>(ui->DBMemo2), static_cast<QWidget*>(ui->DBLookupComboBox3),
                       static_cast<QWidget*>(ui->DBLookupComboBox4)})
        flat(w, kSkyBlue);
    for (QWidget* w : {static_cast<QWidget*>(ui->DBMemo3), static_cast<QWidget*>(ui->DBLookupComboBox5),
                       static_cast<QWidget*>(ui->DBLookupComboBox6)})
        flat(w, kMoneyGreen);
    for (auto* c : {ui->DBLookupComboBox3, ui->DBLookupComboBox4, ui->DBLookupComboBox5, ui->DBLookupComboBox6})
        c->setFrame(false);

    handle(ui->SpeedButton1, &QAbstractButton::clicked, &TForm20::SpeedButton1Click);
    handle(ui->SpeedButton2, &QAbstractButton::clicked, &TForm20::SpeedButton2Click);
    handle(ui->SpeedButton3, &QAbstractButton::clicked, &TForm20::SpeedButton3Click);
    handle(ui->SpeedButton6, &QAbstractButton::clicked, &TForm20::SpeedButton6Click);
    handle(ui->N2, &QAction::triggered, &TForm20::N2Click);
    handle(ui->N3, &QAction::triggered, &TForm20::N3Click);
    handle(ui->N4, &QAction::triggered, &TForm20::N4Click);
    handle(ui->N5, &QAction::triggered, &TForm20::N5Click);
    handle(ui->N8, &QAction::triggered, &TForm20::N8Click);
    handle(ui->N11, &QAction::triggered, &TForm20::N11Click);
    handle(ui->N24, &QAction::triggered, &TForm20::N24Click);
    handle(ui->N17, &QAction::triggered, &TForm20::N17Click);
    handle(ui->N18, &QAction::triggered, &TForm20::N18Click);
    handle(ui->N15, &QAction::triggered, &TForm20::N15Click);
    handle(ui->N21, &QAction::triggered, &TForm20::N21Click);
    handle(ui->N22, &QAction::triggered, &TForm20::N22Click);
    handle(ui->SpeedButton4, &QAbstractButton::clicked, &TForm20::SpeedButton4Click);
    handle(ui->SpeedButton7, &QAbstractButton::clicked, &TForm20::SpeedButton7Click);
    handle(ui->SpeedButton8, &QAbstractButton::clicked, &TForm20::SpeedButton8Click);
    handle(ui->Edit1, &ui::Edit::clicked, &TForm20::Edit1Click);
    handle(ui->Edit1, &QLineEdit::textChanged, &TForm20::Edit1Change);
    handle(ui->Edit2, &ui::Edit::clicked, &TForm20::Edit2Click);
    handle(ui->Edit2, &QLineEdit::textChanged, &TForm20::Edit2Change);
    handle(ui->Edit3, &ui::Edit::clicked, &TForm20::Edit3Click);
    handle(ui->Edit3, &QLineEdit::textChanged, &TForm20::Edit3Change);
    handle(ui->SpeedButton9, &QAbstractButton::clicked, &TForm20::SpeedButton9Click);
    handle(ui->SpeedButton10, &QAbstractButton::clicked, &TForm20::SpeedButton10Click);
    handle(ui->SpeedButton5, &QAbstractButton::clicked, &TForm20::SpeedButton5Click);

    addCardCommands(ui->N1);
    addSearchCommand(ui->N1);
    // the card's files: a window beside the card, from a button where the card view has room
    ui::SpeedButton* filesButton = files::addFilesCommand(this, ui->Panel1, QRect(421, 488, 26, 25), ui->N1, [] { return DM1 ? DM1->T_out : nullptr; },
                                                          QStringLiteral("Doc"));
    // who changed the card, and when: its history, and the whole journal
    ui->N1->addSeparator();
    history::addHistoryCommand(this, ui->N1, ui->Panel1, [this]() -> db::Table* {
        if (!DM1)
            return nullptr;
        return visibleView() == View::Archive ? DM1->T_outA : DM1->T_out;
    });
    history::addJournalCommand(this, ui->N1, DM1 ? DM1->T_out : nullptr);
    takeKeyboardFocus({filesButton, ui->SpeedButton4, ui->SpeedButton5, ui->SpeedButton7, ui->SpeedButton8, ui->SpeedButton9, ui->SpeedButton10});

    setupDatePicker(ui->DateTimePicker1);
    // the period pickers are never set by the program: this is the date they start with
    for (auto* p : {ui->DateTimePicker2, ui->DateTimePicker3})
        p->setDate(QDate(2004, 2, 23));
    if (DM1)
        ui::bindControls(this, DM1);
}

void TForm20::showFound(qint64 id, bool archived)
{
    build();
    bringForwardOn(archived ? DM1->T_outA : DM1->T_out, id, archived ? ui->Panel3 : ui->Panel1);
}

void TForm20::FormCreate() { setProgramDateFormat(); }

void TForm20::newCard()
{
    if (visibleView() == View::Table || visibleView() == View::Archive) {
        RegisterWindow::newCard();
        return;
    }
    DM1->T_out->insert();
    showView(View::Card);
}

void TForm20::printCard()
{
    if (visibleView() == View::Card || visibleView() == View::Table)
        SpeedButton8Click();
}

TForm20::View TForm20::visibleView() const
{
    QWidget* v = RegisterWindow::visibleView();
    return v == ui->Panel1   ? View::Card
           : v == ui->Panel2 ? View::Table
           : v == ui->Panel3 ? View::Archive
           : v == ui->Panel4 ? View::Period
                             : View::None;
}

void TForm20::showView(View v)
{
    QWidget* panels[] = {nullptr, ui->Panel1, ui->Panel2, ui->Panel3, ui->Panel4};
    RegisterWindow::showView(panels[int(v)]);
}

void TForm20::SpeedButton1Click() { showView(View::Card); }
void TForm20::SpeedButton2Click() { showView(View::Table); }
void TForm20::SpeedButton3Click() { showView(View::Period); }
void TForm20::SpeedButton6Click() { showView(View::Archive); }
void TForm20::N2Click() { showView(View::Card); }
void TForm20::N3Click() { showView(View::Table); }
void TForm20::N4Click() { showView(View::Period); }
void TForm20::N5Click() { showView(View::Archive); }

void TForm20::N8Click() { showEditor(links().clients); }
void TForm20::N11Click() { showEditor(links().firstResolution); }
void TForm20::N24Click() { showEditor(links().secondResolution); }
void TForm20::N17Click() { showEditor(links().types); }
void TForm20::N18Click() { showEditor(links().executors); }
void TForm20::N15Click() { showEditor(links().constants); }
void TForm20::N21Click() { showHelp(); }
void TForm20::N22Click() { showAbout(); }

// The clients editor works on the shared clients table: a client added there is in the
// addressee drop-downs as soon as it is closed.
void TForm20::SpeedButton4Click() { showEditor(links().clients); }

void TForm20::SpeedButton7Click() { DM1->transferOutgoing(); }
void TForm20::SpeedButton9Click() { DM1->transferOutgoing(); }
void TForm20::SpeedButton10Click() { DM1->clearOutgoingArchive(); }

void TForm20::SpeedButton8Click()
{
    saveForPrint(DM1->T_out);
    QuickReport2()->preview();
}

void TForm20::Edit1Click() { orderForSearch(DM1->T_out, kIshIndex); }

void TForm20::searchRegister(const QString& text)
{
    searchBy(DM1->T_out, kIshIndex, text);
    ui->DBGrid1->centerCurrentRow();
}

void TForm20::Edit1Change() { searchRegister(ui->Edit1->text()); }
void TForm20::Edit2Click() { Edit1Click(); }
void TForm20::Edit2Change() { searchRegister(ui->Edit2->text()); }
void TForm20::Edit3Click() { orderForSearch(DM1->T_outA, kArchiveIshIndex); }

void TForm20::Edit3Change()
{
    searchBy(DM1->T_outA, kArchiveIshIndex, ui->Edit3->text());
    ui->DBGrid2->centerCurrentRow();
}

void TForm20::SpeedButton5Click()
{
    db::Query* q = DM1->Q5;
    q->close();
    // by position: the lower bound first; only the calendar day reaches the query
    q->param(0).setAsDate(ui->DateTimePicker2->date());
    q->param(1).setAsDate(ui->DateTimePicker3->date());
    q->open();
    QuickReport3()->preview();
    showView(View::None);
}
