#pragma once
// "Журнал изменений": every entry of the journal, newest first, filtered by period, user,
// table and kind; the grid reads the journal a page at a time as it is scrolled, so that a
// journal of millions of entries opens at once.
#include "journalreader.h"

#include "report/export.h"

#include <QAbstractTableModel>
#include <QTimeZone>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableView;
class QTextBrowser;

namespace history {

class JournalModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kPage = 200;
    explicit JournalModel(db::Connection& c, QObject* parent = nullptr);
    void setFilter(const Filter& f);
    const Entry& entry(int row) const { return m_rows[row]; }
    const Filter& filter() const { return m_filter; }
    const QTimeZone& zone() const { return m_zone; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    db::Connection& m_c;
    Filter m_filter;
    QTimeZone m_zone;  // the system's, as the lines were read
    QVector<Entry> m_rows;
    bool m_atEnd = false;
};

// The entries the filter takes, newest first, as a list to export: when, who, table, record and
// what as the window shows them, and each field changed with its values (memo texts whole).
report::ExportTable journalExport(db::Connection& c, const Filter& f);

class JournalWindow : public QWidget {
    Q_OBJECT
public:
    explicit JournalWindow(db::Connection& c, QWidget* parent = nullptr);

    JournalModel* model() const { return m_model; }
    QTableView* grid() const { return m_grid; }
    QTextBrowser* details() const { return m_details; }
    QLineEdit* userBox() const { return m_user; }
    QComboBox* tableBox() const { return m_table; }
    QComboBox* kindBox() const { return m_kind; }
    QPushButton* showButton() const { return m_show; }
    QPushButton* historyButton() const { return m_history; }
    QPushButton* xlsxButton() const { return m_toXlsx; }
    QPushButton* csvButton() const { return m_toCsv; }
    // what the boxes ask for
    Filter filter() const;
    void apply();
    // What the grid shows into the file, with the progress of a long export (the buttons ask
    // for the file first); false when stopped. Throws db::DbError.
    bool exportTo(const QString& path, report::ExportFormat format);

protected:
    void changeEvent(QEvent* e) override;

private:
    void openHistory();
    void exportAsked(report::ExportFormat format);

    db::Connection& m_c;
    QCheckBox *m_fromOn, *m_toOn;
    QDateEdit *m_from, *m_to;
    QLineEdit *m_user, *m_label;
    QComboBox *m_table, *m_kind;
    QPushButton *m_show, *m_history, *m_toXlsx, *m_toCsv;
    QTableView* m_grid = nullptr;
    void fitMomentColumn();
    QTextBrowser* m_details;
    JournalModel* m_model;
};

} // namespace history
