#pragma once
#include "db/sql.h"

#include <QStringList>
#include <QVector>

// The counts the database keeps for the launcher as cards change, so that they cost nothing on
// a big register: the distinct registration numbers on control, and the distinct execution
// dates of outgoing documents, each with how many cards have it.
namespace keptcounts {

inline const db::KeptCount onControl{QStringLiteral("Doc_in"), QStringLiteral("Regnom"), QStringLiteral("Doc_in_OnControl"),
                                     QStringLiteral("Kontrol"), QStringLiteral("Контроль"), {}};
inline const db::KeptCount executionDates{QStringLiteral("Doc_out"), QStringLiteral("Date_isp"), QStringLiteral("Doc_out_Dates"), {}, {}, {}};

// The cards on control not yet executed, by due date: what is overdue, due today or this week
// is a sum over a few hundred dates, whatever the size of the register.
inline const db::KeptCount dueDates{QStringLiteral("Doc_in"), QStringLiteral("Date_isp"), QStringLiteral("Doc_in_Due"),
                                    QStringLiteral("Kontrol"), QStringLiteral("Контроль"), QStringLiteral("Data_isp")};

// The launcher's figures of the cards on control from the kept due dates: overdue (due before
// :Today), due today, and due from today to :WeekEnd. Only the dates from today on are compared,
// a few rows: the overdue ones are all the rest, a plain sum. Comparing every past date instead
// cost milliseconds at each start on a register of twenty years.
inline QStringList dueFiguresSql()
{
    return {QStringLiteral("SELECT (SELECT coalesce(sum(n), 0) FROM Doc_in_Due) - coalesce(sum(n), 0) AS Overdue,"),
            QStringLiteral("       coalesce(sum(CASE WHEN Date_isp = :Today THEN n ELSE 0 END), 0) AS Due_today,"),
            QStringLiteral("       coalesce(sum(CASE WHEN Date_isp <= :WeekEnd THEN n ELSE 0 END), 0) AS Due_week"),
            QStringLiteral("FROM Doc_in_Due"), QStringLiteral("WHERE Date_isp >= :Today")};
}

// The counts without which the program does not start.
inline QVector<db::KeptCount> all() { return {onControl, executionDates}; }

// The counts that a database made by an earlier version may lack; `registron-db upgrade` adds them.
inline QVector<db::KeptCount> addable() { return {dueDates}; }

} // namespace keptcounts
