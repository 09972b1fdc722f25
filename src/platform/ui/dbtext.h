#pragma once
#include "fielddatalink.h"

#include <QLabel>

namespace ui {

// A read-only display of one field of the current record, as plain text.
class DBText : public QLabel, public DataAware {
    Q_OBJECT
    Q_PROPERTY(QString dataSourceName READ dataSourceName WRITE setDataSourceName)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize)
public:
    explicit DBText(QWidget* parent = nullptr);

    db::DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataSource(db::DataSource* source) { m_link.setDataSource(source); }
    const QString& dataSourceName() const { return m_dataSourceName; }
    void setDataSourceName(const QString& name) { m_dataSourceName = name; }
    QString dataField() const { return m_link.fieldName(); }
    void setDataField(const QString& name) { m_link.setFieldName(name); }
    db::Field* field() const { return m_link.field(); }

    // The label takes the size of its text on every change.
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool on);

    void resolve(QObject* dataModule) override;

    // The text as shown, brought up to date with the record first (hides QLabel's own, which
    // lags behind while the label is hidden).
    QString text() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showField();
    void applyField();

    FieldDataLink m_link;
    QString m_dataSourceName;
    bool m_autoSize = false;
    bool m_stale = false;  // the record moved while the label was hidden
};

} // namespace ui
