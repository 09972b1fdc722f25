#include "dberror.h"
#include "journal.h"
#include "sql.h"
#include "sqlite_builder.h"
#include "sqlite_errors.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <utility>
#include <cstring>
#include <sqlite3.h>

namespace db {
namespace {

using sqlite::fail;
using sqlite::kindOf;
using sqlite::sqliteMessage;

// The statements of prepareKept() given back, by their text, until the connection closes.
struct KeptStatements {
    static constexpr int kMax = 32;  // the others are finalized as they are given back
    QHash<QString, QVector<sqlite3_stmt*>> free;
    int count = 0;
    bool open = true;

    sqlite3_stmt* take(const QString& sql)
    {
        const auto it = free.find(sql);
        if (it == free.end())
            return nullptr;
        sqlite3_stmt* st = it->takeLast();
        if (it->isEmpty())
            free.erase(it);
        --count;
        return st;
    }
    void close()
    {
        open = false;
        for (const QVector<sqlite3_stmt*>& list : std::as_const(free))
            for (sqlite3_stmt* st : list)
                sqlite3_finalize(st);
        free.clear();
        count = 0;
    }
};

class SqliteStatement final : public Statement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* st, std::shared_ptr<quint64> readBegun)
        : m_db(db), m_st(st), m_readBegun(std::move(readBegun))
    {
    }
    ~SqliteStatement() override
    {
        if (m_home && m_home->open && m_home->count < KeptStatements::kMax) {
            sqlite3_reset(m_st);
            sqlite3_clear_bindings(m_st);
            m_home->free[m_sql].push_back(m_st);
            ++m_home->count;
            return;
        }
        sqlite3_finalize(m_st);
    }
    // given back to `home` when done with, as the statement of `sql`
    void keepIn(std::shared_ptr<KeptStatements> home, const QString& sql)
    {
        m_home = std::move(home);
        m_sql = sql;
    }

    void bind(int i, const QVariant& v) override
    {
        int rc;
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            rc = sqlite3_bind_null(m_st, i + 1);
            break;
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UInt:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_st, i + 1, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_st, i + 1, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_text(m_st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            if (v.isNull()) {
                rc = sqlite3_bind_null(m_st, i + 1);
                break;
            }
            const QByteArray b = v.toString().toUtf8();
            rc = sqlite3_bind_text(m_st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        }
        }
        if (rc != SQLITE_OK)
            fail(m_db, rc);
    }
    int parameterCount() const override { return sqlite3_bind_parameter_count(m_st); }
    QString parameterName(int i) const override
    {
        const char* n = sqlite3_bind_parameter_name(m_st, i + 1);
        return n ? QString::fromUtf8(n + 1) : QString();
    }
    bool step() override
    {
        const bool beginsRead = sqlite3_txn_state(m_db, nullptr) == SQLITE_TXN_NONE;
        const int rc = sqlite3_step(m_st);
        if (beginsRead && (rc == SQLITE_ROW || rc == SQLITE_DONE))
            *m_readBegun = nextReadEpoch();
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        sqlite3_reset(m_st);
        fail(m_db, sqlite3_extended_errcode(m_db));
    }
    void reset() override
    {
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }
    int columnCount() const override { return sqlite3_column_count(m_st); }
    QString columnName(int i) const override { return QString::fromUtf8(sqlite3_column_name(m_st, i)); }
    QString columnDeclaredType(int i) const override
    {
        const char* t = sqlite3_column_decltype(m_st, i);
        return t ? QString::fromUtf8(t) : QString();
    }
    QVariant column(int i) const override
    {
        switch (sqlite3_column_type(m_st, i)) {
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(m_st, i)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_st, i));
        case SQLITE_NULL:
            return QVariant();
        default: {
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, i));
            return QVariant(QByteArray(p, sqlite3_column_bytes(m_st, i)));
        }
        }
    }

    QByteArrayView columnText(int i) const override
    {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, i));
        return p ? QByteArrayView(p, sqlite3_column_bytes(m_st, i)) : QByteArrayView();
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_st;
    std::shared_ptr<quint64> m_readBegun;  // the connection's: when its last read began
    std::shared_ptr<KeptStatements> m_home;
    QString m_sql;
};

