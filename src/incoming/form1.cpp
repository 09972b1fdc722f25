#include "form1.h"

#include "pictures.h"
#include "data/dm1.h"
#include "files/fileswindow.h"
#include "journal/historywindow.h"
#include "reports/incoming.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/table.h"
#include "ui/application.h"
#include "ui/dbnavigator.h"
#include "ui/fielddatalink.h"
#include "ui_form1.h"

#include "control/disciplinewindow.h"
#include "control/duestate.h"
#include "control/today.h"

#include <QAction>
#include <QDate>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace {
const QString kRegIndex = QStringLiteral("reg");
const QString kArchiveRegIndex = QStringLiteral("regA");

// Runs `f` whenever the widget is shown: by its window or on its own while the window is hidden.
class WhenShown : public QObject {
public:
    WhenShown(QWidget* w, std::function<void()> f) : QObject(w), m_f(std::move(f)) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show || e->type() == QEvent::ShowToParent)
            m_f();
        return false;
    }

private:
    std::function<void()> m_f;
};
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
    ui->DBGrid2->setDrawColumnCellHook([this](QPainter* p, const QRect& r, int, db::Field* f, const QStyleOptionViewItem& o, bool focused) {
        DBGrid2DrawColumnCell(p, r, f, o, focused);
    });
    // an overdue card says so in its row's tip, before the grid's own hint
    for (ui::DBGrid* g : {ui->DBGrid1, ui->DBGrid2}) {
        const QString hint = g->toolTip();
        g->setRowToolTipHook([g, hint] {
            const QString tip = rowTip(g->dataSet()->findField(QStringLiteral("Kontrol")), g->dataSet()->findField(QStringLiteral("Date_isp")),
                                       g->dataSet()->findField(QStringLiteral("Data_isp")));
            return tip.isEmpty() ? QString() : tip + QLatin1Char('\n') + hint;
        });
    }

    // execution control: a new item at the end of the menu "Входящие", and the due label of the
    // card in the free room right of the executor's box, just above the search label's row
    ControlAction = new QAction(QStringLiteral("Контроль исполнения"), this);
    ControlAction->setObjectName(QStringLiteral("ControlAction"));
    handle(ControlAction, &QAction::triggered, &TForm1::ControlClick);
    DueLabel = new QLabel(ui->Panel1);
    DueLabel->setObjectName(QStringLiteral("DueLabel"));
    DueLabel->setGeometry(296, 420, 160, 16);
    DueLabel->setAccessibleName(QStringLiteral("Срок исполнения"));
    DueLabel->hide();
    // the label is kept up to date only while the card view can be seen: the table view's
    // every page step would touch it for nothing
    new WhenShown(ui->Panel1, [this] { ui::guarded([this] { updateDueLabel(); }); });
    connect(&control::Today::instance(), &control::Today::changed, this, [this] {
        updateDueLabel();
        ui->DBGrid1->viewport()->update();
        ui->DBGrid2->viewport()->update();
    });
    if (DM1) {
        connect(DM1->DS1, &db::DataSource::dataSetChanged, this, &TForm1::updateDueLabel);
        connect(DM1->DS1, &db::DataSource::dataSetScrolled, this, &TForm1::updateDueLabel);
        connect(DM1->DS1, &db::DataSource::recordChanged, this, &TForm1::updateDueLabel);
        connect(DM1->DS1, &db::DataSource::activeChanged, this, &TForm1::updateDueLabel);
    }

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
    addSearchCommand(ui->N1);
    ui->N1->addSeparator();
    ui->N1->addAction(ControlAction);
    // the card's files: a window beside the card, from a button where the card view has room
    ui::SpeedButton* filesButton = files::addFilesCommand(this, ui->Panel1, QRect(345, 505, 33, 22), ui->N1, [] { return DM1 ? DM1->T_in : nullptr; },
                                                          QStringLiteral("Doc"));
    // who changed the card, and when: its history, and the whole journal
    ui->N1->addSeparator();
    history::addHistoryCommand(this, ui->N1, ui->Panel1, [this]() -> db::Table* {
        if (!DM1)
            return nullptr;
        return visibleView() == View::Archive ? DM1->T_in_arx : DM1->T_in;
    });
    history::addJournalCommand(this, ui->N1, DM1 ? DM1->T_in : nullptr);
    takeKeyboardFocus({filesButton, ui->SpeedButton7, ui->SpeedButton8, ui->SpeedButton9, ui->SpeedButton10});
    // the archive view's bottom row, left to right, as the table view's
    ui->DBNavigator3->setTabOrderBefore(ui->Edit3);
    setTabOrder(ui->Edit3, ui->SpeedButton10);

    setupDatePicker(ui->DateTimePicker1);
    if (DM1)
        ui::bindControls(this, DM1);
    updateDueLabel();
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

