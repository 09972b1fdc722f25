#pragma once
#include "windows/registerwindow.h"

namespace Ui {
class TForm1;
}
namespace db {
class Field;
}
class QAction;
class QDialog;
class QLabel;
class QPainter;
class QStyleOptionViewItem;

// The incoming documents window: the card, table and archive views of the incoming register
// and archive, with the tool bar and menu that switch between them.
class TForm1 : public RegisterWindow {
    Q_OBJECT
public:
    // Creating the window sets the program's date format; its views and controls are built
    // by build(), at the latest when it is first shown (start-up builds it right after the
    // launcher appears), and bound to the data module if that exists by then.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    Ui::TForm1* ui;
    // The queries dialog this window opens; set by start-up.
    QDialog* queriesDialog = nullptr;

    enum class View { None, Card, Table, Archive };
    View visibleView() const;

    void FormCreate();
    // A card found by a search: this window forward on it, in the card view (the archive view
    // for an archived card).
    void showFound(qint64 id, bool archived);
    // tool bar
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    // menu
    void N2Click();
    void N3Click();
    void N4Click();
    void N5Click();
    void N6Click();
    void N7Click();
    void N11Click();
    void N15Click();
    void N16Click();
    void N17Click();
    void N18Click();
    void N21Click();
    void N22Click();
    void N24Click();
    // card view
    void DBEdit4Click();
    void DBEdit5Click();
    void SpeedButton7MouseUp(Qt::MouseButton button);
    void SpeedButton7Click();
    void SpeedButton8Click();
    void Edit1Click();
    void Edit1Change();
    // table and archive views
    void DBGrid1DrawColumnCell(QPainter* painter, const QRect& rect, int column, db::Field* field, const QStyleOptionViewItem& option,
                               bool focusedCell);
    void DBGrid1DblClick();
    void Edit2Click();
    void Edit2Change();
    void Edit3Click();
    void Edit3Change();
    void SpeedButton9Click();
    void SpeedButton10Click();

    // execution control
    QAction* ControlAction = nullptr;  // menu "Входящие" → "Контроль исполнения"
    QLabel* DueLabel = nullptr;        // "просрочено на N дн." beside the due date of the card
    void ControlClick();
    QWidget* controlWindow() const { return m_control; }
    // Shows a card of the register (or of the archive) by its identity, in its view.
    void showCard(bool archived, qint64 id);
    // The overdue rule of the grids: the row shown is overdue (its tip says how).
    static bool rowOverdue(db::Field* kontrol, db::Field* due, db::Field* done);
    static QString rowTip(db::Field* kontrol, db::Field* due, db::Field* done);

protected:
    void buildForm() override;
    // Ctrl+N: a new record in the table or archive shown, else a new card in the card view.
    void newCard() override;
    // Ctrl+P: the card, from the card and table views.
    void printCard() override;

private:
    void showView(View v);
    void setStatusRule(const QString& status);
    void updateDueLabel();
    void DBGrid2DrawColumnCell(QPainter* painter, const QRect& rect, db::Field* field, const QStyleOptionViewItem& option, bool focusedCell);
    QWidget* m_control = nullptr;
};
