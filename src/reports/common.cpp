#include "common.h"

#include "data/dm1.h"
#include "db/dberror.h"
#include "db/lookuplink.h"
#include "report/source.h"
#include "report/export.h"

namespace reports {

TDM1& dm()
{
    if (!DM1)
        throw db::DbError(QStringLiteral("The data module is not open"));
    return *DM1;
}

QString nameFor(db::DataSource* record, const QString& keyField, db::DataSource* list, const QString& field, bool positions)
{
    db::LookupLink link;
    link.setPositions(positions);
    link.setListSource(list);
    link.setListKey(QStringLiteral("Id"));
    link.setKeyField(keyField);
    link.setSource(record);
    link.reposition();
    return link.found() ? link.displayText(field) : QString();
}

void putNameFor(report::ReportData& data, const char* set, const char* field, db::DataSource* record, const char* keyField,
                db::DataSource* list, bool positions)
{
    data.fixed.insert(report::ReportData::key(QString::fromLatin1(set), QString::fromLatin1(field)),
                      nameFor(record, QString::fromLatin1(keyField), list, QString::fromLatin1(field), positions));
}

void numbersWherePlain(report::ExportTable& t, const QString& field)
{
    for (report::ExportColumn& c : t.columns)
        if (c.field.section(QLatin1Char('.'), 1).compare(field, Qt::CaseInsensitive) == 0)
            c.type = report::CellType::Number;
}

} // namespace reports
