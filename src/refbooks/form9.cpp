#include "form9.h"

#include "ui/dbedit.h"
#include "ui_form9.h"

TForm9::TForm9(QWidget* parent) : RefBookWindow(parent, false), ui(std::make_unique<Ui::TForm9>())
{
    ui->setupUi(this);
    using B = ui::DBNavigator::Button;
    finishSetup(ui->DBNavigator1, {B::First, B::Prior, B::Next, B::Last, B::Insert, B::Delete, B::Edit, B::Post, B::Cancel});
}

TForm9::~TForm9() = default;
