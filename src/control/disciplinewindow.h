#pragma once
// The window "Контроль исполнения": for a period, per executor, the documents due and how they
// were executed, in a table with a bar chart beside it; a figure lists its documents.
#include "figures.h"

#include <QDialog>
#include <functional>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

namespace control {

class DisciplineChart;
class DocumentList;

class DisciplineWindow : public QDialog {
    Q_OBJECT
public:
    explicit DisciplineWindow(QWidget* parent = nullptr);

    QDateEdit* fromBox() const { return m_from; }
    QDateEdit* toBox() const { return m_to; }
    QPushButton* showButton() const { return m_show; }
    QPushButton* printButton() const { return m_print; }
    QTableWidget* table() const { return m_table; }
    DisciplineChart* chart() const { return m_chart; }
    DocumentList* documentList() const { return m_list; }
    const Discipline& figures() const { return m_d; }

    // The column of the table that shows a part; -1 for none.
    static int columnOf(Part p);

    // Reads the figures of the period in the boxes again (on "Показать", when shown, at midnight).
    void reload();
    // Lists the documents of a line (the total: every executor) and part.
    void listDocuments(int line, Part part);

    // Opens a card from the list; set by the window that owns this one.
    std::function<void(const DocumentRow&)> openCard;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void fill();
    void cellChosen(int row, int column);

    QDateEdit *m_from, *m_to;
    QPushButton *m_show, *m_print;
    QTableWidget* m_table;
    DisciplineChart* m_chart;
    QLabel* m_state;
    DocumentList* m_list;
    Discipline m_d;
};

} // namespace control
