#pragma once
// The documents behind one figure of the execution control, in a list of their own; Enter or a
// double click opens the card.
#include "figures.h"

#include <QDialog>
#include <functional>

class QTableWidget;
class QLabel;

namespace control {

class DocumentList : public QDialog {
    Q_OBJECT
public:
    explicit DocumentList(QWidget* parent = nullptr);
    void setDocuments(const QString& title, const QVector<DocumentRow>& rows);
    const QVector<DocumentRow>& documents() const { return m_rows; }
    QTableWidget* table() const { return m_table; }

    // Opens the card of a document (archived: in the archive); set by the window that shows it.
    std::function<void(const DocumentRow&)> openCard;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void open(int row);
    QTableWidget* m_table;
    QLabel* m_title;
    QVector<DocumentRow> m_rows;
};

} // namespace control
