#include "form16.h"

#include "data/dm1.h"
#include "pictures.h"
#include "reports/incoming.h"
#include "ui/application.h"
#include "ui/datepicker.h"
#include "ui/dblookupcombobox.h"
#include "ui/fielddatalink.h"
#include "ui/speedbutton.h"

#include <QLabel>
#include <QRadioButton>

TForm16::TForm16(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form16"));
    setWindowTitle(QStringLiteral("Запросы по входящим документам"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    move(3, 1);
    resize(303, 101);  // 311 x 128 with the frame
    const auto radio = [this](const char* name, const QString& caption, int top) {
        auto* r = new QRadioButton(caption, this);
        r->setObjectName(QString::fromLatin1(name));
        r->setGeometry(8, top, 113, 17);
        return r;
    };
    RadioButton1 = radio("RadioButton1", QStringLiteral("неисполненые"), 20);
    RadioButton2 = radio("RadioButton2", QStringLiteral("по исполнителям"), 44);
    RadioButton3 = radio("RadioButton3", QStringLiteral("по типу"), 68);
    const auto panel = [this](const char* name) {
        auto* p = new QFrame(this);
        p->setObjectName(QString::fromLatin1(name));
        p->setGeometry(128, 16, 169, 73);
        p->setFrameShape(QFrame::StyledPanel);
        p->hide();
        return p;
    };
    const auto runButton = [](QWidget* parent, const char* name) {
        auto* b = new ui::SpeedButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(136, 42, 23, 22);
        b->setIcon(pictures::redTick());
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    Panel1 = panel("Panel1");
    Label1 = new QLabel(QStringLiteral("по"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(12, 14, 16, 13);
    DateTimePicker1 = new ui::DatePicker(Panel1);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setGeometry(32, 10, 106, 21);
    Label1->setBuddy(DateTimePicker1);
    SpeedButton1 = runButton(Panel1, "SpeedButton1");

    const auto lookup = [](QWidget* parent, const char* name, const char* source, const char* field) {
        auto* c = new ui::DBLookupComboBox(parent);
        c->setObjectName(QString::fromLatin1(name));
        c->setGeometry(12, 10, 145, 21);
        c->setListSourceName(QString::fromLatin1(source));
        c->setKeyField(QString::fromLatin1(field));
        c->setListField(QString::fromLatin1(field));
        return c;
    };
    Panel2 = panel("Panel2");
    DBLookupComboBox1 = lookup(Panel2, "DBLookupComboBox1", "DS4", "Isp");
    DBLookupComboBox1->setAccessibleName(QStringLiteral("Исполнитель"));
    SpeedButton2 = runButton(Panel2, "SpeedButton2");
    Panel3 = panel("Panel3");
    DBLookupComboBox2 = lookup(Panel3, "DBLookupComboBox2", "DS3", "Tip");
    DBLookupComboBox2->setAccessibleName(QStringLiteral("Тип документа"));
    SpeedButton3 = runButton(Panel3, "SpeedButton3");
    // the run buttons have no caption and no hint: they are announced by what they run
    SpeedButton1->setAccessibleName(QStringLiteral("Неисполненные по дату"));
    SpeedButton2->setAccessibleName(QStringLiteral("Неисполненные исполнителя"));
    SpeedButton3->setAccessibleName(QStringLiteral("Неисполненные по типу"));

    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) { if (on) ui::guarded([this] { RadioButton1Click(); }); });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) { if (on) ui::guarded([this] { RadioButton2Click(); }); });
    connect(RadioButton3, &QRadioButton::toggled, this, [this](bool on) { if (on) ui::guarded([this] { RadioButton3Click(); }); });
    connect(SpeedButton1, &QAbstractButton::clicked, this, [this] { run(&TForm16::SpeedButton1Click); });
    connect(SpeedButton2, &QAbstractButton::clicked, this, [this] { run(&TForm16::SpeedButton2Click); });
    connect(SpeedButton3, &QAbstractButton::clicked, this, [this] { run(&TForm16::SpeedButton3Click); });

    FormCreate();
    if (DM1)
        ui::bindControls(this, DM1);
}

void TForm16::FormCreate() { DateTimePicker1->setDate(QDate::currentDate()); }

void TForm16::showPanel(QFrame* panel)
{
    for (QFrame* p : {Panel1, Panel2, Panel3})
        if (p != panel)
            p->hide();
    panel->show();
}

void TForm16::RadioButton1Click() { showPanel(Panel1); }
void TForm16::RadioButton2Click() { showPanel(Panel2); }
void TForm16::RadioButton3Click() { showPanel(Panel3); }

// A run marks the dialog to close; it leaves the screen once the command (and its preview) is
// over, also when the command failed.
void TForm16::run(void (TForm16::*handler)())
{
    m_closing = false;
    ui::guarded([this, handler] { (this->*handler)(); });
    if (m_closing) {
        m_closing = false;
        reject();
    }
}

void TForm16::SpeedButton1Click()
{
    DM1->Q2->close();
    DM1->Q2->param(0).setAsDate(DateTimePicker1->date());
    m_closing = true;
    DM1->Q2->open();
    QuickReport15()->preview();
}

void TForm16::SpeedButton2Click()
{
    DM1->Q3->close();
    DM1->Q3->paramByName(QStringLiteral("I")).setAsString(DBLookupComboBox1->text());
    m_closing = true;
    DM1->Q3->open();
    QuickReport16()->preview();
}

void TForm16::SpeedButton3Click()
{
    DM1->Q4->close();
    DM1->Q4->paramByName(QStringLiteral("T")).setAsString(DBLookupComboBox2->text());
    m_closing = true;
    DM1->Q4->open();
    QuickReport1()->preview();
}
