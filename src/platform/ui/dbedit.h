#pragma once
#include "fielddatalink.h"
#include "maskedit.h"

namespace ui {

// An edit box bound to one field of a data source's current record. Typing puts the record
// into editing (when the data source allows it); the text is written into the field when the
// record is posted and when the box is left. The field's edit mask, if any, drives the input;
// a string field's size limits the length; number fields take only number characters.
class DBEdit : public MaskEdit, public FieldControl {
    Q_OBJECT
    Q_PROPERTY(QString dataSourceName READ dataSourceName WRITE setDataSourceName)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
public:
    explicit DBEdit(QWidget* parent = nullptr);

    // The text as shown, brought up to date with the record first (these hide QLineEdit's own,
    // which may lag behind the record until the box is painted or used).
    QString text() const;
    QString displayText() const;

    // the cell editor's modified state is the link's: the text differs from the field
    bool isModified() const override { return m_link.isModified(); }
    void setModified(bool modified) override { m_link.setModified(modified); }

signals:
    // The left mouse button was pressed and released inside the box (never for keyboard entry).
    void clicked();

protected:
    bool beginEdit() override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showField();
    void userEdited();

    bool m_pressed = false;
};

} // namespace ui
