#include "form1.h"

#include "pictures.h"
#include "data/dm1.h"
#include "journal/historywindow.h"
#include "reports/incoming.h"
#include "db/field.h"
#include "ui/application.h"
#include "ui/dbnavigator.h"
#include "ui/fielddatalink.h"
#include "ui_form1.h"

#include <QDate>
#include <QDialog>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace {
const QString kRegIndex = QStringLiteral("reg");
const QString kArchiveRegIndex = QStringLiteral("regA");
} // namespace

TForm1::TForm1(QWidget* parent) : RegisterWindow(parent), ui(new Ui::TForm1)
{
    setOuterSize({479, 620});
    move(1, 1);
    FormCreate();
}

void TForm1::buildForm()
{
    ui->setupUi(this);
    setOuterSize({479, 620});
    setViews({ui->Panel1, ui->Panel2, ui->Panel3});

    ui::SpeedButton* tools[] = {ui->SpeedButton1, ui->SpeedButton2, ui->SpeedButton3, ui->SpeedButton4, ui->SpeedButton5, ui->SpeedButton6};
    const QIcon icons[] = {pictures::indexCards(), pictures::grid(), pictures::linedSheet(), pictures::redTick(), pictures::questionBraces(),
                           pictures::booksOnShelf()};
    for (int i = 0; i < 6; ++i)
        tools[i]->setIcon(icons[i]);
    makeToolGroup(QList<ui::SpeedButton*>(std::begin(tools), std::end(tools)), 1);
    ui->SpeedButton8->setIcon(pictures::printer());
    ui->SpeedButton8->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ui->SpeedButton10->setIcon(pictures::wasteBin());
    ui->SpeedButton10->setFlat(true);
    ui->SpeedButton10->setHint(ui->SpeedButton10->toolTip());
    ui->Edit1->setAccessibleName(QStringLiteral("Поиск по рег номеру"));
    ui->DBText1->setAccessibleName(QStringLiteral("Контроль"));
    // the resolution texts stand under their drop-downs without a label of their own
    for (QWidget* w : {static_cast<QWidget*>(ui->DBMemo5), static_cast<QWidget*>(ui->DBMemo9)})
        w->setAccessibleName(QStringLiteral("Текст резолюции 1"));
    for (QWidget* w : {static_cast<QWidget*>(ui->DBMemo7), static_cast<QWidget*>(ui->DBMemo8)})
        w->setAccessibleName(QStringLiteral("Текст резолюции 2"));
    ui->DBText2->setAccessibleName(ui->Label18->text());
    ui->DBText3->setAccessibleName(ui->Label19->text());
    ui->DBText4->setAccessibleName(ui->Label20->text());
    ui->DBText7->setAccessibleName(ui->Label25->text());
    ui->DBText6->setAccessibleName(ui->Label26->text());
    ui->DBText5->setAccessibleName(ui->Label27->text());
    for (auto* g : {ui->DBGrid1, ui->DBGrid2}) {
        // wide enough for a whole date, a whole number and "Исполнено"
        g->addColumn(QStringLiteral("Date"), QStringLiteral("Дата документа"), 88);
        g->addColumn(QStringLiteral("Regnom"), QStringLiteral("Рег №"), 66);
        g->addColumn(QStringLiteral("Date_isp"), QStringLiteral("Дата исполнения"), 96);
        g->addColumn(QStringLiteral("Kontrol"), QStringLiteral("Контроль"), 72, {TDM1::kOnControl, TDM1::kExecuted});
        g->addColumn(QStringLiteral("Data_isp"), QStringLiteral("Исполнен"), 80);
    }
    makeFlat({ui->DBMemo6, ui->DBLookupComboBox6, ui->DBMemo5, ui->DBLookupComboBox7, ui->DBMemo7, ui->DBMemo10, ui->DBLookupComboBox9,
              ui->DBMemo9, ui->DBLookupComboBox8, ui->DBMemo8});
    ui->DBGrid1->setAccessibleName(QStringLiteral("Реестр входящих"));
    ui->DBGrid2->setAccessibleName(QStringLiteral("Архив входящих"));
    ui->DBGrid2->setColor(QColor(0xC0, 0xDC, 0xC0));
    ui->DBGrid1->setDrawColumnCellHook([this](QPainter* p, const QRect& r, int c, db::Field* f, const QStyleOptionViewItem& o, bool focused) {
        DBGrid1DrawColumnCell(p, r, c, f, o, focused);
    });

    handle(ui->SpeedButton1, &QAbstractButton::clicked, &TForm1::SpeedButton1Click);
    handle(ui->SpeedButton2, &QAbstractButton::clicked, &TForm1::SpeedButton2Click);
    handle(ui->SpeedButton3, &QAbstractButton::clicked, &TForm1::SpeedButton3Click);
    handle(ui->SpeedButton4, &QAbstractButton::clicked, &TForm1::SpeedButton4Click);
    handle(ui->SpeedButton5, &QAbstractButton::clicked, &TForm1::SpeedButton5Click);
    handle(ui->SpeedButton6, &QAbstractButton::clicked, &TForm1::SpeedButton6Click);
    handle(ui->N2, &QAction::triggered, &TForm1::N2Click);
    handle(ui->N3, &QAction::triggered, &TForm1::N3Click);
    handle(ui->N4, &QAction::triggered, &TForm1::N4Click);
    handle(ui->N5, &QAction::triggered, &TForm1::N5Click);
    handle(ui->N6, &QAction::triggered, &TForm1::N6Click);
    handle(ui->N7, &QAction::triggered, &TForm1::N7Click);
    handle(ui->N11, &QAction::triggered, &TForm1::N11Click);
    handle(ui->N15, &QAction::triggered, &TForm1::N15Click);
    handle(ui->N16, &QAction::triggered, &TForm1::N16Click);
    handle(ui->N17, &QAction::triggered, &TForm1::N17Click);
    handle(ui->N18, &QAction::triggered, &TForm1::N18Click);
    handle(ui->N21, &QAction::triggered, &TForm1::N21Click);
    handle(ui->N22, &QAction::triggered, &TForm1::N22Click);
    handle(ui->N24, &QAction::triggered, &TForm1::N24Click);
    handle(ui->DBEdit4, &ui::DBEdit::clicked, &TForm1::DBEdit4Click);
    handle(ui->DBEdit5, &ui::DBEdit::clicked, &TForm1::DBEdit5Click);
    connect(ui->SpeedButton7, &ui::SpeedButton::mouseReleased, this, [this](Qt::MouseButton b, QPoint) { SpeedButton7MouseUp(b); });
    handle(ui->SpeedButton7, &QAbstractButton::clicked, &TForm1::SpeedButton7Click);
    handle(ui->SpeedButton8, &QAbstractButton::clicked, &TForm1::SpeedButton8Click);
    handle(ui->Edit1, &ui::Edit::clicked, &TForm1::Edit1Click);
    handle(ui->Edit1, &QLineEdit::textChanged, &TForm1::Edit1Change);
    handle(ui->Edit2, &ui::Edit::clicked, &TForm1::Edit2Click);
    handle(ui->Edit2, &QLineEdit::textChanged, &TForm1::Edit2Change);
    handle(ui->Edit3, &ui::Edit::clicked, &TForm1::Edit3Click);
    handle(ui->Edit3, &QLineEdit::textChanged, &TForm1::Edit3Change);
    handle(ui->DBGrid1, &ui::DBGrid::doubleClicked, &TForm1::DBGrid1DblClick);
    handle(ui->SpeedButton9, &QAbstractButton::clicked, &TForm1::SpeedButton9Click);
    handle(ui->SpeedButton10, &QAbstractButton::clicked, &TForm1::SpeedButton10Click);

    addCardCommands(ui->N1);
    // who changed the card, and when: its history, and the whole journal
    ui->N1->addSeparator();
    history::addHistoryCommand(this, ui->N1, ui->Panel1, [this]() -> db::Table* {
        if (!DM1)
            return nullptr;
        return visibleView() == View::Archive ? DM1->T_in_arx : DM1->T_in;
    });
    history::addJournalCommand(this, ui->N1, DM1 ? DM1->T_in : nullptr);
    takeKeyboardFocus({ui->SpeedButton7, ui->SpeedButton8, ui->SpeedButton9, ui->SpeedButton10});
    // the archive view's bottom row, left to right, as the table view's
    ui->DBNavigator3->setTabOrderBefore(ui->Edit3);
    setTabOrder(ui->Edit3, ui->SpeedButton10);

    setupDatePicker(ui->DateTimePicker1);
    if (DM1)
        ui::bindControls(this, DM1);
}

