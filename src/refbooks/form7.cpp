#include "form7.h"

#include "ui/dbedit.h"
#include "ui_form7.h"

TForm7::TForm7(QWidget* parent) : RefBookWindow(parent, false), ui(std::make_unique<Ui::TForm7>())
{
    ui->setupUi(this);
    using B = ui::DBNavigator::Button;
    finishSetup(ui->DBNavigator1, {B::Insert, B::Delete, B::Edit, B::Post, B::Cancel});
}

TForm7::~TForm7() = default;
