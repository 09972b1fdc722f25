#include "searchreport.h"

#include "results.h"

#include "db/field.h"
#include "db/table.h"
#include "reports/common.h"
#include "reports/items.h"

using namespace reports::items;
using report::Band;
using report::BandKind;

namespace search {

namespace {
const QString kSet = QStringLiteral("Search");
QString S(const char* s) { return QString::fromUtf8(s); }

// The rows of a search of its own, read in pages by key as the layout asks for them.
class ResultRows : public report::RowSource {
public:
    ResultRows(const Criteria& c, const QString& alias)
    {
        m_results.setDatabaseName(alias);
        m_results.search(c, false);
    }
    int bind(const QString& dataSet, const QString& field) override
    {
        if (dataSet.compare(kSet, Qt::CaseInsensitive) != 0)
            return -1;
        db::Field* f = m_results.findField(field);
        return f ? f->column() : -1;
    }
    qint64 count() override
    {
        if (m_count < 0)
            m_count = m_results.countNow();
        return m_count;
    }
    QVector<db::Row> rows(qint64 first, int n) override
    {
        // pages are asked for in order: the next one is read on from the last row given
        QVector<db::Row> out = first == m_next && !m_last.isEmpty() ? m_results.rowsAfter(&m_last, n)
                               : first == 0                         ? m_results.rowsAfter(nullptr, n)
                                                                    : m_results.rowsAt(first, n);
        if (!out.isEmpty()) {
            m_last = out.last();
            m_next = first + out.size();
        }
        return out;
    }
    QString text(const db::Row& row, int binding) const override
    {
        db::Field* f = m_results.field(binding);
        return f ? f->textOf(row.value(binding)) : QString();
    }
    // handed on as data: the dates as dates
    QVariant value(const db::Row& row, int binding) const override
    {
        db::Field* f = m_results.field(binding);
        return f ? f->valueOf(row.value(binding)) : QVariant();
    }
    db::FieldType type(int binding) const override
    {
        db::Field* f = m_results.field(binding);
        return f ? f->dataType() : db::FieldType::String;
    }

private:
    Results m_results;
    qint64 m_count = -1;
    db::Row m_last;
    qint64 m_next = -1;
};

QString bookName(const QString& alias, const char* table, const QVariant& code)
{
    const QString name = QString::fromLatin1(table) == QLatin1String("Isp_in") ? QStringLiteral("Isp")
                         : QString::fromLatin1(table) == QLatin1String("Client") ? QStringLiteral("Name")
                                                                                  : QString::fromLatin1(table);
    db::Table t;
    t.setDatabaseName(alias);
    t.setTableName(QString::fromLatin1(table));
    t.open();
    const QString s = t.lookup(QStringLiteral("Id"), code, name).toString();
    return s.isEmpty() ? code.toString() : s;
}
} // namespace

QString describeCriteria(const Criteria& c, const QString& alias)
{
    return c.describe([&](const char* table, const QVariant& code) { return bookName(alias, table, code); });
}

report::ReportDef searchListDefinition()
{
    report::ReportDef d;
    d.name = QStringLiteral("SearchList");
    d.orientation = report::Orientation::Landscape;
    d.dataSet = kSet;
    Band title{QStringLiteral("Title"), BandKind::Title, 18.0, {
        text("Vedom", QStringLiteral("T_const"), "Vedom", 4.2, 2.1, 60.0, 4.0, arial(8)),
        label("Heading", S("Результаты поиска"), 118.0, 2.1, 50.0, 6.0, bold(12)),
        sysData("Moment", 239.2, 2.1, 30.0, 4.5, arial(10)),
        text("Criteria", kSet, "Criteria", 4.2, 10.0, 268.0, 5.0, arial(10)),
    }};
    report::Item page = sysData("Page", 250.0, 0.0, 27.0, 4.5, arial(9));
    page.caption = S("Страница %1");
    Band header{QStringLiteral("Header"), BandKind::ColumnHeader, 12.0, {
        page,
        rule("Rule1", 5.2, 0.0, 277.0),
        label("WhereTitle", S("Где"), 0.0, 5.6, 24.0, 4.5, arial(10)),
        label("NumberTitle", S("Номер"), 27.0, 5.6, 20.0, 4.5, arial(10)),
        label("DateTitle", S("Дата"), 49.0, 5.6, 20.0, 4.5, arial(10)),
        label("TypeTitle", S("Тип"), 70.0, 5.6, 28.0, 4.5, arial(10)),
        label("PartyTitle", S("Корреспондент, адресат"), 99.0, 5.6, 48.0, 4.5, arial(10)),
        label("TitleTitle", S("Название"), 149.0, 5.6, 80.0, 4.5, arial(10)),
        label("DueTitle", S("Срок"), 231.0, 5.6, 20.0, 4.5, arial(10)),
        label("StateTitle", S("Состояние"), 252.0, 5.6, 25.0, 4.5, arial(10)),
        rule("Rule2", 11.4, 0.0, 277.0),
    }};
    Band detail{QStringLiteral("Detail"), BandKind::Detail, 9.0, {
        text("Where", kSet, "Where", 0.0, 0.0, 26.0, 4.5, arial(8)),
        text("Number", kSet, "Number", 27.0, 0.0, 21.0, 4.5, arial(9)),
        text("Date", kSet, "Date", 49.0, 0.0, 20.0, 4.5, arial(9)),
        text("Type", kSet, "Type", 70.0, 0.0, 28.0, 4.5, arial(8)),
        text("Party", kSet, "Party", 99.0, 0.0, 48.0, 4.5, arial(8)),
        rich("Title", kSet, "Title", 149.0, 0.0, 80.0, 8.7, arial(8)),
        text("Due", kSet, "Due", 231.0, 0.0, 20.0, 4.5, arial(9)),
        text("State", kSet, "State", 252.0, 0.0, 25.0, 4.5, arial(8)),
        rule("Rule3", 8.6, 0.0, 277.0),
    }};
    d.bands = {title, header, detail};
    return d;
}

SearchList::SearchList(Criteria c, QString alias, QObject* parent)
    : report::QuickRep(searchListDefinition(), parent), m_criteria(std::move(c)), m_alias(std::move(alias))
{
}

report::ReportData SearchList::prepare()
{
    report::ReportData data;
    data.rows = std::make_shared<ResultRows>(m_criteria, m_alias);
    data.fixed.insert(report::ReportData::key(kSet, QStringLiteral("Criteria")), describeCriteria(m_criteria, m_alias));
    db::Table constants;
    constants.setDatabaseName(m_alias);
    constants.setTableName(QStringLiteral("Constant"));
    constants.open();
    report::addCurrentRecord(data.fixed, QStringLiteral("T_const"), constants);
    return data;
}

} // namespace search
