#pragma once
// What differs between SQL engines lives behind these two interfaces: a connection and its
// prepared statements, plus the few dialect strings the data engine needs.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

namespace db {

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
};

struct ColumnInfo {
    QString name;
    QString declaredType;
    bool primaryKey = false;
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
    qint64 others = 0;  // the file's data version: moves with commits of other connections
    qint64 rollbacks = 0;  // a rollback undoes changes already counted in `own`
    bool operator==(const ChangeStamp&) const = default;
};

class Connection {
public:
    virtual ~Connection() = default;
    virtual std::unique_ptr<Statement> prepare(const QString& sql) = 0;
    virtual void exec(const QString& sql) = 0;
    virtual qint64 lastInsertId() = 0;
    virtual qint64 changes() = 0;
    // What has changed so far, with other connections' commits as seen by a read transaction
    // that began after the read epoch freshSince (one begins now when none did).
    virtual ChangeStamp changeStamp(quint64 freshSince) = 0;
    virtual void begin(bool immediate) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() = 0;

    virtual QStringList tables() = 0;
    virtual QVector<ColumnInfo> columns(const QString& table) = 0;
    virtual QVector<IndexInfo> indexes(const QString& table) = 0;
    virtual bool autoIncrement(const QString& table) = 0;

    // dialect
    virtual QString quote(const QString& identifier) const = 0;
    virtual QString rowIdColumn() const = 0;  // column that orders rows last and never repeats
    virtual QString upsertSql(const QString& table, const QStringList& columns, const QStringList& keyColumns) const = 0;
};

// Opens an SQLite database file; throws DbError with a message naming what is wrong.
std::unique_ptr<Connection> openSqlite(const QString& filePath, bool create = false);

} // namespace db
