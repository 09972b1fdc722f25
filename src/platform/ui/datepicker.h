#pragma once
#include <QDateEdit>

namespace ui {

// A date box with a drop-down calendar, shown as dd.MM.yyyy. A click on a part of the date
// (day, month, year) selects that part, so digits typed next replace it and run on into the
// following parts, as they do after a double click. The box is one stop of the Tab order: Tab
// leaves it (the arrow keys and typing move between its parts).
class DatePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DatePicker(QWidget* parent = nullptr);
    explicit DatePicker(const QDate& date, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
};

} // namespace ui
