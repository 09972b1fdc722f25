#pragma once
#include "windows/registerwindow.h"

#include <QColor>

namespace Ui {
class TForm20;
}
class QWidget;

// The outgoing documents window: the card, table and archive views of the outgoing register
// and archive, and the period box from which the register of dispatched documents is printed.
class TForm20 : public RegisterWindow {
    Q_OBJECT
public:
    // Creating the window sets the program's date format; its views and controls are built by
    // build() (start-up builds it once the data module exists) and bound to the data module.
    explicit TForm20(QWidget* parent = nullptr);
    ~TForm20() override;

    Ui::TForm20* ui;

    static inline const QColor kSkyBlue = QColor(0xA6, 0xCA, 0xF0);
    static inline const QColor kMoneyGreen = QColor(0xC0, 0xDC, 0xC0);

    enum class View { None, Card, Table, Archive, Period };
    View visibleView() const;

    void FormCreate();
    // A card found by a search: this window forward on it, in the card view (the archive view
    // for an archived card).
    void showFound(qint64 id, bool archived);
    // tool bar
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton6Click();
    // menu
    void N2Click();
    void N3Click();
    void N4Click();
    void N5Click();
    void N8Click();
    void N11Click();
    void N24Click();
    void N17Click();
    void N18Click();
    void N15Click();
    void N21Click();
    void N22Click();
    // card view
    void SpeedButton4Click();
    void SpeedButton7Click();
    void SpeedButton8Click();
    void Edit1Click();
    void Edit1Change();
    // table and archive views
    void Edit2Click();
    void Edit2Change();
    void Edit3Click();
    void Edit3Change();
    void SpeedButton9Click();
    void SpeedButton10Click();
    // period box
    void SpeedButton5Click();

protected:
    void buildForm() override;
    // Ctrl+N: a new record in the table or archive shown, else a new card in the card view.
    void newCard() override;
    // Ctrl+P: the card, from the card and table views.
    void printCard() override;

private:
    void showView(View v);
    void searchRegister(const QString& text);
};
