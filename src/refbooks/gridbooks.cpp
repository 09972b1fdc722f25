#include "gridbooks.h"

#include "ui/dbgrid.h"
#include "ui_form22.h"
#include "ui_form4.h"
#include "ui_form5.h"
#include "ui_form6.h"
#include "ui_form8.h"

#include <QStyle>

namespace {
constexpr int kCodeWidth = 40;
constexpr int kIndicatorWidth = 12;  // the grid's record indicator column

const QSet<ui::DBNavigator::Button> kGridButtons = {ui::DBNavigator::Insert, ui::DBNavigator::Delete, ui::DBNavigator::Edit,
                                                    ui::DBNavigator::Post, ui::DBNavigator::Cancel};
} // namespace

void GridBookWindow::setupGrid(ui::DBGrid* grid, ui::DBNavigator* navigator, const QString& nameField, const QString& nameTitle)
{
    DBGrid1 = grid;
    DBNavigator1 = navigator;
    // the name takes what the code leaves, so a long list needs no sideways scrolling
    const int frame = 2 * grid->frameWidth();
    const int scrollBar = grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
    grid->addColumn(QStringLiteral("Id"), QStringLiteral("Код"), kCodeWidth);
    grid->addColumn(nameField, nameTitle, qMax(60, grid->width() - frame - kIndicatorWidth - scrollBar - kCodeWidth - 1));
    finishSetup(navigator, kGridButtons);
}

TForm4::TForm4(QWidget* parent) : GridBookWindow(parent, false), ui(std::make_unique<Ui::TForm4>())
{
    ui->setupUi(this);
    setupGrid(ui->DBGrid1, ui->DBNavigator1, QStringLiteral("Avtor"), QStringLiteral("Авторы документа"));
}
TForm4::~TForm4() = default;

TForm5::TForm5(QWidget* parent) : GridBookWindow(parent, false), ui(std::make_unique<Ui::TForm5>())
{
    ui->setupUi(this);
    setupGrid(ui->DBGrid1, ui->DBNavigator1, QStringLiteral("Tip"), QStringLiteral("Тип документа"));
}
TForm5::~TForm5() = default;

TForm6::TForm6(QWidget* parent) : GridBookWindow(parent, false), ui(std::make_unique<Ui::TForm6>())
{
    ui->setupUi(this);
    setupGrid(ui->DBGrid1, ui->DBNavigator1, QStringLiteral("Isp"), QStringLiteral("ФИО исполнителя"));
}
TForm6::~TForm6() = default;

TForm8::TForm8(QWidget* parent) : GridBookWindow(parent, false), ui(std::make_unique<Ui::TForm8>())
{
    ui->setupUi(this);
    setupGrid(ui->DBGrid1, ui->DBNavigator1, QStringLiteral("Rez"), QStringLiteral("Автор резолюции"));
}
TForm8::~TForm8() = default;

// Laid out at 273 x 160: an outer size of 281 x 187 less a sizeable border and a title bar.
TForm22::TForm22(QWidget* parent) : GridBookWindow(parent, true), ui(std::make_unique<Ui::TForm22>())
{
    ui->setupUi(this);
    setupGrid(ui->DBGrid1, ui->DBNavigator1, QStringLiteral("Rez"), QStringLiteral("Автор резолюции"));
}
TForm22::~TForm22() = default;
