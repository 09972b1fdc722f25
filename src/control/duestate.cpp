#include "duestate.h"

namespace control {

DueState dueState(const QString& kontrol, const QDate& due, const QDate& executed, const QDate& today)
{
    if (kontrol != kOnControl || !due.isValid() || executed.isValid() || !today.isValid())
        return {};
    const qint64 left = today.daysTo(due);
    if (left < 0)
        return {DueState::Overdue, int(-left)};
    if (left == 0)
        return {DueState::Today, 0};
    if (left <= kSoonDays)
        return {DueState::Soon, int(left)};
    return {};
}

QString dueText(const DueState& s)
{
    switch (s.kind) {
    case DueState::Overdue: return QStringLiteral("просрочено на %1 дн.").arg(s.days);
    case DueState::Today: return QStringLiteral("срок сегодня");
    case DueState::Soon: return QStringLiteral("осталось %1 дн.").arg(s.days);
    case DueState::None: break;
    }
    return {};
}

QDate weekEnd(const QDate& day) { return day.addDays(7 - day.dayOfWeek()); }

} // namespace control
