#pragma once
// The store of cleared archives. Clearing an archive moves its cards here, in the clearing's
// own transaction, as one batch (when, which archive, how many cards); a batch can be put back
// into its archive, and batches are dropped once they are older than the kept period. Nothing
// that reads the archives sees the store.
#include "db/sql.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace cleared {

inline const QString kBatches = QStringLiteral("Cleared");
inline constexpr int kDefaultKeepDays = 90;

struct Batch {
    qint64 number = 0;
    QDateTime at;     // UTC
    QString archive;  // "Doc_inA" or "Doc_outA"
    qint64 cards = 0;
};

// The archives whose clearing is kept, as the schema names them.
QStringList archives();
// The kept table of an archive ("Doc_inA" -> "Doc_inA_Cleared"); throws for any other table.
QString storeOf(const QString& archive);

// Moves every card of the archive into a new batch and removes from the archive exactly the
// cards the batch holds (a card another copy moved in meanwhile stays); must run inside the
// caller's write transaction. Returns the number of the batch, or 0 when the archive held
// nothing (no batch is made). Throws db::DbError.
qint64 keep(db::Connection& c, const QString& archive, const QDateTime& now = QDateTime::currentDateTimeUtc());

QVector<Batch> list(db::Connection& c);
// The number the next batch kept will have.
// Keeps other copies from changing the archive and from numbering a batch until the clearing's
// transaction ends; keep() takes it, and so may a caller that reads the next number first.
void lockForClearing(db::Connection& c, const QString& archive);
qint64 nextBatch(db::Connection& c);

struct Restored {
    QString archive;
    qint64 restored = 0;
    QStringList refused;  // one line per card left in the store, with the reason
};
// Puts the cards of a batch back into their archive in one transaction. A card whose key an
// archive card holds meanwhile is refused and stays in the batch; the rest leave the store.
// Throws db::DbError for an unknown batch.
Restored restore(db::Connection& c, qint64 batch);

// Drops the batches cleared before cutoff; returns how many.
int dropOlderThan(db::Connection& c, const QDateTime& cutoff);

// How many days a batch is kept: the alias file's "keep_cleared_days" of the alias, or the
// default.
int keepDays(const QString& alias);

} // namespace cleared
