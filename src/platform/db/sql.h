#pragma once
// What differs between SQL engines lives behind these interfaces: a connection and its
// prepared statements, and the statement builder that writes every SQL text the data engine
// runs. A second engine adds a connection and a builder; the cursor code stays as it is.
#include "field.h"

#include <QByteArrayView>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

namespace db {

using Row = QVector<QVariant>;  // raw stored values; tables append the row id

// Raw column values travel as: null QVariant, qlonglong, double, or QByteArray (UTF-8 text).
class Statement {
public:
    virtual ~Statement() = default;
    virtual void bind(int index, const QVariant& value) = 0;  // 0-based
    virtual int parameterCount() const = 0;
    virtual QString parameterName(int index) const = 0;        // without the leading ':'
    virtual bool step() = 0;                                   // true while a row is there
    virtual void reset() = 0;
    virtual int columnCount() const = 0;
    virtual QString columnName(int index) const = 0;
    virtual QString columnDeclaredType(int index) const = 0;  // empty for expressions
    virtual QVariant column(int index) const = 0;
    // A column's stored text (a number's as the engine spells it) without a copy: valid until
    // the next step or reset; a null view when the value is null.
    virtual QByteArrayView columnText(int index) const = 0;
};

// The read loops of the engine. Both step a statement whose parameters are bound, read
// the first `columns` columns (all of them when negative) and reset it, also when a step fails.
// Appends every row (at most `max` when max >= 0) to out; returns how many were read.
int readRows(Statement& st, QVector<Row>& out, int columns = -1, int max = -1);
// The first row into out (left as it was when there is none); whether there was one.
bool readRow(Statement& st, Row& out, int columns = -1);
// The first column of the first row; null when there is no row.
QVariant readValue(Statement& st);

struct ColumnInfo {
    QString name;
    QString declaredType;
    bool primaryKey = false;
};

// What a cursor reads of a table before its first row: its columns, and whether the database
// numbers its key.
struct TableInfo {
    QVector<ColumnInfo> columns;
    bool autoIncrement = false;
};

struct IndexInfo {
    QString name;
    QStringList columns;
    bool unique = false;
};

// Read transactions of every connection are numbered in the order they begin, so that a
// caller can tell whether what a connection saw is newer than some moment.
quint64 readEpoch();      // the number of the last read transaction begun
quint64 nextReadEpoch();  // numbers one more

struct ChangeStamp {
    qint64 own = 0;     // changes made through this connection
    qint64 others = 0;  // moves with commits of other connections
    qint64 rollbacks = 0;  // a rollback undoes changes already counted in `own`
    bool operator==(const ChangeStamp&) const = default;
};

// A table as a cursor reads it: every select yields `columns` in this order, then the row id.
struct CursorShape {
    QString table;        // the real table name
    QStringList columns;  // its stored columns
    QString keyColumn;    // first column of the active order; empty: the row id's order
};

// A column read beside each row of a cursor's table: resultColumn of the first row (in row id
// order) of `table` whose keyColumn equals the row's sourceColumn; null when no row has it.
struct LookupColumn {
    QString sourceColumn, table, keyColumn, resultColumn;
};

// A table whose rows count the distinct non-empty values of one column of another table
// (of the rows whose filterColumn, if any, holds filterValue, and whose emptyColumn, if any,
// is empty): target(column, n), kept by triggers as the counted table changes.
struct KeptCount {
    QString table, column, target, filterColumn, filterValue;
    QString emptyColumn;
};

// What a role may do with the rows of a table, and with the numbering of a table that numbers
// its rows (a sequence on a server): take the next number.
enum class Privilege { Select = 1, Insert = 2, Update = 4, Delete = 8, Number = 16 };
Q_DECLARE_FLAGS(Privileges, Privilege)
Q_DECLARE_OPERATORS_FOR_FLAGS(Privileges)
// Those on rows as SQL names them, in this order: "SELECT, INSERT, UPDATE, DELETE" (Number is
// the numbering's, not the rows').
QString privilegeNames(Privileges p);

// One column of a table as the schema describes it.
struct ColumnDef {
    FieldDef field;
    bool primaryKey = false;
};

struct IndexDef {
    QString name;
    QStringList columns;
    bool unique = false;  // no two rows hold the same values
};

// An integer column held within [min, max] by the table itself.
struct ValueRange {
    QString column;
    qint64 min = 0, max = 0;
};

// Text columns of a table searched for words (textindex.h): each engine keeps its own index of
// them, changed in the same transaction as the table.
struct TextIndex {
    QString name;  // the index's own name, from which its objects are named
    QStringList columns;
};

// A table as the schema describes it: everything each engine makes of it (the table, its row
// id and numbering, its indexes, its triggers) is written from this by the engine's builder.
struct TableDef {
    QString name;  // as the program names it, without extension
    QVector<ColumnDef> columns;
    bool autoIncrement = false;  // the key never reuses a value, so an archived Id is never given again
    QVector<IndexDef> indexes;
    QVector<ValueRange> ranges;
    // Counts kept from this table by triggers of the database as it changes.
    QVector<KeptCount> kept;
    QVector<TextIndex> textIndexes = {};  // the initialiser: descriptions written without it need not name it
    // Every insert, change and delete of a row is written to the journal of changes by the
    // database's own triggers (db/journal.h), with the column that names the row to a person.
    bool journalled = false;
    QString journalLabel = {};
    // What the program does with the rows: what a role that works with the register needs on
    // this table.
    Privileges used = Privilege::Select | Privilege::Insert | Privilege::Update | Privilege::Delete;
};

// What a role that works with the table needs: what the program does with its rows and, where
// it adds rows the table numbers itself, the next number.
Privileges privilegesNeeded(const TableDef& t);

// One row as text: each field's text (numbers as digits, floats with every digit) or null.
struct TextRow {
    QVector<QByteArray> values;
    QVector<bool> null;
};

// Rows read one by one, in stretches, so that a big table never sits in memory whole.
class RowCursor {
public:
    virtual ~RowCursor() = default;
    virtual bool next(Row& row) = 0;  // the next row into row; false at the end
};

// A blob column of one row, written from its first byte to its last a piece at a time: a big
// value never sits in memory whole. What is written is the caller's transaction's.
class BlobWriter {
public:
    virtual ~BlobWriter() = default;
    // the next `size` bytes; throws DbError, also when they would pass the size set at the start
    virtual void write(const char* data, qint64 size) = 0;
};

// A blob column of one row, read at any offset a piece at a time.
class BlobReader {
public:
    virtual ~BlobReader() = default;
    virtual qint64 size() const = 0;
    // up to `size` bytes from `offset` into out; returns how many (0 at the end); throws DbError
    virtual qint64 read(qint64 offset, char* out, qint64 size) = 0;
};

class TextIndexSql;

// Writes the SQL text of every statement the engine runs. The portable statements are written
// here once, from the few pieces each engine spells its own way (the pure virtuals); a backend
// may override any of them.
class SqlBuilder {
public:
    virtual ~SqlBuilder() = default;

