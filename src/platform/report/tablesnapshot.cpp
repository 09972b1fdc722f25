#include "tablesnapshot.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/table.h"

namespace report {

namespace {
constexpr int kLookupBinding = 10000;  // bindings from here on name a lookup
}

TableSnapshot::TableSnapshot(db::Table& table, QString name, QVector<Lookup> lookups)
    : m_table(table), m_name(std::move(name)), m_lookups(std::move(lookups))
{
    if (!table.active() || !table.database())
        throw db::DbError(QStringLiteral("Table '%1' is not open").arg(m_name));
    QVector<db::LookupColumn> columns;
    for (const Lookup& l : m_lookups) {
        if (!l.list || !l.list->active())
            throw db::DbError(QStringLiteral("Table for '%1' is not open").arg(l.dataSet));
        // each name is checked against the open tables, so that no statement carries a name
        // the tables do not have
        const db::Field* key = table.fieldByName(l.keyField);
        db::Field* shown = l.list->fieldByName(l.field);
        const db::Field* listKey = l.list->fieldByName(l.listKey);
        m_lookupFields << shown;
        columns.push_back({table.physicalColumns().value(key->column()), l.list->realTableName(),
                           l.list->physicalColumns().value(listKey->column()), l.list->physicalColumns().value(shown->column())});
    }
    m_reader = std::make_unique<db::SnapshotReader>(table.database()->alias(), table.cursorShape(), columns);
}

TableSnapshot::~TableSnapshot() = default;

int TableSnapshot::bind(const QString& dataSet, const QString& field)
{
    if (dataSet.compare(m_name, Qt::CaseInsensitive) == 0) {
        db::Field* f = m_table.findField(field);
        return f ? int(m_table.fields().indexOf(f)) : -1;
    }
    for (int i = 0; i < m_lookups.size(); ++i)
        if (m_lookups[i].dataSet.compare(dataSet, Qt::CaseInsensitive) == 0 && m_lookups[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return kLookupBinding + i;
    return -1;
}

QString TableSnapshot::text(const db::Row& row, int binding) const
{
    if (binding >= kLookupBinding) {
        const int i = binding - kLookupBinding;
        return m_lookupFields[i]->textOf(row.value(m_reader->lookupColumn(i)));
    }
    db::Field* f = m_table.field(binding);
    return f ? f->textOf(row.value(f->column())) : QString();
}

QVariant TableSnapshot::value(const db::Row& row, int binding) const
{
    if (binding >= kLookupBinding) {
        const int i = binding - kLookupBinding;
        return m_lookupFields[i]->valueOf(row.value(m_reader->lookupColumn(i)));
    }
    db::Field* f = m_table.field(binding);
    return f ? f->valueOf(row.value(f->column())) : QVariant();
}

db::FieldType TableSnapshot::type(int binding) const
{
    if (binding >= kLookupBinding)
        return m_lookupFields[binding - kLookupBinding]->dataType();
    db::Field* f = m_table.field(binding);
    return f ? f->dataType() : db::FieldType::String;
}

} // namespace report