void TForm1::newCard()
{
    if (visibleView() == View::Table || visibleView() == View::Archive)
        RegisterWindow::newCard();
    else
        SpeedButton1Click();
}

void TForm1::printCard()
{
    if (visibleView() == View::Card || visibleView() == View::Table)
        SpeedButton8Click();
}

TForm1::~TForm1() { delete ui; }

void TForm1::FormCreate() { setProgramDateFormat(); }

TForm1::View TForm1::visibleView() const
{
    QWidget* v = RegisterWindow::visibleView();
    return v == ui->Panel1 ? View::Card : v == ui->Panel2 ? View::Table : v == ui->Panel3 ? View::Archive : View::None;
}

void TForm1::showView(View v)
{
    RegisterWindow::showView(v == View::Card ? ui->Panel1 : v == View::Table ? ui->Panel2 : v == View::Archive ? ui->Panel3 : nullptr);
}

void TForm1::SpeedButton1Click()
{
    DM1->T_in->insert();
    showView(View::Card);
}

void TForm1::SpeedButton2Click() { showView(View::Table); }
void TForm1::SpeedButton3Click() { QuickReport12()->preview(); }

void TForm1::SpeedButton4Click()
{
    DM1->Q1->close();
    DM1->Q1->prepare();
    DM1->Q1->paramByName(QStringLiteral("K")).setAsString(TDM1::kOnControl);
    DM1->Q1->open();
    QuickReport14()->preview();
}