QString text(const QVariant& v) { return QString::fromUtf8(v.toByteArray()); }

// The engine's incremental blob I/O: the value is read and written in place, a piece at a time.
class SqliteBlob final : public BlobWriter, public BlobReader {
public:
    SqliteBlob(sqlite3* db, sqlite3_blob* b) : m_db(db), m_b(b) {}
    ~SqliteBlob() override { sqlite3_blob_close(m_b); }
    void write(const char* data, qint64 n) override
    {
        if (n < 0 || m_pos + n > size())
            throw DbError(QStringLiteral("More bytes were written than the value was made for"));
        if (n == 0)
            return;
        const int rc = sqlite3_blob_write(m_b, data, int(n), int(m_pos));
        if (rc != SQLITE_OK)
            fail(m_db, rc);
        m_pos += n;
    }
    qint64 size() const override { return sqlite3_blob_bytes(m_b); }
    qint64 read(qint64 offset, char* out, qint64 n) override
    {
        const qint64 total = size();
        if (offset < 0 || offset >= total || n <= 0)
            return 0;
        n = qMin(n, total - offset);
        const int rc = sqlite3_blob_read(m_b, out, int(n), int(offset));
        if (rc != SQLITE_OK)
            fail(m_db, rc);
        return n;
    }

private:
    sqlite3* m_db;
    sqlite3_blob* m_b;
    qint64 m_pos = 0;
};