    // --- what each engine spells its own way
    // the expression of a row's id: never repeats within a table and orders rows as inserted
    virtual QString rowId() const = 0;
    // whether a primary key column (one of `primaryKeyColumns`) holds the row id itself
    virtual bool keyIsRowId(const ColumnInfo& column, int primaryKeyColumns) const = 0;
    // `expression` compared with one parameter, where NULL equals NULL
    virtual QString nullSafeEqual(const QString& expression) const = 0;
    // inserts a row, or replaces the row holding the same primary key; parameters: the columns
    virtual QString upsert(const QString& table, const QStringList& columns, const QStringList& keyColumns) const = 0;
    // a column of CREATE TABLE; an auto-increment key never reuses a value
    virtual QString columnDefinition(const FieldDef& field, bool primaryKey, bool autoIncrement) const = 0;
    // the statements creating the triggers that keep a count, and the triggers' names
    virtual QStringList keptCountTriggers(const KeptCount& k) const = 0;
    virtual QStringList keptCountTriggerNames(const KeptCount& k) const;
    // the whole number of days of a date expression since a fixed day, so that dates subtract
    virtual QString dayNumber(const QString& dateExpression) const = 0;

    // --- portable pieces
    virtual QString quote(const QString& identifier) const;  // "name", inner quotes doubled
    virtual QString literal(const QString& text) const;      // 'text', inner quotes doubled

