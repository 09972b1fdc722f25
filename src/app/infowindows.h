#pragma once
#include <QWidget>

namespace Ui {
class TForm13;
class TAboutBox;
} // namespace Ui

// The help window: a short text on what the program does. Closing it only hides it.
class TForm13 : public QWidget {
    Q_OBJECT
public:
    explicit TForm13(QWidget* parent = nullptr);
    ~TForm13() override;
    static QString helpText();
    Ui::TForm13* ui;
};

// The about window. Closing it only hides it.
class TAboutBox : public QWidget {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;
    Ui::TAboutBox* ui;

protected:
    void showEvent(QShowEvent* e) override;
};
