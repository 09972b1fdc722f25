#pragma once
#include <QList>
#include <QObject>

namespace db {

class DataSet;
class DataSource;
class Field;

// Something that hangs on a data source: a control, a lookup, a linked query. Its handlers
// are called directly, so updateData() may throw to refuse a post.
class DataLink {
public:
    DataLink() = default;
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;
    virtual ~DataLink();

    DataSource* dataSource() const { return m_source; }
    void setDataSource(DataSource* s);
    DataSet* dataSet() const;
    bool active() const;

    virtual void activeChanged(bool) {}
    virtual void stateChanged() {}
    virtual void dataSetChanged() {}
    virtual void scrolled(int) {}
    virtual void recordChanged(Field*) {}
    virtual void updateData() {}

private:
    friend class DataSource;
    DataSource* m_source = nullptr;
};

// Relays a data set's notifications to the links that hang on it, and as Qt signals.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr) : QObject(parent) {}
    ~DataSource() override;

    DataSet* dataSet() const { return m_dataSet; }
    void setDataSet(DataSet* ds);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool e) { m_enabled = e; }
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool a) { m_autoEdit = a; }
    const QList<DataLink*>& links() const { return m_links; }

signals:
    void activeChanged(bool active);
    void stateChanged();
    void dataSetChanged();           // opened, refreshed, posted, cancelled, inserted, deleted
    void dataSetScrolled(int distance);
    void recordChanged(db::Field* field);  // nullptr: the record as a whole

private:
    friend class DataSet;
    friend class DataLink;
    DataSet* m_dataSet = nullptr;
    QList<DataLink*> m_links;
    bool m_enabled = true;
    bool m_autoEdit = true;
};

} // namespace db
