#pragma once
#include "fielddatalink.h"

#include <QLabel>

namespace ui {

// A read-only display of one field of the current record, as plain text.
class DBText : public QLabel, public FieldControl {
    Q_OBJECT
    Q_PROPERTY(QString dataSourceName READ dataSourceName WRITE setDataSourceName)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize)
public:
    explicit DBText(QWidget* parent = nullptr);

    // The label takes the size of its text on every change.
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool on);

    // The text as shown, brought up to date with the record first (hides QLabel's own, which
    // lags behind while the label is hidden).
    QString text() const;

private:
    void showField();

    bool m_autoSize = false;
};

} // namespace ui
