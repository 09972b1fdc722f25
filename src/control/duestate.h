#pragma once
// What a card's due date means today: the one rule the grids, the card, the launcher and the
// figures of the execution control share.
#include <QDate>
#include <QString>

namespace control {

// The words of the rule, as the windows and reports show them.
inline const QString kOnControl = QStringLiteral("Контроль");
inline const QString kNoExecutor = QStringLiteral("без исполнителя");
// Within this many days of its due date a card says how many are left.
constexpr int kSoonDays = 3;

struct DueState {
    enum Kind { None, Overdue, Today, Soon } kind = None;
    int days = 0;  // Overdue: days late; Soon: days left
    bool operator==(const DueState&) const = default;
};

// A card is overdue when it is on control ("Контроль" exactly), not executed (no execution
// date) and its due date is before today; a card without a due date never is.
DueState dueState(const QString& kontrol, const QDate& due, const QDate& executed, const QDate& today);
inline bool isOverdue(const QString& kontrol, const QDate& due, const QDate& executed, const QDate& today)
{
    return dueState(kontrol, due, executed, today).kind == DueState::Overdue;
}
// "просрочено на N дн.", "срок сегодня", "осталось N дн."; empty for None.
QString dueText(const DueState& s);

// The last day of the week (Sunday) that holds the day.
QDate weekEnd(const QDate& day);

} // namespace control
