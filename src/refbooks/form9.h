#pragma once
#include "refbookwindow.h"

#include <memory>

namespace Ui {
class TForm9;
}

// "Клиентов": the addressees of outgoing documents (DM1.T_cl), one client at a time, with a
// navigator that moves through them. Moving here moves the clients table for every window.
class TForm9 : public RefBookWindow {
    Q_OBJECT
public:
    explicit TForm9(QWidget* parent = nullptr);
    ~TForm9() override;
    std::unique_ptr<Ui::TForm9> ui;
};
