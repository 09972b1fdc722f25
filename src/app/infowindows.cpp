#include "infowindows.h"

#include "pictures.h"
#include "ui_aboutbox.h"
#include "ui_form13.h"
#include "version/version.h"

#include <QFile>

// the resources live in a static library, so they are registered by hand
static void initAppResources() { Q_INIT_RESOURCE(app); }

namespace {
// Independent top-level windows that keep their own frame: help is resizable, about fixed.
constexpr Qt::WindowFlags kHelpFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
    | Qt::WindowCloseButtonHint;
} // namespace

TForm13::TForm13(QWidget* parent) : QWidget(parent, kHelpFlags), ui(new Ui::TForm13)
{
    initAppResources();
    ui->setupUi(this);
    // the outer size is what is given; the client area is that less a usual frame
    resize(327, 253);
    move(56, 3);
    ui->Memo1->setPlainText(helpText());
    ui->Memo1->setAccessibleName(windowTitle());
}

TForm13::~TForm13() { delete ui; }

QString TForm13::helpText()
{
    QFile f(QStringLiteral(":/help.txt"));
    f.open(QIODevice::ReadOnly);
    QString text = QString::fromUtf8(f.readAll());
    // the file ends its last (empty) line with a newline that is not part of the text
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

TAboutBox::TAboutBox(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui(new Ui::TAboutBox)
{
    ui->setupUi(this);
    setFixedSize(298, 177);
    move(2, 2);
    // the form's text with the number of this build, which the commands' --version print too
    ui->Version->setText(QStringLiteral("Версия : %1").arg(version::number()));
}

void TAboutBox::showEvent(QShowEvent* e)
{
    // drawn when first seen rather than at every start of the program
    if (ui->ProgramIcon->pixmap().isNull())
        ui->ProgramIcon->setPixmap(pictures::programPicture());
    QWidget::showEvent(e);
}

TAboutBox::~TAboutBox() { delete ui; }
