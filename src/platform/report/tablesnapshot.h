#pragma once
// The rows of a table in its active order, with names looked up in other tables, from one
// consistent view of the data (db::SnapshotReader): every page comes from the same state,
// whatever this or another program copy commits meanwhile. The shared cursor of the table is
// never moved.
#include "source.h"

#include "db/snapshot.h"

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
    qint64 count() override { return m_reader->count(); }
    QVector<db::Row> rows(qint64 first, int n) override { return m_reader->rows(first, n); }
    QString text(const db::Row& row, int binding) const override;
    QVariant value(const db::Row& row, int binding) const override;
    db::FieldType type(int binding) const override;
    // Whether the rows come from one view (the database lets readers hold one beside writers).
    bool consistent() const { return m_reader->consistent(); }

private:
    db::Table& m_table;
    QString m_name;
    QVector<Lookup> m_lookups;
    QVector<db::Field*> m_lookupFields;
    std::unique_ptr<db::SnapshotReader> m_reader;
};

} // namespace report
