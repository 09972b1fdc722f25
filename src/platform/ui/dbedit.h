#pragma once
#include "fielddatalink.h"
#include "maskedit.h"

namespace ui {

// An edit box bound to one field of a data source's current record. Typing puts the record
// into editing (when the data source allows it); the text is written into the field when the
// record is posted and when the box is left. The field's edit mask, if any, drives the input;
// a string field's size limits the length; number fields take only number characters.
class DBEdit : public MaskEdit, public DataAware {
    Q_OBJECT
    Q_PROPERTY(QString dataSourceName READ dataSourceName WRITE setDataSourceName)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
public:
    explicit DBEdit(QWidget* parent = nullptr);

    db::DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataSource(db::DataSource* source) { m_link.setDataSource(source); }
    const QString& dataSourceName() const { return m_dataSourceName; }
    void setDataSourceName(const QString& name) { m_dataSourceName = name; }
    QString dataField() const { return m_link.fieldName(); }
    void setDataField(const QString& name) { m_link.setFieldName(name); }
    db::Field* field() const { return m_link.field(); }
    FieldDataLink& dataLink() { return m_link; }

    void resolve(QObject* dataModule) override;
    // Writes the text into the field now if it was changed; throws db::DbError when refused.
    void updateRecord() { m_link.updateRecord(); }

    // The text as shown, brought up to date with the record first (these hide QLineEdit's own,
    // which may lag behind the record until the box is painted or used).
    QString text() const;
    QString displayText() const;

signals:
    // The left mouse button was pressed and released inside the box (never for keyboard entry).
    void clicked();

protected:
    bool event(QEvent* event) override;
    bool beginEdit() override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showField();
    void applyField();
    void applyStale() const;
    void writeField();
    void userEdited();
    bool acceptsChar(QChar c) const;

    FieldDataLink m_link;
    QString m_dataSourceName;
    bool m_pressed = false;
    bool m_stale = false;  // the record moved since the text was last laid out
};

// True when a focus change of this reason means the user left the control (not a window
// switch or a popup).

} // namespace ui