void TForm1::SpeedButton5Click()
{
    showView(View::None);
    N7Click();
}

void TForm1::SpeedButton6Click() { showView(View::Archive); }
void TForm1::N2Click() { showView(View::Table); }
void TForm1::N3Click() { showView(View::Card); }
void TForm1::N4Click() { SpeedButton3Click(); }
void TForm1::N5Click() { SpeedButton4Click(); }
void TForm1::N6Click() { showView(View::Archive); }
void TForm1::N7Click()
{
    if (queriesDialog)
        ui::showModal(queriesDialog);
}

void TForm1::N16Click() { showEditor(links().authors); }
void TForm1::N11Click() { showEditor(links().firstResolution); }
void TForm1::N24Click() { showEditor(links().secondResolution); }
void TForm1::N17Click() { showEditor(links().types); }
void TForm1::N18Click() { showEditor(links().executors); }
void TForm1::N15Click() { showEditor(links().constants); }

void TForm1::N21Click() { showHelp(); }
void TForm1::N22Click() { showAbout(); }

// The control-status rules: the card enters editing (a new card when the register is empty),
// gets the status and is saved with whatever the boxes hold.
void TForm1::setStatusRule(const QString& status)
{
    DM1->T_in->edit();
    DM1->T_inKontrol->setValue(status);
    DM1->T_in->post();
}

void TForm1::DBEdit4Click() { setStatusRule(TDM1::kOnControl); }

void TForm1::DBEdit5Click()
{
    setStatusRule(TDM1::kExecuted);
    ui->SpeedButton7->show();
}

void TForm1::SpeedButton7MouseUp(Qt::MouseButton) { ui->SpeedButton7->hide(); }
void TForm1::SpeedButton7Click() { DM1->transferIncoming(); }
void TForm1::SpeedButton8Click()
{
    saveForPrint(DM1->T_in);
    QuickReport10()->preview();
}

void TForm1::Edit1Click() { orderForSearch(DM1->T_in, kRegIndex); }
void TForm1::Edit1Change() { searchBy(DM1->T_in, kRegIndex, ui->Edit1->text()); }
void TForm1::Edit2Click() { Edit1Click(); }
void TForm1::Edit2Change() { searchBy(DM1->T_in, kRegIndex, ui->Edit2->text()); }
void TForm1::Edit3Click() { orderForSearch(DM1->T_in_arx, kArchiveRegIndex); }
void TForm1::Edit3Change() { searchBy(DM1->T_in_arx, kArchiveRegIndex, ui->Edit3->text()); }

void TForm1::SpeedButton9Click() { DM1->transferIncoming(); }
void TForm1::SpeedButton10Click() { DM1->clearIncomingArchive(); }
void TForm1::DBGrid1DblClick() { SpeedButton8Click(); }

void TForm1::DBGrid1DrawColumnCell(QPainter* painter, const QRect& rect, int, db::Field* field, const QStyleOptionViewItem& option,
                                   bool focusedCell)
{
    // a card on control is written in red in every column; the focused cell keeps the highlight
    if (focusedCell || !field || DM1->T_inKontrol->asString() != TDM1::kOnControl)
        return;
    painter->save();
    painter->fillRect(rect, option.backgroundBrush.style() != Qt::NoBrush ? option.backgroundBrush : option.palette.base());
    painter->setPen(QColor(255, 0, 0));
    painter->setFont(option.font);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop, field->asString());
    painter->restore();
}
