#pragma once
#include <QDialog>

class QRadioButton;
class QFrame;
class QLabel;
namespace ui {
class DatePicker;
class DBLookupComboBox;
class SpeedButton;
}

// The queries dialog: selects incoming documents on control by due date, executor or type and
// previews the selection. It is made once and keeps its state between openings.
class TForm16 : public QDialog {
    Q_OBJECT
public:
    explicit TForm16(QWidget* parent = nullptr);

    QRadioButton *RadioButton1, *RadioButton2, *RadioButton3;
    QFrame *Panel1, *Panel2, *Panel3;
    QLabel* Label1;
    ui::DatePicker* DateTimePicker1;
    ui::DBLookupComboBox *DBLookupComboBox1, *DBLookupComboBox2;
    ui::SpeedButton *SpeedButton1, *SpeedButton2, *SpeedButton3;

    void FormCreate();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();

    // Whether a run button has marked the dialog to close (it leaves once its command ends).
    bool closing() const { return m_closing; }

private:
    void showPanel(QFrame* panel);
    void run(void (TForm16::*handler)());
    bool m_closing = false;
};
