#pragma once
// The events of the journal of changes that the program and its tools write beside the row
// changes they stand for (db/journal.h), and the one place that writes them.
#include "db/journal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace journalevents {

inline const QString kTransfer = QStringLiteral("transfer");        // a card moved to its archive
inline const QString kClear = QStringLiteral("clear");              // an archive cleared into a kept batch
inline const QString kRestoreBatch = QStringLiteral("restore-batch"); // a kept batch put back
inline const QString kImport = QStringLiteral("import");            // old registers brought over
inline const QString kCopy = QStringLiteral("copy");                // the database copied from another
inline const QString kRestore = QStringLiteral("restore");          // the database put back from a copy
inline const QString kPrune = QStringLiteral("prune");              // old entries of the journal removed

// Writes the event in the caller's transaction where the database has a journal (one made by an
// earlier version and not upgraded has none); 0 when there is none.
inline qint64 add(db::Connection& c, const QString& kind, const QString& table, const QVariant& rowKey, const QString& label,
                  const QJsonObject& details = {})
{
    if (!db::journal::present(c))
        return 0;
    const QString text = details.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact));
    return db::journal::addEvent(c, kind, table, rowKey, label, text);
}

} // namespace journalevents