    // --- the cursor's reads; parameters in the order given
    enum class Seek {
        First,         // none; one row
        Last,          // none; one row
        Next,          // [key,] row id, limit: rows after a row in the active order
        Prior,         // [key,] row id, limit: rows before it, nearest first
        NextInNulls,   // row id, limit: rows with an empty key after that row id
        FirstNonNull,  // limit: the first rows with a key
        PriorInNulls,  // row id, limit: rows with an empty key before that row id, nearest first
        LastNull,      // limit: the last rows with an empty key, nearest the end first
        Nearest,       // key: the first row whose key is equal or greater
        ByRowId,       // row id: the row itself
        Page,          // limit, offset: a stretch of rows in the active order
        PageFromEnd,   // limit, offset: a stretch counted from the end, nearest the end first
    };
    // oneRow: the limit written as 1 instead of a parameter, so that a server plans a single
    // step once instead of on every run (it cannot plan a limit it is told each time)
    virtual QString seek(const CursorShape& s, Seek what, bool oneRow = false) const;
    // The same reads with the looked-up columns after the row id of every row.
    virtual QString seek(const CursorShape& s, const QVector<LookupColumn>& lookups, Seek what, bool oneRow = false) const;
    // column value: the first row, in the active order, whose column equals it
    virtual QString seekEqual(const CursorShape& s, const QString& column) const;
    // how many rows come before a row in the active order: row id (no key), or row id with an
    // empty key, or key and row id
    virtual QString countBefore(const CursorShape& s, bool emptyKey) const;
    // key value: the result column of the first row whose key column equals it
    virtual QString lookup(const QString& table, const QString& keyColumn, const QString& resultColumn) const;
    virtual QString count(const QString& table) const;
    // the lowest positive value of an integer key column that no row has
    virtual QString lowestFreeKey(const QString& table, const QString& keyColumn) const;

    // --- the cursor's writes
    // the columns (none: a row of defaults)
    virtual QString insert(const QString& table, const QStringList& columns) const;
    // new values of the columns, row id, then the values read: writes only a row still so
    virtual QString updateChecked(const QString& table, const QStringList& columns) const;
    // row id, then the values read: deletes only a row still so
    virtual QString deleteChecked(const QString& table, const QStringList& columns) const;
    // row id, then values: 1 when the row holds them, else 0
    virtual QString rowHolds(const QString& table, const QStringList& columns) const;
    virtual QString deleteAll(const QString& table) const;
    // Keeps every other connection from changing the table until this transaction ends, so
    // that what one statement read is what the next one changes; empty where the transaction's
    // own write lock does that already (a file database has one writer at a time).
    virtual QString lockForWriting(const QString&) const { return {}; }

    // --- schema
    // What a database needs once before its first table (shared functions); none by default.
    virtual QStringList schemaPreamble() const { return {}; }
    // Every statement that makes a table as described: the table, its numbering, its indexes
    // and whatever else this engine keeps beside a table (not the kept counts: see below).
    virtual QStringList createTable(const TableDef& t) const;
    // The statements creating the kept counts of the tables, after all tables are made.
    QStringList createKeptCounts(const QVector<TableDef>& tables) const;
    virtual QString createIndex(const QString& name, const QString& table, const QStringList& columns, bool unique = false) const;
    virtual QString dropIndex(const QString& name) const;
    // A query yielding 1 when the kept count holds exactly what its table has to count.
    QString keptCountAgrees(const KeptCount& k) const;
    // Fills a new, empty kept count from what its table holds now (before its triggers exist).
    QString keptCountFill(const KeptCount& k) const;
    // The condition on a row (OLD, NEW, or none: the table's own columns) that a kept count counts.
    QString keptCountCondition(const KeptCount& k, const QString& row) const;
    // The columns whose change moves a row in or out of a kept count.
    QString keptCountColumns(const KeptCount& k) const;
    // What this engine makes and reads of a table's text index.
    virtual const TextIndexSql& textIndexes() const = 0;

    // --- the journal of changes (db/journal.h)
    // The triggers of the journal table itself: what fills, chains and keeps its entries.
    virtual QStringList journalSetup() const = 0;
    virtual QStringList journalSetupNames() const = 0;
    // The triggers of a journalled table that write its row changes to the journal, and their names.
    virtual QStringList journalTriggers(const TableDef& t) const = 0;
    virtual QStringList journalTriggerNames(const TableDef& t) const;
    virtual QString dropTrigger(const QString& name, const QString& table) const = 0;
    // whether the journal's numbers are given without gaps (a rolled back entry gives its number back)
    virtual bool journalGapless() const = 0;
    // --- roles, where the engine has them (empty where it has none)
    // A query of the roles, other than their owner, that may change any of these tables (each
    // as the engine spells it in a grant).
    virtual QString tableWriters(const QStringList& tables) const
    {
        Q_UNUSED(tables);
        return {};
    }
    // A query of one integer: the privileges (Privileges) the role, as tableWriters() yields
    // it, holds on the table, its own or through the roles it is a member of; Number only
    // where the table numbers its rows.
    virtual QString privilegesHeld(const TableDef& t, const QString& role) const
    {
        Q_UNUSED(t);
        Q_UNUSED(role);
        return {};
    }
    // What gives the role (as tableWriters() yields it) these privileges on the table (Number:
    // the next number of its sequence, where it numbers its rows); nothing more.
    virtual QStringList grants(const TableDef& t, Privileges privileges, const QString& role) const
    {
        Q_UNUSED(t);
        Q_UNUSED(privileges);
        Q_UNUSED(role);
        return {};
    }

protected:
    // SELECT the columns, the row id[, the looked-up columns] FROM the table
    QString selectList(const CursorShape& s, const QVector<LookupColumn>& lookups = {}) const;
    // the CREATE TABLE statement of the columns' definitions and the table's constraints
    QString createTableOnly(const TableDef& t, const QStringList& extraColumns = {}) const;
    QString rangeCheck(const ValueRange& r) const;
    virtual QString orderBy(const CursorShape& s, bool descending) const;
};

class Connection {
public:
    virtual ~Connection() = default;
    virtual const SqlBuilder& sql() const = 0;
    QString quote(const QString& identifier) const { return sql().quote(identifier); }