// The first column of every row, as text.
QStringList texts(Statement& st)
{
    QVector<Row> rows;
    readRows(st, rows, 1);
    QStringList out;
    for (const Row& r : rows)
        out << text(r[0]);
    return out;
}

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(sqlite3* h) : m_db(h) {}
    ~SqliteConnection() override
    {
        m_last.reset();
        m_numbered.reset();
        m_lastChained.reset();
        m_others.reset();
        m_seal.reset();
        m_dataVersion.reset();
        m_schemaVersion.reset();
        m_kept->close();
        sqlite3_close_v2(m_db);
    }

    const SqlBuilder& sql() const override { return sqlite::builder(); }

    std::unique_ptr<Statement> prepare(const QString& sql) override
    {
        const QByteArray s = sql.toUtf8();
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v3(m_db, s.constData(), int(s.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc != SQLITE_OK)
            fail(m_db, rc);
        return std::make_unique<SqliteStatement>(m_db, st, m_readBegun);
    }
    std::unique_ptr<Statement> prepareKept(const QString& sql) override
    {
        sqlite3_stmt* kept = m_kept->take(sql);
        std::unique_ptr<Statement> st = kept ? std::make_unique<SqliteStatement>(m_db, kept, m_readBegun) : prepare(sql);
        static_cast<SqliteStatement*>(st.get())->keepIn(m_kept, sql);
        return st;
    }
    void exec(const QString& sql) override
    {
        char* err = nullptr;
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc != SQLITE_OK)
            fail(m_db, sqlite3_extended_errcode(m_db));
    }
    qint64 lastInsertId() override { return sqlite3_last_insert_rowid(m_db); }
    qint64 changes() override { return sqlite3_changes64(m_db); }
    ChangeStamp changeStamp(quint64 freshSince) override
    {
        // The file's data version as the last read transaction saw it: current enough when
        // that read began after freshSince, otherwise a read now brings it up to date.
        if (*m_readBegun <= freshSince) {
            if (!m_dataVersion)
                m_dataVersion = prepare(QStringLiteral("PRAGMA data_version"));
            readValue(*m_dataVersion);
        }
        unsigned int version = 0;
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
            fail(m_db, sqlite3_extended_errcode(m_db));
        return {sqlite3_total_changes64(m_db), qint64(version), m_rollbacks};
    }
    void begin(bool immediate) override { exec(immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")); }
    bool beginSnapshot() override
    {
        // Only a write-ahead log lets a held read coexist with writers; in the older journal
        // modes it would keep every other program copy from saving.
        auto mode = prepare(QStringLiteral("PRAGMA journal_mode"));
        if (readValue(*mode).toByteArray().toLower() != "wal")
            return false;
        mode.reset();
        exec(QStringLiteral("BEGIN"));
        // the view is fixed by the first read: take it now, not at the first page
        auto start = prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
        readValue(*start);
        return true;
    }
    void commit() override { exec(QStringLiteral("COMMIT")); }
    void rollback() override
    {
        if (!sqlite3_get_autocommit(m_db)) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            ++m_rollbacks;
        }
    }
    bool inTransaction() override { return !sqlite3_get_autocommit(m_db); }

    QStringList tables() override
    {
        return texts(*prepare(QStringLiteral("SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite_%'")));
    }
    QVector<ColumnInfo> columns(const QString& table) override
    {
        SchemaCache* cache = schemaCache();
        if (cache)
            if (auto it = cache->columns.constFind(table); it != cache->columns.cend())
                return *it;
        QVector<ColumnInfo> out;
        auto st = prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"));
        st->bind(0, table.toUtf8());
        QVector<Row> rows;
        db::readRows(*st, rows);
        for (const Row& r : rows)
            out.push_back({text(r[0]), text(r[1]), r[2].toLongLong() > 0});
        if (cache)
            cache->columns.insert(table, out);
        return out;
    }
    QVector<IndexInfo> indexes(const QString& table) override
    {
        SchemaCache* cache = schemaCache();
        if (cache)
            if (auto it = cache->indexes.constFind(table); it != cache->indexes.cend())
                return *it;
        QVector<IndexInfo> out;
        auto st = prepare(QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(?) WHERE origin = 'c'"));
        st->bind(0, table.toUtf8());
        QVector<Row> rows;
        db::readRows(*st, rows);
        for (const Row& r : rows)
            out.push_back({text(r[0]), {}, r[1].toLongLong() != 0});
        for (auto& ix : out) {
            auto c = prepare(QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"));
            c->bind(0, ix.name.toUtf8());
            ix.columns = texts(*c);
        }
        if (cache)
            cache->indexes.insert(table, out);
        return out;
    }
    QStringList triggers(const QString& table) override
    {
        auto st = prepare(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?"));
        st->bind(0, table.toUtf8());
        return texts(*st);
    }
    QStringList integrityProblems() override
    {
        const auto check = [this](const QString& sql) {
            QStringList out;
            for (const QString& line : texts(*prepare(sql)))
                if (line != QLatin1String("ok"))
                    out << line;
            return out;
        };
        try {
            return check(QStringLiteral("PRAGMA integrity_check"));
        } catch (const DbError&) {
            // damage that stops the whole check: each table on its own tells which are hit
        }
        QStringList out;
        QStringList names;
        try {
            names = tables();
        } catch (const DbError& e) {
            return {e.message()};
        }
        for (const QString& t : names) {
            try {
                for (const QString& line : check(QStringLiteral("PRAGMA integrity_check(%1)").arg(sql().quote(t))))
                    out << QStringLiteral("table '%1': %2").arg(t, line);
            } catch (const DbError& e) {
                out << QStringLiteral("table '%1': %2").arg(t, e.message());
            }
        }
        if (out.isEmpty())
            out << QStringLiteral("The database file is damaged");
        return out;
    }
    qint64 numberedUpTo(const QString& table) override
    {
        auto st = prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"));
        st->bind(0, table.toUtf8());
        return readValue(*st).toLongLong();
    }
    void numberFrom(const QString& table, qint64 upTo) override
    {
        if (upTo <= 0 || numberedUpTo(table) >= upTo)
            return;
        auto del = prepare(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"));
        del->bind(0, table.toUtf8());
        readValue(*del);
        auto ins = prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
        ins->bind(0, table.toUtf8());
        ins->bind(1, upTo);
        readValue(*ins);
    }
    void setBulkMode(BulkMode mode) override
    {
        if (mode == BulkMode::Off) {
            // the usual way, also for a file that came without its log (a restored copy)
            const BulkMode was = std::exchange(m_bulk, BulkMode::Off);
            if (was == BulkMode::Unsafe)
                exec(QStringLiteral("PRAGMA synchronous = FULL"));
            if (was != BulkMode::Off)
                exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_cacheSize));
            auto journal = prepare(QStringLiteral("PRAGMA journal_mode"));
            const bool logged = readValue(*journal).toByteArray().toLower() == "wal";
            journal.reset();
            if (!logged)
                exec(QStringLiteral("PRAGMA journal_mode = WAL"));
            return;
        }
        if (m_bulk == BulkMode::Off)
            m_cacheSize = readValue(*prepare(QStringLiteral("PRAGMA cache_size"))).toLongLong();
        m_bulk = mode;
        // Only this connection stops waiting for the disk; the file itself is unchanged.
        if (mode == BulkMode::Unsafe)
            exec(QStringLiteral("PRAGMA synchronous = OFF"));
        exec(QStringLiteral("PRAGMA cache_size = %1").arg(mode == BulkMode::Unsafe ? -262144 : -131072));
        // A rollback journal instead of the log writes the rows once instead of twice; it needs
        // the file to itself: with another program on it the log stays.
        try {
            exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        } catch (const DbError&) {
        }
    }
    void foldLog() override { exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); }
    std::unique_ptr<BlobWriter> writeBlob(const QString& table, const QString& column, qint64 rowId, qint64 size) override
    {
        // one value holds at most what the engine's int counts
        if (size < 0 || size > 0x7fffffffLL)
            throw DbError(QStringLiteral("A value of %1 bytes is too big for one field").arg(size));
        auto set = prepare(QStringLiteral("UPDATE %1 SET %2 = zeroblob(?) WHERE rowid = ?").arg(sql().quote(table), sql().quote(column)));
        set->bind(0, size);
        set->bind(1, rowId);
        readValue(*set);
        if (changes() != 1)
            throw DbError(QStringLiteral("Table '%1' has no row %2").arg(table).arg(rowId));
        set.reset();
        return std::unique_ptr<BlobWriter>(open(table, column, rowId, true));
    }
    std::unique_ptr<BlobReader> readBlob(const QString& table, const QString& column, qint64 rowId) override
    {
        return std::unique_ptr<BlobReader>(open(table, column, rowId, false));
    }
    // The row is inserted with room for the bytes, which are then written into it in place:
    // the row is written once, where an insert and then the room's update wrote it twice.
    void insertWithBlob(const QString& table, const QStringList& columns, const QVariantList& values, const QString& blobColumn, const char* data,
                        qint64 size) override
    {
        if (size < 0 || size > 0x7fffffffLL)
            throw DbError(QStringLiteral("A value of %1 bytes is too big for one field").arg(size));
        QString text = sql().insert(table, columns + QStringList{blobColumn});
        text.replace(text.lastIndexOf(QLatin1Char('?')), 1, QStringLiteral("zeroblob(?)"));
        auto st = prepare(text);
        for (int i = 0; i < values.size(); ++i)
            st->bind(i, values[i]);
        st->bind(int(values.size()), size);
        readValue(*st);
        st.reset();
        std::unique_ptr<BlobWriter>(open(table, blobColumn, lastInsertId(), true))->write(data, size);
    }

    // A file database cannot tell who writes to it, so this connection signs the journal's
    // entries of its own transactions, and chains them, through a trigger of its own that no
    // other client has: that client's entries keep "unknown program", and the next entry signed
    // here chains them too. The trigger puts the entry in already signed, in place of the one
    // that arrived: an entry written and then rewritten would cost a clearing of a hundred
    // thousand cards every one of its entries twice.
    void startJournal() override
    {
        if (m_journal)
            return;
        auto has = prepare(QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE"));
        has->bind(0, journal::kTable.toUtf8());
        if (readValue(*has).isNull())
            return;
        has.reset();
        m_identity = journal::clientIdentity().toUtf8();
        const struct {
            const char* name;
            int args;
            void (*f)(sqlite3_context*, int, sqlite3_value**);
        } functions[] = {{"journal_sign", journal::ColumnCount, &SqliteConnection::signEntry},
                         {"journal_signed", 1, &SqliteConnection::signedPart},
                         {"journal_signing", 0, &SqliteConnection::signing}};
        for (const auto& f : functions) {
            const int rc = sqlite3_create_function_v2(m_db, f.name, f.args, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, f.f, nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                fail(m_db, rc);
        }
        using namespace journal;
        QStringList args, cols, values;
        for (int i = 0; i < ColumnCount; ++i) {
            const QString c = quote(columnNames()[i]);
            args << QStringLiteral("NEW.") + c;
            cols << c;
            values << (i == Seq || i == Who || i == Event || i == Hash ? QStringLiteral("journal_signed(%1)").arg(i) : QStringLiteral("NEW.") + c);
        }
        exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS journal_sign BEFORE INSERT ON main.%1 WHEN NEW.%2 IS NULL AND journal_signing() BEGIN "
                            "SELECT journal_sign(%3); INSERT INTO %1 (%4) VALUES (%5); SELECT RAISE(IGNORE); END")
                 .arg(quote(kTable), quote(columnNames()[Hash]), args.join(','), cols.join(','), values.join(',')));
        // an event belongs to its transaction alone
        sqlite3_commit_hook(m_db, &SqliteConnection::transactionEnds, this);
        sqlite3_rollback_hook(m_db, &SqliteConnection::transactionRolledBack, this);
        m_journal = true;
    }
    void setJournalEvent(qint64 entry) override { m_event = entry; }
    void setJournalSigning(bool on) override { m_signing = on; }
    bool autoIncrement(const QString& table) override
    {
        SchemaCache* cache = schemaCache();
        if (cache)
            if (auto it = cache->autoIncrement.constFind(table); it != cache->autoIncrement.cend())
                return *it;
        auto st = prepare(QStringLiteral("SELECT sql FROM sqlite_schema WHERE type='table' AND name = ?"));
        st->bind(0, table.toUtf8());
        const bool out = text(readValue(*st)).contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
        if (cache)
            cache->autoIncrement.insert(table, out);
        return out;
    }

private:
    SqliteBlob* open(const QString& table, const QString& column, qint64 rowId, bool writable)
    {
        sqlite3_blob* b = nullptr;
        const int rc = sqlite3_blob_open(m_db, "main", table.toUtf8().constData(), column.toUtf8().constData(), rowId, writable ? 1 : 0, &b);
        if (rc != SQLITE_OK) {
            const QString why = sqliteMessage(m_db, rc);
            sqlite3_blob_close(b);
            throw DbError(QStringLiteral("Table '%1', row %2: %3").arg(table).arg(rowId).arg(why), kindOf(rc));
        }
        return new SqliteBlob(m_db, b);
    }

    static int transactionEnds(void* self)
    {
        static_cast<SqliteConnection*>(self)->m_event = 0;
        return 0;
    }
    static void transactionRolledBack(void* self) { static_cast<SqliteConnection*>(self)->m_event = 0; }
    static QVariant valueOf(sqlite3_value* v)
    {
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_value_int64(v)));
        case SQLITE_FLOAT: return QVariant(sqlite3_value_double(v));
        case SQLITE_NULL: return QVariant();
        default: return QVariant(QByteArray(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v)));
        }
    }
    static void signEntry(sqlite3_context* ctx, int argc, sqlite3_value** argv)
    {
        auto* self = static_cast<SqliteConnection*>(sqlite3_user_data(ctx));
        Row entry(argc);
        for (int i = 0; i < argc; ++i)
            entry[i] = valueOf(argv[i]);
        try {
            self->sign(entry);
            sqlite3_result_null(ctx);
        } catch (const DbError& e) {
            sqlite3_result_error(ctx, e.message().toUtf8().constData(), -1);
        }
    }
    // A column of the entry the last journal_sign() made: its number, who, its event, its hash.
    static void signedPart(sqlite3_context* ctx, int, sqlite3_value** argv)
    {
        auto* self = static_cast<SqliteConnection*>(sqlite3_user_data(ctx));
        const int i = sqlite3_value_int(argv[0]);
        const QVariant v = i >= 0 && i < self->m_signedEntry.size() ? self->m_signedEntry[i] : QVariant();
        switch (v.typeId()) {
        case QMetaType::LongLong: sqlite3_result_int64(ctx, v.toLongLong()); break;
        case QMetaType::Double: sqlite3_result_double(ctx, v.toDouble()); break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            sqlite3_result_text(ctx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: sqlite3_result_null(ctx);
        }
    }
    static void signing(sqlite3_context* ctx, int, sqlite3_value**)
    {
        sqlite3_result_int(ctx, static_cast<SqliteConnection*>(sqlite3_user_data(ctx))->m_signing ? 1 : 0);
    }
    // The new entry as it is to be stored: numbered after the last one, signed with who this
    // connection is, tied to the transaction's event and chained after the entry before it;
    // entries of other clients before it are chained first.
    void sign(Row entry)
    {
        using namespace journal;
        if (!m_last) {
            const QString j = quote(kTable);
            m_last = prepare(QStringLiteral("SELECT \"Seq\", \"Hash\" FROM %1 ORDER BY \"Seq\" DESC LIMIT 1").arg(j));
            m_numbered = prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"));
        }
        qint64 seq = entry.value(Seq).toLongLong();
        Row last;
        QByteArray previous;
        const bool any = readRow(*m_last, last);
        if (seq <= 0) {
            // as the table's own numbering would: past every number given, also to removed entries
            m_numbered->bind(0, kTable.toUtf8());
            seq = qMax(readValue(*m_numbered).toLongLong(), any ? last.value(0).toLongLong() : 0) + 1;
        }
        if (any) {
            previous = last.value(1).toByteArray();
            if (last.value(1).isNull())
                previous = chainOthers(last.value(0).toLongLong() + 1);
        }
        entry[Seq] = seq;
        static const QByteArray insert = kInsert.toUtf8(), update = kUpdate.toUtf8(), remove = kDelete.toUtf8();
        const QByteArray kind = entry.value(Kind).toByteArray();
        const bool rowChange = !entry.value(Tbl).isNull() && (kind == insert || kind == update || kind == remove);
        if (entry.value(Who).toByteArray() == kUnknown.toUtf8())
            entry[Who] = m_identity;
        if (rowChange && entry.value(Event).isNull() && m_event > 0)
            entry[Event] = m_event;
        entry[Hash] = chainHash(previous, entry);
        m_signedEntry = std::move(entry);
    }
    // Chains the entries before `seq` that other clients wrote; returns the last one's hash.
    // In stretches, each read whole before it is sealed: no entry is changed under a read.
    QByteArray chainOthers(qint64 seq)
    {
        using namespace journal;
        const QString j = quote(kTable);
        if (!m_lastChained) {
            m_lastChained = prepare(QStringLiteral("SELECT \"Seq\", \"Hash\" FROM %1 WHERE \"Seq\" < ? AND \"Hash\" IS NOT NULL ORDER BY \"Seq\" DESC LIMIT 1").arg(j));
            QStringList cols;
            for (const QString& c : columnNames())
                cols << quote(c);
            m_others = prepare(QStringLiteral("SELECT %1 FROM %2 WHERE \"Seq\" > ? AND \"Seq\" < ? ORDER BY \"Seq\" LIMIT 2000").arg(cols.join(','), j));
            m_seal = prepare(QStringLiteral("UPDATE %1 SET \"Hash\" = ? WHERE \"Seq\" = ?").arg(j));
        }
        m_lastChained->bind(0, seq);
        Row l;
        QByteArray previous;
        qint64 from = 0;
        if (readRow(*m_lastChained, l)) {
            from = l.value(0).toLongLong();
            previous = l.value(1).toByteArray();
        }
        QVector<Row> others;
        for (;;) {
            others.clear();
            m_others->bind(0, from);
            m_others->bind(1, seq);
            db::readRows(*m_others, others);
            if (others.isEmpty())
                return previous;
            for (const Row& r : others) {
                previous = chainHash(previous, r);
                m_seal->bind(0, previous);
                m_seal->bind(1, r.value(Seq));
                readValue(*m_seal);
                from = r.value(Seq).toLongLong();
            }
        }
    }

    bool m_journal = false;
    bool m_signing = true;
    qint64 m_event = 0;
    QByteArray m_identity;
    Row m_signedEntry;  // what the last journal_sign() made
    std::unique_ptr<Statement> m_last, m_numbered, m_lastChained, m_others, m_seal;

    // Every table open asks what its table looks like, which costs more than the open itself;
    // the answers hold while the committed schema stays the same. Inside a transaction the
    // schema may be one that is rolled back, so nothing is cached or taken from the cache there.
    struct SchemaCache {
        qint64 version = -1;
        QHash<QString, QVector<ColumnInfo>> columns;
        QHash<QString, QVector<IndexInfo>> indexes;
        QHash<QString, bool> autoIncrement;
    };
    SchemaCache* schemaCache()
    {
        if (!sqlite3_get_autocommit(m_db))
            return nullptr;
        if (!m_schemaVersion)
            m_schemaVersion = prepare(QStringLiteral("PRAGMA schema_version"));
        const QVariant got = readValue(*m_schemaVersion);
        const qint64 v = got.isNull() ? -1 : got.toLongLong();
        if (v != m_schema.version) {
            m_schema = SchemaCache();
            m_schema.version = v;
        }
        return &m_schema;
    }

    sqlite3* m_db;
    std::unique_ptr<Statement> m_dataVersion;
    std::unique_ptr<Statement> m_schemaVersion;
    SchemaCache m_schema;
    qint64 m_rollbacks = 0;
    BulkMode m_bulk = BulkMode::Off;
    qint64 m_cacheSize = -2000;
    std::shared_ptr<quint64> m_readBegun = std::make_shared<quint64>(0);
    std::shared_ptr<KeptStatements> m_kept = std::make_shared<KeptStatements>();
};

} // namespace

