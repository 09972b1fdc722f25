#pragma once
// The journal of changes. The database's own triggers write one entry per insert, change and
// delete of a row of a journalled table (TableDef::journalled), in the transaction of the
// change: no change is ever without its entry nor an entry without its change, whichever
// client made it. Events that stand for several row changes (a table moved in bulk, a batch of
// rows moved to another table) are entries of their own, and the row entries of their
// transaction point at them. Every entry is chained to the one before it by a hash, so that
// an entry removed or altered behind the engine's back is found.
//
// Who made a change: a file database knows nothing of its clients, so a connection of this
// engine signs the entries of its own transactions (the operating system's user and machine);
// an entry made by another client keeps "unknown program". A server tells its role, and what
// the client said of itself when it connected.
#include "sql.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace db::journal {

inline const QString kTable = QStringLiteral("Journal");
// the columns, in their order
enum Column { Seq, At, Tbl, RowKey, Label, Kind, Who, Event, Changes, Hash, ColumnCount };
QVector<ColumnDef> columns();
QStringList columnNames();

// what the triggers write
inline const QString kUnknown = QStringLiteral("unknown program");
inline const QString kInsert = QStringLiteral("insert");
inline const QString kUpdate = QStringLiteral("update");
inline const QString kDelete = QStringLiteral("delete");
// what a connection tells the server of itself begins with this, so that the triggers can
// tell it from what any other client says
inline constexpr char kSaidMark = '=';

// What this process says of itself: the operating system's user and machine, and the name
// of the tool when it is not the program itself ("user@host", "user@host (tool)").
void setClientName(const QString& tool);
QString clientIdentity();

// The chained hash of an entry (its columns as stored, in Column order; Hash is not read)
// after the hash of the entry before it (empty for the first): lower-case hex SHA-256 of the
// previous hash followed by each column as "<bytes>:<text>;", or "-;" when null.
QByteArray chainHash(const QByteArray& previous, const Row& entry);
// a stored value as the chain reads it: integers in decimal, text as its UTF-8
QByteArray chainText(const QVariant& value);

// Adds an event entry in the caller's transaction; the row changes that follow in that
// transaction belong to it. `details` is a JSON text (or empty). Returns the entry's number.
qint64 addEvent(Connection& c, const QString& kind, const QString& table, const QVariant& rowKey, const QString& label,
                const QString& details = {});

// Whether the database has a journal.
bool present(Connection& c);

// One line per problem: an entry whose hash does not follow from the one before it (altered,
// or one before it removed), an entry never chained, the newest entries removed, the
// journal's triggers missing. Empty when intact.
QStringList verify(Connection& c);

// For the rest of the caller's transaction the row triggers of these tables are dropped (a
// load of many rows that one event entry stands for); restore() makes them again, before the
// commit, so that no other client ever sees the tables without them.
class Quiet {
public:
    // asGiven: the journal's own entries arrive as they are too (copied from another database)
    Quiet(Connection& c, const QVector<TableDef>& tables, bool asGiven = false);
    ~Quiet();
    void restore();
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    Connection& m_c;
    QVector<TableDef> m_tables;
    bool m_asGiven = false;
    bool m_restored = false;
};

} // namespace db::journal
