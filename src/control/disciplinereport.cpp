#include "disciplinereport.h"

#include "data/dm1.h"
#include "reports/common.h"
#include "reports/items.h"

#include <QLocale>

namespace control {

using namespace reports::items;

namespace {
const QString kSet = QStringLiteral("Discipline");
const QString kLegend = QStringLiteral("Legend");
QString date(const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

// The columns, left to right: heading, field, left edge (mm).
struct Column {
    const char* name;
    const char* heading;
    const char* field;
    double left, width;
};
const Column kColumns[] = {
    {"Executor", "Исполнитель", "Executor", 1.0, 66},   {"Due", "Срок в периоде", "Due_n", 68.0, 21},
    {"OnTime", "В срок", "On_time", 91.0, 10},          {"Late", "С опозданием", "Late", 102.0, 19},
    {"LateAvg", "Ср. дней", "Late_avg", 123.0, 12},     {"Overdue", "Просрочено", "Overdue", 137.0, 16},
    {"Open", "Не наступил", "Open_n", 155.0, 17},       {"Share", "Доля в срок", "Share", 174.0, 17},
};
constexpr double kBarLeft = 194.0, kBarWidth = 82.0;
} // namespace

report::ReportDef disciplineDefinition()
{
    report::ReportDef d;
    d.name = QStringLiteral("Discipline");
    d.orientation = report::Orientation::Landscape;
    d.dataSet = kSet;
    report::Band title;
    title.name = QStringLiteral("Title");
    title.kind = report::BandKind::Title;
    title.height = 30;
    title.items = {text("Vedom", QStringLiteral("T_const"), QStringLiteral("Vedom"), 4.2, 2.1, 9.3, 4.0, arial(8)),
                   text("Mesto", QStringLiteral("T_const"), QStringLiteral("Mesto"), 4.2, 6.3, 7.9, 4.5, arial(8)),
                   text("Name", QStringLiteral("T_const"), QStringLiteral("Name"), 4.2, 10.6, 7.4, 4.0, arial(8)),
                   label("Title1", QStringLiteral("ИСПОЛНИТЕЛЬСКАЯ ДИСЦИПЛИНА"), 100.0, 4.2, 80, 7.9, bold(12)),
                   text("Period", QStringLiteral("Report"), QStringLiteral("Period"), 100.0, 10.6, 90, 5.0, arial(12)),
                   text("Today", QStringLiteral("Report"), QStringLiteral("Today"), 100.0, 16.0, 90, 4.5, arial(10)),
                   sysData("Printed", 239.2, 4.2, 18.0, 4.5, arial(10))};
    // the legend of the bars' colours
    double x = kBarLeft;
    for (const BarPart& p : kBarParts) {
        Item box;
        box.name = QStringLiteral("Legend") + QString::number(int(p.part));
        box.kind = ItemKind::Bar;
        box.box = {x, 23.0, 4.0, 3.5};
        box.dataSet = kLegend;
        box.fields = {QStringLiteral("One")};
        box.scaleField = QStringLiteral("One");
        box.fills = {p.colour};
        title.items << box;
        const QString words = p.part == Part::OnTime ? QStringLiteral("в срок")
                            : p.part == Part::Late   ? QStringLiteral("с опозданием")
                            : p.part == Part::Overdue ? QStringLiteral("просрочено")
                                                      : QStringLiteral("срок не наступил");
        title.items << label(qPrintable(QStringLiteral("LegendText") + QString::number(int(p.part))), words, x + 5, 22.8, 20, 4.0, arial(8));
        x += p.part == Part::OnTime ? 16 : 24;
    }
    report::Band header;
    header.name = QStringLiteral("Header");
    header.kind = report::BandKind::ColumnHeader;
    header.height = 6.6;
    header.items << rule("HeadTop", 0.1, 0.0, 277.0);
    for (const Column& c : kColumns)
        header.items << label(c.name, QString::fromUtf8(c.heading), c.left, 1.0, c.width, 4.5, arial(8));
    header.items << label("Chart", QStringLiteral("Части (по числу документов)"), kBarLeft, 1.0, kBarWidth, 4.5, arial(8));
    header.items << rule("HeadBottom", 6.5, 0.0, 277.0);
    report::Band detail;
    detail.name = QStringLiteral("Detail");
    detail.kind = report::BandKind::Detail;
    detail.height = 7.0;
    for (const Column& c : kColumns)
        detail.items << text(qPrintable(QStringLiteral("Row") + QString::fromLatin1(c.name)), kSet, QString::fromLatin1(c.field), c.left,
                             1.0, c.width, 4.5, arial(9));
    Item bar;
    bar.name = QStringLiteral("Bar");
    bar.kind = ItemKind::Bar;
    bar.box = {kBarLeft, 1.2, kBarWidth, 4.4};
    bar.dataSet = kSet;
    for (const BarPart& p : kBarParts) {
        bar.fields << QString::fromLatin1(p.part == Part::OnTime ? "On_time" : p.part == Part::Late ? "Late" : p.part == Part::Overdue ? "Overdue" : "Open_n");
        bar.fills << p.colour;
    }
    bar.scaleField = QStringLiteral("Scale");
    detail.items << bar;
    detail.items << rule("RowRule", 6.9, 0.0, 277.0);
    d.bands = {title, header, detail};
    return d;
}

DisciplineRows::DisciplineRows(Discipline d)
    : m_fields{QStringLiteral("Executor"), QStringLiteral("Due_n"), QStringLiteral("On_time"), QStringLiteral("Late"),
               QStringLiteral("Late_avg"), QStringLiteral("Overdue"), QStringLiteral("Open_n"), QStringLiteral("Share"),
               QStringLiteral("Scale")}
{
    const qint64 scale = d.largest();
    const auto add = [&](const ExecutorLine& l, qint64 lineScale) {
        m_rows << db::Row{l.executor,
                          QString::number(l.due),
                          QString::number(l.onTime),
                          QString::number(l.late),
                          averageText(l.averageLate(), l.late),
                          QString::number(l.overdue),
                          QString::number(l.open),
                          shareText(l.onTimeShare()),
                          QString::number(lineScale)};
    };
    for (const ExecutorLine& l : d.lines)
        add(l, scale);
    if (!d.lines.isEmpty())
        add(d.total, 0);
}

int DisciplineRows::bind(const QString& dataSet, const QString& field)
{
    if (dataSet.compare(kSet, Qt::CaseInsensitive) != 0)
        return -1;
    return int(m_fields.indexOf(field));
}

QVector<db::Row> DisciplineRows::rows(qint64 first, int n) { return m_rows.mid(first, n); }

QString DisciplineRows::text(const db::Row& row, int binding) const { return row.value(binding).toString(); }

DisciplineReport::DisciplineReport(QObject* parent) : report::QuickRep(disciplineDefinition(), parent) {}

void DisciplineReport::setPeriod(const QDate& from, const QDate& to, const QDate& today)
{
    m_from = from;
    m_to = to;
    m_today = today;
}

report::ReportData DisciplineReport::prepare()
{
    report::ReportData data;
    if (DM1)
        report::addCurrentRecord(data.fixed, QStringLiteral("T_const"), *DM1->T_const);
    data.fixed.insert(report::ReportData::key(QStringLiteral("Report"), QStringLiteral("Period")),
                      QStringLiteral("за период с %1 по %2 (срок исполнения)").arg(date(m_from), date(m_to)));
    data.fixed.insert(report::ReportData::key(QStringLiteral("Report"), QStringLiteral("Today")),
                      QStringLiteral("по состоянию на %1").arg(date(m_today)));
    data.fixed.insert(report::ReportData::key(kLegend, QStringLiteral("One")), QStringLiteral("1"));
    data.rows = std::make_shared<DisciplineRows>(readDiscipline(QStringLiteral("Doc"), m_from, m_to, m_today));
    return data;
}

DisciplineReport* disciplineReport() { return reports::instance<DisciplineReport>(); }

} // namespace control
