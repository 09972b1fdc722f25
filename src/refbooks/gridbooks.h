#pragma once
#include "refbookwindow.h"

#include <memory>

namespace ui {
class DBGrid;
}
namespace Ui {
class TForm4;
class TForm5;
class TForm6;
class TForm8;
class TForm22;
}

// An editor of one list of names: a grid of code and name that edits in place, and a navigator
// with insert, delete, edit, save and cancel (rows are reached through the grid).
class GridBookWindow : public RefBookWindow {
    Q_OBJECT
public:
    ui::DBGrid* DBGrid1 = nullptr;
    ui::DBNavigator* DBNavigator1 = nullptr;

protected:
    GridBookWindow(QWidget* parent, bool resizable) : RefBookWindow(parent, resizable) {}
    void setupGrid(ui::DBGrid* grid, ui::DBNavigator* navigator, const QString& nameField, const QString& nameTitle);
};

// "Авторы": authors of incoming documents (DM1.T_a).
class TForm4 : public GridBookWindow {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;
    std::unique_ptr<Ui::TForm4> ui;
};

// "Типы документов": document types (DM1.T_tip).
class TForm5 : public GridBookWindow {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);
    ~TForm5() override;
    std::unique_ptr<Ui::TForm5> ui;
};

// "Исполнители": executors (DM1.T_isp).
class TForm6 : public GridBookWindow {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);
    ~TForm6() override;
    std::unique_ptr<Ui::TForm6> ui;
};

// "Авторы первой резолюции": authors of first resolutions, also the signers of outgoing
// documents (DM1.T_rez).
class TForm8 : public GridBookWindow {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent = nullptr);
    ~TForm8() override;
    std::unique_ptr<Ui::TForm8> ui;
};

// "Авторы второй резолюции" (DM1.T_rez1); the only editor that can be resized, its grid and
// navigator staying as they are.
class TForm22 : public GridBookWindow {
    Q_OBJECT
public:
    explicit TForm22(QWidget* parent = nullptr);
    ~TForm22() override;
    std::unique_ptr<Ui::TForm22> ui;
};