void TForm1::showFound(qint64 id, bool archived)
{
    build();
    bringForwardOn(archived ? DM1->T_in_arx : DM1->T_in, id, archived ? ui->Panel3 : ui->Panel1);
}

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

namespace {
QDate dateOf(db::Field* f) { return f ? f->asDate() : QDate(); }
} // namespace

bool TForm1::rowOverdue(db::Field* kontrol, db::Field* due, db::Field* done)
{
    return kontrol && control::isOverdue(kontrol->asString(), dateOf(due), dateOf(done), control::today());
}

QString TForm1::rowTip(db::Field* kontrol, db::Field* due, db::Field* done)
{
    if (!kontrol)
        return {};
    return control::dueText(control::dueState(kontrol->asString(), dateOf(due), dateOf(done), control::today()));
}

void TForm1::DBGrid1DrawColumnCell(QPainter* painter, const QRect& rect, int, db::Field* field, const QStyleOptionViewItem& option,
                                   bool focusedCell)
{
    // a card on control is written in red in every column, an overdue one in bold red too; the
    // focused cell keeps the highlight (in bold for an overdue card)
    if (!field || DM1->T_inKontrol->asString() != TDM1::kOnControl)
        return;
    const bool overdue = rowOverdue(DM1->T_inKontrol, DM1->T_inDate_isp, DM1->T_inData_isp);
    if (focusedCell && !overdue)
        return;
    painter->save();
    QFont font = option.font;
    font.setBold(overdue);
    painter->setFont(font);
    if (focusedCell) {
        painter->fillRect(rect, option.palette.brush(QPalette::Highlight));
        painter->setPen(option.palette.color(QPalette::HighlightedText));
        painter->drawText(rect.adjusted(2, 0, -2, 0), int(option.displayAlignment) | Qt::TextSingleLine, field->asString());
    } else {
        painter->fillRect(rect, option.backgroundBrush.style() != Qt::NoBrush ? option.backgroundBrush : option.palette.base());
        painter->setPen(QColor(255, 0, 0));
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop, field->asString());
    }
    painter->restore();
}

void TForm1::DBGrid2DrawColumnCell(QPainter* painter, const QRect& rect, db::Field* field, const QStyleOptionViewItem& option, bool focusedCell)
{
    // the archive keeps its colours; an overdue card in it is written in bold
    db::DataSet* ds = DM1->T_in_arx;
    if (!field || !rowOverdue(ds->findField(QStringLiteral("Kontrol")), ds->findField(QStringLiteral("Date_isp")), ds->findField(QStringLiteral("Data_isp"))))
        return;
    painter->save();
    QFont font = option.font;
    font.setBold(true);
    painter->setFont(font);
    painter->fillRect(rect, option.backgroundBrush);
    painter->setPen(option.palette.color(focusedCell ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(rect.adjusted(2, 0, -2, 0), int(option.displayAlignment) | Qt::TextSingleLine, field->asString());
    painter->restore();
}

void TForm1::updateDueLabel()
{
    if (!DueLabel || !DM1 || !DM1->T_in->active() || !ui->Panel1->isVisibleTo(this))
        return;
    const control::DueState st = control::dueState(DM1->T_inKontrol->asString(), DM1->T_inDate_isp->asDate(), DM1->T_inData_isp->asDate(),
                                                   control::today());
    const QString text = control::dueText(st);
    // the grid's every step comes here: the label is touched only when what it says changes,
    // and its colour is the palette's (a style sheet set anew restyles the label each time)
    const QColor colour = st.kind == control::DueState::Overdue ? QColor(255, 0, 0) : QColor(0, 0, 128);
    if (DueLabel->text() != text)
        DueLabel->setText(text);
    if (DueLabel->palette().color(QPalette::WindowText) != colour) {
        QPalette p = DueLabel->palette();
        p.setColor(QPalette::WindowText, colour);
        DueLabel->setPalette(p);
    }
    if (DueLabel->isVisibleTo(ui->Panel1) == text.isEmpty())
        DueLabel->setVisible(!text.isEmpty());
}

void TForm1::ControlClick()
{
    if (!m_control) {
        auto* w = new control::DisciplineWindow(this);
        w->setObjectName(QStringLiteral("ControlWindow"));
        w->openCard = [this](const control::DocumentRow& r) { showCard(r.archived, r.id); };
        m_control = w;
    }
    ui::showModal(m_control);
}

void TForm1::showCard(bool archived, qint64 id)
{
    db::Table* t = archived ? DM1->T_in_arx : DM1->T_in;
    t->checkBrowseMode();
    if (!t->locate(QStringLiteral("Id"), id))
        throw db::DbError(archived ? QStringLiteral("Документа с этим номером записи больше нет в архиве")
                                   : QStringLiteral("Документа с этим номером записи больше нет в реестре: его удалили или перенесли в архив"));
    showView(archived ? View::Archive : View::Card);
}
