#pragma once
#include "fielddatalink.h"

#include <QLabel>

namespace ui {

// Shows, for the code in a record's field, a value of the list table's row with that key,
// looked up for this label alone: the list table's current row does not move. Empty when the
// code is empty or no row has it.
class DBLookupText : public QLabel, public DataAware {
    Q_OBJECT
    Q_PROPERTY(QString dataSourceName READ dataSourceName WRITE setDataSourceName)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(QString listSourceName READ listSourceName WRITE setListSourceName)
    Q_PROPERTY(QString keyField READ keyField WRITE setKeyField)
    Q_PROPERTY(QString listField READ listField WRITE setListField)
public:
    explicit DBLookupText(QWidget* parent = nullptr);
    ~DBLookupText() override;

    const QString& dataSourceName() const { return m_dataSourceName; }
    void setDataSourceName(const QString& n) { m_dataSourceName = n; }
    const QString& listSourceName() const { return m_listSourceName; }
    void setListSourceName(const QString& n) { m_listSourceName = n; }
    QString dataField() const { return m_record.fieldName(); }
    void setDataField(const QString& f) { m_record.setFieldName(f); }
    const QString& keyField() const { return m_keyField; }
    void setKeyField(const QString& f) { m_keyField = f; refresh(); }
    const QString& listField() const { return m_listField; }
    void setListField(const QString& f) { m_listField = f; refresh(); }

    void setDataSource(db::DataSource* s) { m_record.setDataSource(s); }
    void setListSource(db::DataSource* s);
    void resolve(QObject* dataModule) override;
    void refresh();

private:
    class ListLink;
    FieldDataLink m_record;
    std::unique_ptr<ListLink> m_list;
    QString m_dataSourceName, m_listSourceName, m_keyField = QStringLiteral("Id"), m_listField;
};

} // namespace ui
