#pragma once
#include "fielddatalink.h"

#include <QPlainTextEdit>

namespace ui {

// A multi-line text box bound to a (memo) field. Typing puts the record into editing; the text
// is written into the field when the record is posted and when the box is left.
class DBMemo : public QPlainTextEdit, public DataAware {
    Q_OBJECT
    Q_PROPERTY(QString dataSourceName READ dataSourceName WRITE setDataSourceName)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(bool flat READ isFlat WRITE setFlat)
public:
    explicit DBMemo(QWidget* parent = nullptr);

    db::DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataSource(db::DataSource* source) { m_link.setDataSource(source); }
    const QString& dataSourceName() const { return m_dataSourceName; }
    void setDataSourceName(const QString& name) { m_dataSourceName = name; }
    QString dataField() const { return m_link.fieldName(); }
    void setDataField(const QString& name) { m_link.setFieldName(name); }
    db::Field* field() const { return m_link.field(); }
    FieldDataLink& dataLink() { return m_link; }

    // No frame around the text.
    bool isFlat() const { return frameShape() == QFrame::NoFrame; }
    void setFlat(bool flat) { setFrameShape(flat ? QFrame::NoFrame : QFrame::StyledPanel); }

    void resolve(QObject* dataModule) override;
    void updateRecord() { m_link.updateRecord(); }

    // The field's text as the box shows it. Laying text out is costly, so a record move only
    // marks the box; the text is loaded when the box is painted, focused or asked for it.
    QString text();
    bool isStale() const { return m_stale; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool beginEdit();
    void showField();
    void loadField();
    void userEdited();

    FieldDataLink m_link;
    QString m_dataSourceName;
    bool m_loading = false;
    bool m_stale = false;
};

} // namespace ui
