#include "form11.h"

#include "data/dm1.h"
#include "pictures.h"
#include "ui/application.h"
#include "ui/dbtext.h"
#include "ui/speedbutton.h"
#include "ui_form11.h"

#include <QCloseEvent>
#include <QCoreApplication>

TForm11::TForm11(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint),
      ui(new Ui::TForm11)
{
    ui->setupUi(this);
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
}

void TForm11::resolve(TDM1* dm)
{
    Query1->setLinkedSource(dm->DS1);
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
