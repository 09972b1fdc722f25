#pragma once
// Electronic copies of the documents, kept with their cards in the database itself, so that
// copies of the database, backups and every clerk on a shared one need nothing else.
//
// A file's bytes are stored once, however often it is attached: a content row found by the
// SHA-256 of the bytes, and the bytes in parts of at most kPartSize, each written and read a
// piece at a time through the engine's blob I/O (no file is ever whole in memory). An
// attachment names a card by the table that holds it now ("Doc_in", "Doc_inA", a store of
// cleared archives) and its Id: the archive transfer and the clearing move the attachment row
// with the card, in their own transaction, and never copy the bytes.
//
// Removing a file marks its attachment removed; it can be put back for the kept period of the
// cleared archives and is dropped afterwards, with the content once nothing else refers to it.
#include "db/sql.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class QIODevice;

namespace files {

inline const QString kContent = QStringLiteral("Files_content");
inline const QString kParts = QStringLiteral("Files_part");
inline const QString kAttachments = QStringLiteral("Attachment");
inline constexpr qint64 kPartSize = 1 << 20;
inline constexpr int kDefaultLimitMb = 100;
// what one value of either engine holds, less room
inline constexpr int kMaxLimitMb = 1000;

struct Attachment {
    qint64 id = 0;
    QString place;  // the table holding the card now
    qint64 card = 0;
    QString name;   // as the clerk gave it: shown, never used as a path
    QString type;   // a MIME type
    qint64 size = 0;
    QString hash;   // SHA-256, hex
    qint64 content = 0;
    QDateTime addedAt;  // UTC
    QString addedBy;
    QDateTime removedAt;  // UTC; null while attached
    QString removedBy;
    bool operator==(const Attachment&) const = default;
};

// Whether the database has the tables of the files (one made by an earlier version has not).
bool available(db::Connection& c);
// What the clerk is told about such a database.
QString unavailableMessage();

// The largest file taken, in bytes: "max_file_mb" in the alias's section of the alias file
// (at most kMaxLimitMb), or kDefaultLimitMb.
qint64 limitBytes(const QString& alias);
// The login name of the user, as "added by" shows it.
QString currentUser();

// A file's name made harmless to show and to keep: its last path part only, without control
// or direction-changing characters, at most 255 characters with its extension kept. Never empty.
QString cleanName(const QString& name);

// The SHA-256 of a file's bytes as hex, read from the device's position to its end.
QString sha256Of(QIODevice& in);

struct AddOptions {
    qint64 limit = qint64(kDefaultLimitMb) << 20;
    QString user;  // empty: currentUser()
    QDateTime now;  // null: now
    // called as the bytes go in; false cancels (nothing is added)
    std::function<bool(qint64 done, qint64 total)> progress;
};

// Attaches the bytes of `source` (from its position to its end; a file, or a buffer of a pasted
// picture) under `name` to the card `card` of the table `place`, in one transaction of its own:
// the card must still be there (another clerk may have moved it meanwhile). Stores the bytes
// unless the same content is there already. Throws db::DbError with a message for the clerk,
// the database left as it was: a file over the limit, a card gone, a cancel.
Attachment add(db::Connection& c, const QString& place, qint64 card, QIODevice& source, const QString& name, const AddOptions& o = {});
// The same for a file on disk, named as it is.
Attachment addFile(db::Connection& c, const QString& place, qint64 card, const QString& path, const AddOptions& o = {});

// The files of a card in the order they were added; removed ones instead when asked.
QVector<Attachment> list(db::Connection& c, const QString& place, qint64 card, bool removed = false);
// One attachment by its number, removed or not; throws db::DbError when there is none.
Attachment byId(db::Connection& c, qint64 id);
// The cards of a table that have files, among those given (for a list of many cards).
qint64 countOf(db::Connection& c, const QString& place, qint64 card);

// Marks the attachment removed, when it is still as the clerk saw it (attached to the same
// card); throws db::DbError otherwise, changing nothing.
void remove(db::Connection& c, const Attachment& seen, const QString& user = {}, const QDateTime& now = {});
// Puts a removed attachment back on its card; throws db::DbError when it is not removed, its
// card is no longer where it was, or a purge dropped it meanwhile.
void undoRemove(db::Connection& c, qint64 id);

// The bytes of an attachment as a read-only device that can seek, read from the database a
// piece at a time; throws db::DbError when its content is missing.
std::unique_ptr<QIODevice> open(db::Connection& c, const Attachment& a);
// Writes the bytes into the file `path`: first into a temporary file beside it, renamed over
// it once whole, so that no part of a file is left behind; bytes that are not those of the
// attachment's SHA-256 are not written. Throws db::DbError.
void saveTo(db::Connection& c, const Attachment& a, const QString& path, const std::function<bool(qint64, qint64)>& progress = {});

// --- the card's moves; each runs inside the caller's transaction and does nothing on a
// database without the tables
// A card that went from one table to another (the archive transfer).
void moveWithCard(db::Connection& c, const QString& from, const QString& to, qint64 card);
// The cards of a clearing's batch that left `archive` for `store`.
void keepCleared(db::Connection& c, const QString& archive, const QString& store, qint64 batch);
// The cards of the batch that go back into `archive` now (those still in the batch in store).
void restoreCleared(db::Connection& c, const QString& archive, const QString& store, qint64 batch);

// Drops what is no longer kept: attachments removed before cutoff, those of cleared batches
// that are gone, those whose card is gone from its table for good, and the contents nothing
// refers to any more. Returns how many attachments were dropped. Waits for the attaches of other
// connections under way (one may be taking a content about to go), and they for it.
int purge(db::Connection& c, const QDateTime& cutoff);

// Reads every content back: one line per content whose bytes are not those of its SHA-256 or
// size, or whose parts are missing, and per attachment whose content is missing.
QStringList check(db::Connection& c);

} // namespace files
