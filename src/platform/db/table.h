#pragma once
#include "dataset.h"
#include "keyset.h"
#include "dberror.h"
#include "sql.h"

#include <QHash>
#include <memory>

namespace db {

class Database;

// A table component: a keyset cursor over one table in the order of its primary key or of a
// named index. Nothing ever loads the whole table; the current record is known by its key.
class Table : public KeysetDataSet {
    Q_OBJECT
public:
    explicit Table(QObject* parent = nullptr);
    ~Table() override;

    const QString& databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString& n) { m_databaseName = n; }
    const QString& tableName() const { return m_tableName; }
    void setTableName(const QString& n) { m_tableName = n; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool r);

    // Persistent fields: when any are defined the table exposes exactly these, and opening
    // fails unless the table has each of them with this type and size.
    Field* addPersistentField(const FieldDef& def, const QString& componentName = {});

    // The named index whose order the table follows; empty for the primary order. Selecting
    // it applies the pending record check and keeps the current record current.
    const QString& indexName() const { return m_indexName; }
    void setIndexName(const QString& name);

    bool canModify() const override { return !m_readOnly; }
    void insert() override;
    void first() override;
    void last() override;
    void next() override;
    void prior() override;
    void refresh() override;

    // Nearest-key search on the active index: the first record whose key is equal to or
    // greater than the value; the last record when every key is smaller; an empty value
    // goes to the first record.
    void findNearest(const QVariant& key);
    bool findKey(const QVariant& key);
    // Makes the first record (in the active order) whose field equals the value current.
    bool locate(const QString& fieldName, const QVariant& value);
    // The value of resultField in the row whose keyField equals key, without moving.
    QVariant lookup(const QString& keyField, const QVariant& key, const QString& resultField);

    // Removes every record, keeping the table.
    void emptyTable();
    qint64 recordCount() override;

    // Grid support: rows around a given row, without moving the cursor.
    QVector<Row> rowsAfter(const Row* from, int count) override;   // from == nullptr: from the start
    QVector<Row> rowsBefore(const Row* from, int count) override;  // from == nullptr: from the end, nearest first
    QVector<Row> rowsAt(qint64 offset, int count) override;
    qint64 positionOf(const Row& row) override;  // number of rows before it in the active order
    void goToRow(const Row& row) override;       // makes that row current (pending record check first)

    Database* database() const { return m_db.get(); }
    const QString& realTableName() const { return m_realName; }
    const QStringList& physicalColumns() const { return m_columns; }
    const QVector<FieldDef>& physicalFields() const { return m_physical; }
    const QStringList& keyColumns() const { return m_pkColumns; }
    // The table and its active order as the statements read them.
    const CursorShape& cursorShape() const { return m_shape; }
    Row physicalRecord() const;  // current record without the row id
    // The current record read again; when another user changed or deleted it since this copy
    // read it, throws saying so, ending with `refused` (what was not done).
    Row currentAsStored(const QString& refused);

protected:
    void doOpen() override;
    void doClose() override;
    void doPost() override;
    void doDelete() override;
    void beforeEdit() override;
    Row emptyRecord() const override;

private:
    // hot statements, prepared once per order
    enum Hot { First, Last, Next, Prior, NextInNulls, FirstNonNull, PriorInNulls, LastNull, ById, Nearest, HotCount };
    // up to n rows after / before `from`, appended to out; one statement per stretch of keys
    void seekNextN(const Row& from, int n, QVector<Row>& out);
    void seekPriorN(const Row& from, int n, QVector<Row>& out);
    int fetchMany(Statement& st, QVector<Row>& out);
    Statement& hot(Hot h, bool oneRow = false);
    // the statement for up to n rows, its limit (parameter limitIndex) bound; one row has its own
    Statement& hotFor(Hot h, int n, int limitIndex);
    Statement& insertStmt(const QStringList& columns);  // an insert that gives the new row id
    Statement& stmt(const QString& sql);
    bool fetchOne(Statement& st, Row& out);
    void moveTo(const Row& row, bool bof, bool eof, int distance);
    bool readByRowId(qint64 id, Row& out);
    // whether the row of this id holds these values of the columns
    bool rowHolds(qint64 id, const QStringList& columns, const QVector<QVariant>& values);
    bool readByRowIdCached(qint64 id, Row& out);
    bool seekNext(const Row& from, Row& out);
    bool seekPrior(const Row& from, Row& out);
    bool seekFirst(Row& out);
    bool seekLast(Row& out);
    QVariant keyOf(const Row& r) const { return m_keyColumn >= 0 ? r.value(m_keyColumn) : QVariant(); }
    int columnIndex(const QString& name) const;
    void buildOrder();
    void ensureOpen() const;
    const SqlBuilder& sql() const;
    [[noreturn]] void fail(const QString& message) const;
    [[noreturn]] void fail(const QString& message, const DbError& cause) const;  // of the cause's kind

    QString m_databaseName;
    QString m_tableName;
    QString m_indexName;
    bool m_readOnly = false;

    std::shared_ptr<Database> m_db;
    QString m_realName;
    QStringList m_columns;
    QStringList m_pkColumns;
    int m_autoIncColumn = -1;
    int m_rowIdKeyColumn = -1;  // the integer primary key column that is the row id, if any
    // A post whose connection broke may have been saved with its answer lost: repeated, it
    // finds its own write rather than another copy's (a row already so, a number already used).
    bool m_postInDoubt = false;
    qint64 m_reserved = 0;  // the number given out for the new row being inserted
    QVector<FieldDef> m_physical;

    QVector<FieldDef> m_persistentDefs;
    QVector<Field*> m_persistent;

    // the active order: optional key column, then the row id
    int m_keyColumn = -1;
    Field* m_keyField = nullptr;  // the field of the key column, when the table exposes it
    CursorShape m_shape;
    QHash<QString, std::shared_ptr<Statement>> m_stmts;
    // rows found by their key for lookups, good while nothing was committed since
    QHash<qint64, Row> m_byId;
    ChangeStamp m_byIdStamp;
    bool m_byIdValid = false;
    std::unique_ptr<Statement> m_hot[HotCount];
    std::unique_ptr<Statement> m_hotOne[HotCount];  // the single steps
};

} // namespace db
