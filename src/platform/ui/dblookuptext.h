#pragma once
#include "lookupcontrol.h"

#include <QLabel>

namespace ui {

// Shows, for the code in a record's field, a value of the list table's row with that key,
// looked up for this label alone: the list table's current row does not move. Empty when the
// code is empty or no row has it.
class DBLookupText : public QLabel, public LookupControl {
    Q_OBJECT
    Q_PROPERTY(QString dataSourceName READ dataSourceName WRITE setDataSourceName)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(QString listSourceName READ listSourceName WRITE setListSourceName)
    Q_PROPERTY(QString keyField READ keyField WRITE setKeyField)
    Q_PROPERTY(QString listField READ listField WRITE setListField)
public:
    explicit DBLookupText(QWidget* parent = nullptr);
    ~DBLookupText() override;

    const QString& listField() const { return m_listField; }
    void setListField(const QString& f);

    void refresh();

private:
    QString m_listField;
};

} // namespace ui
