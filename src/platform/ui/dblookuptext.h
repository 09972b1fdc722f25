#pragma once
#include "fielddatalink.h"

#include "db/lookuplink.h"

#include <QLabel>

namespace ui {

// Shows, for the code in a record's field, a value of the list table's row with that key,
// looked up for this label alone: the list table's current row does not move. Empty when the
// code is empty or no row has it.
class DBLookupText : public QLabel, public FieldControl {
    Q_OBJECT
    Q_PROPERTY(QString dataSourceName READ dataSourceName WRITE setDataSourceName)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(QString listSourceName READ listSourceName WRITE setListSourceName)
    Q_PROPERTY(QString keyField READ keyField WRITE setKeyField)
    Q_PROPERTY(QString listField READ listField WRITE setListField)
public:
    explicit DBLookupText(QWidget* parent = nullptr);
    ~DBLookupText() override;

    const QString& listSourceName() const { return m_listSourceName; }
    void setListSourceName(const QString& n) { m_listSourceName = n; }
    void setDataField(const QString& f);
    const QString& keyField() const { return m_lookup.listKey(); }
    void setKeyField(const QString& f) { m_lookup.setListKey(f); }
    const QString& listField() const { return m_listField; }
    void setListField(const QString& f);

    void setDataSource(db::DataSource* s);
    void setListSource(db::DataSource* s) { m_lookup.setListSource(s); }
    void resolve(QObject* dataModule) override;
    void refresh();

    db::LookupLink& lookupLink() { return m_lookup; }

private:
    db::LookupLink m_lookup;
    QString m_listSourceName, m_listField;
};

} // namespace ui
