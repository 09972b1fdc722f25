#pragma once
// The report "Исполнительская дисциплина": the figures of the execution control per executor
// with a bar of each one's parts, on A4 landscape, the period and the date printed.
#include "figures.h"

#include "report/quickrep.h"

namespace control {

// The colours of the parts, the same on the screen and on paper (0xRRGGBB).
constexpr quint32 kOnTimeColour = 0x43A047, kLateColour = 0xFFB300, kOverdueColour = 0xD32F2F, kOpenColour = 0x90A4AE;
// The parts a bar is made of, in order, with their colours.
struct BarPart {
    Part part;
    quint32 colour;
};
inline const BarPart kBarParts[] = {{Part::OnTime, kOnTimeColour}, {Part::Late, kLateColour}, {Part::Overdue, kOverdueColour},
                                    {Part::Open, kOpenColour}};

report::ReportDef disciplineDefinition();

// The figures as the report's rows: one per executor, then the total (its bar left empty).
class DisciplineRows : public report::RowSource {
public:
    explicit DisciplineRows(Discipline d);
    int bind(const QString& dataSet, const QString& field) override;
    qint64 count() override { return m_rows.size(); }
    QVector<db::Row> rows(qint64 first, int n) override;
    QString text(const db::Row& row, int binding) const override;

private:
    QStringList m_fields;
    QVector<db::Row> m_rows;
};

class DisciplineReport : public report::QuickRep {
    Q_OBJECT
public:
    explicit DisciplineReport(QObject* parent = nullptr);
    // The period the next layout reads, judged on `today`.
    void setPeriod(const QDate& from, const QDate& to, const QDate& today);

protected:
    report::ReportData prepare() override;

private:
    QDate m_from, m_to, m_today;
};

DisciplineReport* disciplineReport();

} // namespace control
