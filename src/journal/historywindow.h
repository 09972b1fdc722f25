#pragma once
// "История": the events of one card (or reference book row), newest first, in a window of its
// own beside the register; for a change, the fields with what they held before and after.
#include "journalreader.h"

#include <QAbstractTableModel>
#include <QTimeZone>
#include <QWidget>
#include <functional>

class QMenu;
class QTreeView;
class QTextBrowser;
namespace db {
class Table;
}

namespace history {

// The HTML of one entry's fields: before and after side by side, long texts with their
// differences marked.
QString detailsHtml(const Entry& e, const QTimeZone& zone = QTimeZone::systemTimeZone());
// One line of a window: when (local time), who, what.
QStringList lineOf(const Entry& e, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The lines of a row's history, newest first: what all of them are is read at once, what
// each changed only when its line is first shown, a stretch of lines at a time.
class HistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kStretch = 40;
    HistoryModel(db::Connection& c, const QStringList& tables, qint64 rowKey, QObject* parent = nullptr);
    void reload();
    // the line's entry, with what it changed
    const Entry& entry(int row) const;
    // the zone the lines tell their moments in
    const QTimeZone& zone() const { return m_zone; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    Reader m_reader;
    QStringList m_tables;
    qint64 m_rowKey;
    QTimeZone m_zone;
    mutable QVector<Entry> m_lines;  // one per line: the entries of one event shown as one
    mutable QVector<QStringList> m_texts;
    mutable QVector<bool> m_read;  // per stretch of lines: what they changed is read
};

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    // The history of the row `rowKey` of `table` (a card: in its register and its archive).
    HistoryWindow(db::Connection& c, const QString& table, qint64 rowKey, const QString& label, QWidget* parent = nullptr);

    QTreeView* events() const { return m_events; }
    HistoryModel* model() const { return m_model; }
    QTextBrowser* details() const { return m_details; }
    void refresh();

private:
    void showDetails(int row);
    void showNewest();

    HistoryModel* m_model;
    QTreeView* m_events;
    QTextBrowser* m_details;
};

// The command "История" (Ctrl+H) in the window's menu and in the card view's context menu:
// opens the history of the current record of what `current` gives (the register or archive
// of the visible view).
void addHistoryCommand(QWidget* window, QMenu* menu, QWidget* cardView, std::function<db::Table*()> current);
// The command "Журнал изменений" in the window's menu: every entry of the journal of the
// database the table belongs to.
void addJournalCommand(QWidget* window, QMenu* menu, db::Table* anyTable);

} // namespace history
