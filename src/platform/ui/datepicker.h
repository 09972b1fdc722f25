#pragma once
#include <QDateEdit>

namespace ui {

// A date box with a drop-down calendar, shown as dd.MM.yyyy.
class DatePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DatePicker(QWidget* parent = nullptr);
    explicit DatePicker(const QDate& date, QWidget* parent = nullptr);
};

} // namespace ui
