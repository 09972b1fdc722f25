#include "source.h"

#include "db/field.h"

namespace report {

void addCurrentRecord(QHash<QString, QString>& fixed, const QString& name, const db::DataSet& ds)
{
    if (!ds.active())
        return;
    const db::Row& row = ds.activeRow();
    for (db::Field* f : ds.fields())
        fixed.insert(ReportData::key(name, f->fieldName()), row.isEmpty() ? QString() : f->textOf(row.value(f->column())));
}

CollectedRows::CollectedRows(db::DataSet& ds, QString name) : m_ds(ds), m_name(std::move(name))
{
    if (!ds.active())
        return;
    ds.first();
    while (!ds.isEmpty()) {
        m_rows.append(ds.currentRow());
        if (ds.eof())
            break;
        ds.next();
        if (ds.eof())
            break;
    }
}

int CollectedRows::bind(const QString& dataSet, const QString& field)
{
    if (dataSet.compare(m_name, Qt::CaseInsensitive) != 0)
        return -1;
    db::Field* f = m_ds.findField(field);
    return f ? m_ds.fields().indexOf(f) : -1;
}

QVector<db::Row> CollectedRows::rows(qint64 first, int n)
{
    if (first < 0 || first >= m_rows.size() || n <= 0)
        return {};
    return m_rows.mid(first, n);
}

QString CollectedRows::text(const db::Row& row, int binding) const
{
    db::Field* f = m_ds.field(binding);
    return f ? f->textOf(row.value(f->column())) : QString();
}

QVariant CollectedRows::value(const db::Row& row, int binding) const
{
    db::Field* f = m_ds.field(binding);
    return f ? f->valueOf(row.value(f->column())) : QVariant();
}

db::FieldType CollectedRows::type(int binding) const
{
    db::Field* f = m_ds.field(binding);
    return f ? f->dataType() : db::FieldType::String;
}

} // namespace report
