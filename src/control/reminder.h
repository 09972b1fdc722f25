#pragma once
// The reminder at the first start of a working day: when cards fall due today or are overdue,
// a desktop notification (the freedesktop notification service on the session bus), or, where
// there is none, the given fallback (the launcher's tool tip). Never a modal box.
#include <QDate>
#include <QString>
#include <functional>

class QObject;

namespace control {

// "Сегодня срок у K документов, просрочено M"
QString reminderText(qint64 dueToday, qint64 overdue);

// Whether the alias file lets the reminder be given: `remind=false` in the alias's group turns it off.
bool reminderEnabled(const QString& alias);

// The day the clerk was last told, kept in $XDG_STATE_HOME/registron/reminder.ini per alias.
QDate lastReminded(const QString& alias);

using Fallback = std::function<void(const QString& text)>;
// Tells the clerk once on `today` (nothing when already told that day, when nothing falls due
// and nothing is overdue, or when switched off); returns whether it was told now. The
// notification is sent without waiting; when the service is missing or refuses it, `fallback`
// gets the text instead, unless `context` (what the fallback shows the text in) is gone by
// the time the answer comes.
bool remindAtStart(const QString& alias, const QDate& today, qint64 dueToday, qint64 overdue, QObject* context, Fallback fallback);

} // namespace control
