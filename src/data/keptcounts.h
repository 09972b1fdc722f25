#pragma once
#include "db/sql.h"

#include <QVector>

// The counts the database keeps for the launcher as cards change, so that they cost nothing on
// a big register: the distinct registration numbers on control, and the distinct execution
// dates of outgoing documents, each with how many cards have it.
namespace keptcounts {

inline const db::KeptCount onControl{QStringLiteral("Doc_in"), QStringLiteral("Regnom"), QStringLiteral("Doc_in_OnControl"),
                                     QStringLiteral("Kontrol"), QStringLiteral("Контроль")};
inline const db::KeptCount executionDates{QStringLiteral("Doc_out"), QStringLiteral("Date_isp"), QStringLiteral("Doc_out_Dates"), {}, {}};

inline QVector<db::KeptCount> all() { return {onControl, executionDates}; }

} // namespace keptcounts
