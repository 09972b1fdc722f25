#pragma once
#include "celleditor.h"
#include "fielddatalink.h"

#include <QPlainTextEdit>

namespace ui {

// A multi-line text box bound to a (memo) field. Typing puts the record into editing; the text
// is written into the field when the record is posted and when the box is left.
class DBMemo : public QPlainTextEdit, public FieldControl, public CellEditor {
    Q_OBJECT
    Q_PROPERTY(QString dataSourceName READ dataSourceName WRITE setDataSourceName)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(bool flat READ isFlat WRITE setFlat)
public:
    explicit DBMemo(QWidget* parent = nullptr);

    // No frame around the text.
    bool isFlat() const { return frameShape() == QFrame::NoFrame; }
    void setFlat(bool flat) { setFrameShape(flat ? QFrame::NoFrame : QFrame::StyledPanel); }

    // The field's text as the box shows it. Laying text out is costly, so a record move only
    // marks the box; the text is loaded when the box is painted, focused or asked for it.
    QString text();

    // the cell editor
    QWidget* editorWidget() override { return this; }
    void adaptTo(const db::Field*, bool = true) override {}
    void showValue(const QString& value) override;
    QString valueText() override { return text(); }
    bool isModified() const override { return m_link.isModified(); }
    void setModified(bool modified) override { m_link.setModified(modified); }
    void selectValue() override { selectAll(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool beginEdit();
    void loadField();
    void userEdited();

    bool m_loading = false;
};

} // namespace ui
