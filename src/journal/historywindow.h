#pragma once
// "История": the events of one card (or reference book row), newest first, in a window of its
// own beside the register; for a change, the fields with what they held before and after.
#include "journalreader.h"

#include <QWidget>
#include <functional>

class QMenu;
class QTableWidget;
class QTextBrowser;
namespace db {
class Table;
}

namespace history {

// The HTML of one entry's fields: before and after side by side, long texts with their
// differences marked.
QString detailsHtml(const Entry& e);
// One line of a window: when (local time), who, what.
QStringList lineOf(const Entry& e);

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    // The history of the row `rowKey` of `table` (a card: in its register and its archive).
    HistoryWindow(db::Connection& c, const QString& table, qint64 rowKey, const QString& label, QWidget* parent = nullptr);

    QTableWidget* events() const { return m_events; }
    QTextBrowser* details() const { return m_details; }
    const QVector<Entry>& shown() const { return m_lines; }
    void refresh();

private:
    void showDetails(int row);

    db::Connection& m_c;
    QStringList m_tables;
    qint64 m_rowKey;
    QTableWidget* m_events;
    QTextBrowser* m_details;
    QVector<Entry> m_lines;  // one per line: the entries of one event shown as one
};

// The command "История" (Ctrl+H) in the window's menu and in the card view's context menu:
// opens the history of the current record of what `current` gives (the register or archive
// of the visible view).
void addHistoryCommand(QWidget* window, QMenu* menu, QWidget* cardView, std::function<db::Table*()> current);
// The command "Журнал изменений" in the window's menu: every entry of the journal of the
// database the table belongs to.
void addJournalCommand(QWidget* window, QMenu* menu, db::Table* anyTable);

} // namespace history