    virtual std::unique_ptr<Statement> prepare(const QString& sql) = 0;
    // The same for a statement that short-lived readers (a window opened again and again) make
    // from the same text: once given back the connection keeps it, ready, and hands it out
    // again for that text while no one else holds it. By default one prepared anew (a server
    // keeps what it prepared by its text already).
    virtual std::unique_ptr<Statement> prepareKept(const QString& sql) { return prepare(sql); }
    // An insert of the columns (none: a row of defaults) after which lastInsertId() is the
    // new row's id.
    virtual std::unique_ptr<Statement> prepareInsert(const QString& table, const QStringList& columns) { return prepare(sql().insert(table, columns)); }
    virtual void exec(const QString& sql) = 0;
    virtual qint64 lastInsertId() = 0;
    virtual qint64 changes() = 0;
    // What has changed so far, with other connections' commits as seen by a read transaction
    // that began after the read epoch freshSince (one begins now when none did).
    virtual ChangeStamp changeStamp(quint64 freshSince) = 0;
    // The same as far as reads of these tables are concerned (their real names, any case; none:
    // every table): where the engine is told which table another connection changed, commits
    // to other tables do not count.
    virtual ChangeStamp changeStamp(quint64 freshSince, const QStringList& tables)
    {
        Q_UNUSED(tables);
        return changeStamp(freshSince);
    }
    // A socket that turns readable when word of another connection's commit arrives; -1 where
    // the engine gives none (its changes are seen at the next read) or while disconnected.
    virtual int changeSocket() { return -1; }
    // Takes in the word that arrived, running no statement: the tables it named since last
    // asked (lower case; an empty name stands for every table).
    virtual QStringList takeChanges() { return {}; }
    // Makes a broken connection again without waiting for it, a step at a time, while the
    // program waits for the user: called when the socket it returned is ready, each call takes
    // the next step and says what to wait for; called otherwise (now and then), it begins an
    // attempt where none is under way or the one under way hangs, else says again. Connected,
    // the word of others' commits comes again (all of them: what was committed meanwhile was
    // announced to no one). None where the engine keeps no connection, or where this one
    // cannot be made again now (inside a transaction, or one holding a view of its own).
    struct ReconnectStep {
        enum State { None, WaitRead, WaitWrite, Connected, Failed } state = None;
        int socket = -1;
    };
    virtual ReconnectStep reconnectStep(bool socketReady)
    {
        Q_UNUSED(socketReady);
        return {};
    }
    // Statements sent to the server so far (0 where the engine does not count them).
    virtual qint64 statementsRun() const { return 0; }
    virtual void begin(bool immediate) = 0;
    // Begins a read-only transaction in which every read sees the data as they were at its
    // first read, while other connections go on committing; ended by rollback(). Returns false,
    // and holds nothing, where this engine could keep such a view only by keeping writers out:
    // the reads then see each commit as it lands. A connection holding one serves nothing else.
    virtual bool beginSnapshot() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() = 0;

    virtual QStringList tables() = 0;
    virtual QVector<ColumnInfo> columns(const QString& table) = 0;
    virtual QVector<IndexInfo> indexes(const QString& table) = 0;
    virtual QStringList triggers(const QString& table) = 0;
    virtual bool autoIncrement(const QString& table) = 0;
    // both of the above; a server answers them in one question
    virtual TableInfo tableInfo(const QString& table) { return {columns(table), autoIncrement(table)}; }
    // Reads every page of the database; one line per damage found, empty when sound.
    virtual QStringList integrityProblems() = 0;

