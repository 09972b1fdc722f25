#include "datepicker.h"

#include <QLineEdit>
#include <QMouseEvent>

namespace ui {

DatePicker::DatePicker(QWidget* parent) : DatePicker(QDate::currentDate(), parent) {}

DatePicker::DatePicker(const QDate& date, QWidget* parent) : QDateEdit(date, parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    lineEdit()->installEventFilter(this);
}

bool DatePicker::eventFilter(QObject* watched, QEvent* event)
{
    // The press has put the cursor into a part; a plain click (no text dragged over) selects
    // that whole part, since a digit typed at a bare cursor makes no date and is refused.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !lineEdit()->hasSelectedText()) {
        const Section part = currentSection();
        if (part != NoSection)
            setSelectedSection(part);
    }
    return QDateEdit::eventFilter(watched, event);
}

} // namespace ui

namespace ui {

bool DatePicker::focusNextPrevChild(bool next)
{
    // past the date box's own parts, straight on to the next control
    return QWidget::focusNextPrevChild(next);
}

} // namespace ui
