#pragma once
// The rows of a table in its active order, read by keyset from a connection of their own
// that holds one read transaction for the snapshot's life: every page comes from the same
// state of the data, whatever this or another program copy commits meanwhile. The shared
// cursor of the table is never moved.
#include "source.h"

#include "db/sql.h"

#include <QMap>

namespace db {
class Table;
class Field;
}

namespace report {

class TableSnapshot : public RowSource {
public:
    // A name looked up for each row: dataSet.field is the value of listField in the first row
    // of list whose listKey equals the row's keyField (empty when none has it).
    struct Lookup {
        QString dataSet, field;  // as the report's items name it, e.g. "T_tip", "Tip"
        QString keyField;        // in the table
        db::Table* list = nullptr;
        QString listKey;
    };

    TableSnapshot(db::Table& table, QString name, QVector<Lookup> lookups = {});
    ~TableSnapshot() override;

    int bind(const QString& dataSet, const QString& field) override;
    qint64 count() override;
    QVector<db::Row> rows(qint64 first, int n) override;
    QString text(const db::Row& row, int binding) const override;
    // Whether the rows come from one read transaction (the database allows readers beside writers).
    bool consistent() const { return m_held; }

private:
    db::Statement& stmt(const QString& sql);
    QVector<db::Row> read(db::Statement& st);
    void remember(qint64 first, const QVector<db::Row>& rows);

    db::Table& m_table;
    QString m_name;
    QVector<Lookup> m_lookups;
    QVector<db::Field*> m_lookupFields;
    std::unique_ptr<db::Connection> m_conn;
    bool m_held = false;
    int m_width = 0;     // columns of the table's row, the row id included
    int m_keyColumn = -1;
    QString m_select, m_from, m_asc, m_desc, m_key, m_rid;
    qint64 m_count = -1;
    QHash<QString, std::shared_ptr<db::Statement>> m_stmts;
    QMap<qint64, db::Row> m_after;  // position -> the row just before it, for keyset reads
};

} // namespace report
