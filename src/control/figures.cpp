#include "figures.h"

#include "duestate.h"

#include "db/database.h"
#include "db/field.h"
#include "db/query.h"

#include <QLocale>

#include <algorithm>

namespace control {

qint64 ExecutorLine::value(Part p) const
{
    switch (p) {
    case Part::Due: return due;
    case Part::OnTime: return onTime;
    case Part::Late: return late;
    case Part::Overdue: return overdue;
    case Part::Open: return open;
    }
    return 0;
}

qint64 Discipline::largest() const
{
    qint64 m = 0;
    for (const ExecutorLine& l : lines)
        m = std::max(m, l.due);
    return m;
}

namespace {

// The cards counted, from both tables: executor code, due date, execution date, and where.
QString countedCards(const QString& extraColumns)
{
    const QString cols = QStringLiteral("c.Isp AS Isp, c.Date_isp AS Due, c.Data_isp AS Done") + extraColumns;
    return QStringLiteral("SELECT %1, 0 AS Archived FROM Doc_in c WHERE c.Date_isp >= :From AND c.Date_isp <= :Till "
                          "AND (c.Data_isp IS NOT NULL OR c.Kontrol = 'Контроль') "
                          "UNION ALL "
                          "SELECT %1, 1 AS Archived FROM Doc_inA c WHERE c.Date_isp >= :From AND c.Date_isp <= :Till "
                          "AND (c.Data_isp IS NOT NULL OR c.Kontrol = 'Контроль')")
        .arg(cols);
}

QString dayNumber(const QString& alias, const QString& e)
{
    return db::Database::open(alias)->connection().sql().dayNumber(e);
}

QString partCondition(Part p)
{
    switch (p) {
    case Part::Due: return QStringLiteral("1 = 1");
    case Part::OnTime: return QStringLiteral("k.Done IS NOT NULL AND k.Done <= k.Due");
    case Part::Late: return QStringLiteral("k.Done > k.Due");
    case Part::Overdue: return QStringLiteral("k.Done IS NULL AND k.Due < :Today");
    case Part::Open: return QStringLiteral("k.Done IS NULL AND k.Due >= :Today");
    }
    return {};
}

void bindPeriod(db::Query& q, const QDate& from, const QDate& to, const QDate& today)
{
    q.paramByName(QStringLiteral("From")).setAsDate(from);
    q.paramByName(QStringLiteral("Till")).setAsDate(to);
    for (int i = 0; i < q.paramCount(); ++i)
        if (q.param(i).name().compare(QLatin1String("Today"), Qt::CaseInsensitive) == 0)
            q.param(i).setAsDate(today);
}

qint64 asCount(db::Query& q, const char* name) { return q.fieldByName(QString::fromLatin1(name))->value().toLongLong(); }

} // namespace

QString disciplineSql(const QString& alias)
{
    const QString lateDays = dayNumber(alias, QStringLiteral("k.Done")) + QStringLiteral(" - ") + dayNumber(alias, QStringLiteral("k.Due"));
    return QStringLiteral("SELECT e.Id AS Executor_id, e.Isp AS Executor, count(*) AS Due_n, "
                          "sum(CASE WHEN %2 THEN 1 ELSE 0 END) AS On_time, "
                          "sum(CASE WHEN %3 THEN 1 ELSE 0 END) AS Late, "
                          "sum(CASE WHEN %3 THEN %1 ELSE 0 END) AS Late_days, "
                          "sum(CASE WHEN %4 THEN 1 ELSE 0 END) AS Overdue, "
                          "sum(CASE WHEN %5 THEN 1 ELSE 0 END) AS Open_n "
                          "FROM (%6) k LEFT JOIN Isp_in e ON e.Id = k.Isp "
                          "GROUP BY e.Id, e.Isp")
        .arg(lateDays, partCondition(Part::OnTime), partCondition(Part::Late), partCondition(Part::Overdue), partCondition(Part::Open),
             countedCards({}));
}

Discipline readDiscipline(const QString& alias, const QDate& from, const QDate& to, const QDate& today)
{
    Discipline d;
    d.from = from;
    d.to = to;
    d.today = today;
    db::Query q;
    q.setDatabaseName(alias);
    q.setSql({disciplineSql(alias)});
    q.prepare();
    bindPeriod(q, from, to, today);
    q.open();
    for (q.first(); !q.eof() && !q.isEmpty(); q.next()) {
        ExecutorLine l;
        l.executorId = q.fieldByName(QStringLiteral("Executor_id"))->value();
        if (l.executorId.isValid() && !l.executorId.isNull()) {
            l.executorId = l.executorId.toLongLong();
            l.executor = q.fieldByName(QStringLiteral("Executor"))->asString();
        } else {
            l.executorId = QVariant();
            l.executor = kNoExecutor;
        }
        l.due = asCount(q, "Due_n");
        l.onTime = asCount(q, "On_time");
        l.late = asCount(q, "Late");
        l.lateDays = asCount(q, "Late_days");
        l.overdue = asCount(q, "Overdue");
        l.open = asCount(q, "Open_n");
        d.lines << l;
    }
    q.close();
    std::sort(d.lines.begin(), d.lines.end(), [](const ExecutorLine& a, const ExecutorLine& b) {
        const bool an = a.executorId.isNull(), bn = b.executorId.isNull();
        if (an != bn)
            return bn;
        const int c = QString::localeAwareCompare(a.executor, b.executor);
        return c != 0 ? c < 0 : a.executorId.toLongLong() < b.executorId.toLongLong();
    });
    d.total.executor = QStringLiteral("Всего");
    for (const ExecutorLine& l : d.lines) {
        d.total.due += l.due;
        d.total.onTime += l.onTime;
        d.total.late += l.late;
        d.total.lateDays += l.lateDays;
        d.total.overdue += l.overdue;
        d.total.open += l.open;
    }
    return d;
}

QVector<DocumentRow> readDocuments(const QString& alias, const Discipline& d, const ExecutorLine& line, bool allExecutors, Part part)
{
    QString executor;
    if (!allExecutors)
        executor = line.executorId.isNull() ? QStringLiteral(" AND e.Id IS NULL") : QStringLiteral(" AND e.Id = :Executor");
    db::Query q;
    q.setDatabaseName(alias);
    q.setSql({QStringLiteral("SELECT k.Archived AS Archived, k.Id AS Id, k.Regnom AS Regnom, k.Dated AS Dated, k.Due AS Due, k.Done AS Done, "
                             "k.Kontrol AS Kontrol, e.Isp AS Executor FROM (%1) k LEFT JOIN Isp_in e ON e.Id = k.Isp WHERE %2%3 "
                             "ORDER BY k.Due, k.Archived, k.Id")
                  .arg(countedCards(QStringLiteral(", c.Id AS Id, c.Regnom AS Regnom, c.\"Date\" AS Dated, c.Kontrol AS Kontrol")),
                       partCondition(part), executor)});
    q.prepare();
    bindPeriod(q, d.from, d.to, d.today);
    if (!allExecutors && !line.executorId.isNull())
        q.paramByName(QStringLiteral("Executor")).setAsInteger(line.executorId.toLongLong());
    q.open();
    QVector<DocumentRow> out;
    for (q.first(); !q.eof() && !q.isEmpty(); q.next()) {
        DocumentRow r;
        r.archived = q.fieldByName(QStringLiteral("Archived"))->value().toLongLong() != 0;
        r.id = q.fieldByName(QStringLiteral("Id"))->value().toLongLong();
        r.regnom = q.fieldByName(QStringLiteral("Regnom"))->asString();
        r.date = q.fieldByName(QStringLiteral("Dated"))->asDate();
        r.due = q.fieldByName(QStringLiteral("Due"))->asDate();
        r.done = q.fieldByName(QStringLiteral("Done"))->asDate();
        r.kontrol = q.fieldByName(QStringLiteral("Kontrol"))->asString();
        const QVariant ex = q.fieldByName(QStringLiteral("Executor"))->value();
        r.executor = ex.isNull() ? kNoExecutor : q.fieldByName(QStringLiteral("Executor"))->asString();
        out << r;
    }
    q.close();
    return out;
}

QString partTitle(Part p)
{
    switch (p) {
    case Part::Due: return QStringLiteral("Срок в периоде");
    case Part::OnTime: return QStringLiteral("Исполнено в срок");
    case Part::Late: return QStringLiteral("Исполнено с опозданием");
    case Part::Overdue: return QStringLiteral("Просрочено");
    case Part::Open: return QStringLiteral("Срок не наступил");
    }
    return {};
}

QString shareText(double share)
{
    if (share < 0)
        return QStringLiteral("—");
    return QStringLiteral("%1 %").arg(qRound(share));
}

QString averageText(double days, qint64 late)
{
    if (late <= 0)
        return QStringLiteral("—");
    return QLocale(QLocale::Russian).toString(days, 'f', 1);
}

} // namespace control