    // --- what the tools need: big reads and writes in the caller's transaction
    // A read transaction in which every read sees the data as at its first; ended by rollback().
    virtual void beginConsistentRead() { begin(false); }
    // The rows of a query, streamed.
    virtual std::unique_ptr<RowCursor> readRows(const QString& select);
    // The same, each row as text to `each`, where an engine can give it without making values.
    virtual void readText(const QString& select, const std::function<void(const TextRow& row)>& each);
    // Adds rows to a table: `next` fills the columns' raw values of one row, false at the end.
    virtual void bulkLoad(const QString& table, const QStringList& columns, const std::function<bool(Row& row)>& next);
    // The highest number an auto-increment table has given (0: none), and numbering it past
    // upTo (a number already past it stays).
    virtual qint64 numberedUpTo(const QString& table) = 0;
    virtual void numberFrom(const QString& table, qint64 upTo) = 0;
    // The number of a new row of an auto-increment table, given out now, before the row is
    // written, where the connection can break between a write and its answer: a new row
    // written with it is found again when the write is repeated. 0: the table numbers the
    // row as it is written.
    virtual qint64 reserveNumber(const QString& table)
    {
        Q_UNUSED(table);
        return 0;
    }
    // One tool writing much: a database file then takes the rows without its log (OneWriter:
    // written once instead of twice, the log again at the end; it needs the file to itself)
    // or besides without waiting for the disk (Unsafe: generated test databases only). A
    // server needs neither. Off restores the usual way.
    enum class BulkMode { Off, OneWriter, Unsafe };
    virtual void setBulkMode(BulkMode mode) { Q_UNUSED(mode); }
    // Folds a log into the database file and empties it; nothing where there is none.
    virtual void foldLog() {}

    // --- blobs, a piece at a time (a column of a Blob field)
    // Sets the column of the row whose row id is given to `size` bytes, which the writer then
    // takes in order; the row must exist. Throws DbError.
    virtual std::unique_ptr<BlobWriter> writeBlob(const QString& table, const QString& column, qint64 rowId, qint64 size) = 0;
    // The column of the row as stored now; throws DbError when there is no such row or value.
    virtual std::unique_ptr<BlobReader> readBlob(const QString& table, const QString& column, qint64 rowId) = 0;
    // Inserts a row of `columns` set to `values` whose blob column holds the `size` bytes at
    // `data`, a piece small enough to be in memory (a part of a file); lastInsertId() is then its
    // row id. By default the row is inserted and its blob written in place (writeBlob); an
    // engine that stores a value faster in one statement does that. Throws DbError.
    virtual void insertWithBlob(const QString& table, const QStringList& columns, const QVariantList& values, const QString& blobColumn, const char* data,
                                qint64 size);
    // --- the journal of changes (db/journal.h)
    // Makes this connection sign the journal's entries with who it is and chain them, where the
    // engine leaves that to the connection; called once the journal table exists.
    virtual void startJournal() {}
    // The row changes that follow in this transaction belong to the journal entry `entry` (an
    // event such as an archive transfer); 0 ends that.
    virtual void setJournalEvent(qint64 entry) = 0;
    // Off: entries that arrive are taken as they are (a journal copied from another database).
    virtual void setJournalSigning(bool on) { Q_UNUSED(on); }
};

// A bulk mode for one scope: the usual way again at its end.
class BulkScope {
public:
    BulkScope(Connection& c, Connection::BulkMode mode) : m_c(c) { m_c.setBulkMode(mode); }
    ~BulkScope()
    {
        try {
            m_c.setBulkMode(Connection::BulkMode::Off);
        } catch (...) {
            // still a sound database, only without its log until it is set again
        }
    }
    BulkScope(const BulkScope&) = delete;
    BulkScope& operator=(const BulkScope&) = delete;

private:
    Connection& m_c;
};

// Opens an SQLite database file; throws DbError with a message naming what is wrong.
std::unique_ptr<Connection> openSqlite(const QString& filePath, bool create = false);

// The same under the name the rest of the program knows: the engine of database files.
inline std::unique_ptr<Connection> openDatabaseFile(const QString& filePath, bool create = false) { return openSqlite(filePath, create); }

// Runs f in a write transaction of its own unless the caller already has one open: a failure
// rolls back only what was begun here, and the caller's transaction decides the rest.
template <class F>
auto inOwnTransaction(Connection& c, F f)
{
    const bool own = !c.inTransaction();
    if (own)
        c.begin(true);
    try {
        auto r = f();
        if (own)
            c.commit();
        return r;
    } catch (...) {
        if (own)
            c.rollback();
        throw;
    }
}

} // namespace db
