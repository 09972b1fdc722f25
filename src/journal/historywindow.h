#pragma once
// "История": the events of one card (or reference book row), newest first, in a window of its
// own beside the register; for a change, the fields with what they held before and after.
#include "journalreader.h"

#include <QAbstractTableModel>
#include <QTimeZone>
#include <QWidget>
#include <functional>

class QMenu;
class QTextDocument;
namespace db {
class Table;
}
namespace ui {
class LineList;
class TextView;
}

namespace history {

// One entry's fields, written into the document (emptied first): before and after side by
// side, long texts with their differences marked. Written with a cursor: the same parsed as
// HTML would cost a window more than the rest of its first screen.
void writeDetails(QTextDocument* doc, const Entry& e, const QTimeZone& zone = QTimeZone::systemTimeZone());
// One line of a window: when (local time), who, what.
QStringList lineOf(const Entry& e, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The lines of a row's history, newest first: which entries there are is read at once, what
// each is and changed only when its line is first shown, a stretch of lines at a time.
class HistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // a little more than the lines of a window's first screen at its size
    static constexpr int kStretch = 20;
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
    // the stretch of lines of the row, its entries read (when they are not, now)
    struct Stretch {
        QVector<Entry> entries;
        QVector<QStringList> texts;
    };
    Stretch& stretchOf(int row) const;
    QVector<qint64> m_lines;  // the entry of each line: the entries of one event are shown as one
    mutable QVector<Stretch> m_stretches;
};

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    // The history of the row `rowKey` of `table` (a card: in its register and its archive).
    HistoryWindow(db::Connection& c, const QString& table, qint64 rowKey, const QString& label, QWidget* parent = nullptr);

    ui::LineList* events() const { return m_events; }
    HistoryModel* model() const { return m_model; }
    ui::TextView* details() const { return m_details; }
    void refresh();

private:
    void showDetails(int row);
    void showNewest();

    HistoryModel* m_model;
    ui::LineList* m_events;
    ui::TextView* m_details;
};

// The command "История" (Ctrl+H) in the window's menu and in the card view's context menu:
// opens the history of the current record of what `current` gives (the register or archive
// of the visible view).
void addHistoryCommand(QWidget* window, QMenu* menu, QWidget* cardView, std::function<db::Table*()> current);
// The command "Журнал изменений" in the window's menu: every entry of the journal of the
// database the table belongs to.
void addJournalCommand(QWidget* window, QMenu* menu, db::Table* anyTable);

} // namespace history