namespace {
// Whether the file begins as a database file does. Read through the connection's own handle:
// on Linux closing any other handle of the file would drop every lock this process holds on
// it, and another program copy would then take itself for the file's last user and remove the
// log this copy still writes to.
bool hasDatabaseHeader(sqlite3* h)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(h, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return false;
    char head[16] = {};
    return file->pMethods->xRead(file, head, int(sizeof head), 0) == SQLITE_OK && std::memcmp(head, "SQLite format 3\0", 16) == 0;
}

// The log is cut back to this size when it starts over, so that one long read (a preview open
// while thousands of cards are saved) does not leave a log of hundreds of megabytes behind it.
constexpr qint64 kLogSizeLimit = 16 * 1024 * 1024;
} // namespace

std::unique_ptr<Connection> openSqlite(const QString& path, bool create)
{
    const QFileInfo fi(path);
    if (!create) {
        if (!fi.exists())
            throw DbError(QStringLiteral("Database file '%1' not found").arg(path));
        if (!fi.isReadable())
            throw DbError(QStringLiteral("Database file '%1' cannot be read: %2").arg(path, QStringLiteral("Permission denied")));
    }
    sqlite3* h = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &h, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = sqliteMessage(h, rc);
        sqlite3_close_v2(h);
        throw DbError(QStringLiteral("Database file '%1' cannot be opened: %2").arg(path, msg), kindOf(rc));
    }
    if (!create) {
        // A foreign or damaged file is caught here, before anything can be written to it.
        if (!hasDatabaseHeader(h)) {
            sqlite3_close_v2(h);
            throw DbError(QStringLiteral("'%1' is not a database file of this program or is damaged").arg(path), DbError::Kind::Damaged);
        }
        if (!fi.isWritable() || !QFileInfo(fi.absolutePath()).isWritable()) {
            sqlite3_close_v2(h);
            throw DbError(QStringLiteral("Database file '%1' is read-only: changes could not be saved").arg(path), DbError::Kind::ReadOnly);
        }
    }
    sqlite3_extended_result_codes(h, 1);
    sqlite3_busy_timeout(h, 3000);
    sqlite::addTextIndexFunctions(h);
    auto conn = std::make_unique<SqliteConnection>(h);
    try {
        if (create)
            conn->exec(QStringLiteral("PRAGMA journal_mode = WAL"));  // readers never wait for a writer
        conn->exec(QStringLiteral("PRAGMA synchronous = FULL"));
        conn->exec(QStringLiteral("PRAGMA journal_size_limit = %1").arg(kLogSizeLimit));
        conn->tables();  // reads the schema: a damaged header or schema shows up now
        conn->startJournal();
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("Database file '%1' cannot be opened: %2").arg(path, e.message()), e.kind());
    }
    return conn;
}

} // namespace db
