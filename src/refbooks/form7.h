#pragma once
#include "refbookwindow.h"

#include <memory>

namespace Ui {
class TForm7;
}

// "Константы": the organisation's own particulars (DM1.T_const) that head every report. It
// shows the row the constants table stands on and has no moving buttons, so the reports keep
// printing the row the user last left here.
class TForm7 : public RefBookWindow {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;
    std::unique_ptr<Ui::TForm7> ui;
};
