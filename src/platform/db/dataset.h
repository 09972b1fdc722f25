#pragma once
#include "field.h"
#include "sql.h"

#include <QList>
#include <QObject>
#include <QVector>
#include <memory>
#include <vector>

namespace db {

class DataSource;
class Database;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// Marks a notification cascade: everything that runs inside one (lookups, linked queries)
// may share one reading of what other program copies committed. A move opens one before it
// reads its row, so that its read is that reading.
class NotificationScope {
public:
    NotificationScope();
    ~NotificationScope();
    NotificationScope(const NotificationScope&) = delete;
    NotificationScope& operator=(const NotificationScope&) = delete;
    static quint64 serial();  // 0 outside any cascade
    static quint64 startEpoch();  // the read epoch when the outermost scope began
};

// A data set: fields, one current record, and the browse / edit / insert states.
class DataSet : public QObject {
    Q_OBJECT
public:
    explicit DataSet(QObject* parent = nullptr);
    ~DataSet() override;

    DataSetState state() const { return m_state; }
    bool active() const { return m_state != DataSetState::Inactive; }
    bool editing() const { return m_state == DataSetState::Edit || m_state == DataSetState::Insert; }
    void open();
    void close();
    void setActive(bool a) { a ? open() : close(); }

    const QList<Field*>& fields() const { return m_fieldList; }
    int fieldCount() const { return int(m_fieldList.size()); }
    Field* field(int i) const { return m_fieldList.value(i); }
    Field* findField(const QString& name) const;
    Field* fieldByName(const QString& name) const;  // throws "Field '%s' not found"

    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    bool isEmpty() const { return m_row.isEmpty(); }
    bool modified() const { return m_modified; }
    virtual bool canModify() const { return false; }

    virtual void first() = 0;
    virtual void last() = 0;
    virtual void next() = 0;
    virtual void prior() = 0;
    int moveBy(int distance);

    virtual void insert();
    virtual void append() { insert(); }
    virtual void edit();
    virtual void post();
    virtual void cancel();
    virtual void deleteRecord();
    virtual void refresh() {}

    // The pending record check: a record in editing is saved if anything in it was changed,
    // otherwise dropped (an untouched new record is discarded).
    void checkBrowseMode();
    void updateRecord();  // asks the controls to write their texts into the fields

    // Stored values of the current record (the edit buffer while editing).
    const Row& activeRow() const { return m_display ? *m_display : (editing() ? m_buffer : m_row); }
    QVariant rawValue(int column) const { return activeRow().value(column); }
    const Row& currentRow() const { return m_row; }

    // Lets fields read another row for a moment without moving the cursor (drawing grid rows).
    class DisplayRow {
    public:
        DisplayRow(DataSet* ds, const Row* row) : m_ds(ds), m_saved(ds->m_display) { ds->m_display = row; }
        ~DisplayRow() { m_ds->m_display = m_saved; }
    private:
        DataSet* m_ds;
        const Row* m_saved;
    };

    // Called by Field::setValue.
    void setFieldRaw(Field* f, const QVariant& raw);

    const QList<DataSource*>& dataSources() const { return m_sources; }
    int controlsDisabled() const { return m_disableCount; }
    void disableControls() { ++m_disableCount; }
    void enableControls();

protected:
    friend class DataSource;
    void addSource(DataSource* s) { m_sources.append(s); }
    void removeSource(DataSource* s) { m_sources.removeAll(s); }

    enum class Event { ActiveChanged, StateChanged, DataSetChanged, Scrolled, RecordChanged, UpdateData };
    void notify(Event e, Field* f = nullptr, int distance = 0);
    void setState(DataSetState s);

    virtual void doOpen() = 0;   // build fields, position on the first record
    virtual void doClose() {}
    virtual void doPost() = 0;   // write m_buffer; on success set m_row to the stored record
    virtual void doDelete() { }
    virtual Row emptyRecord() const;
    virtual void beforeEdit() {}  // e.g. re-read the record before editing

    void clearFields();
    Field* addField(const FieldDef& def, int column, const QString& componentName);

    Row m_row;          // current record as read
    Row m_buffer;       // edit buffer
    Row m_beforeInsert; // record that was current when an insert began
    bool m_bof = true;
    bool m_eof = true;
    bool m_modified = false;

private:
    DataSetState m_state = DataSetState::Inactive;
    QList<Field*> m_fieldList;
    std::vector<std::unique_ptr<Field>> m_fieldStore;
    QList<DataSource*> m_sources;
    const Row* m_display = nullptr;
    int m_disableCount = 0;
    bool m_pendingChange = false;
};

} // namespace db
