#pragma once
// The figures of the execution control: per executor, the documents due in a period and how
// they were executed, read from the register and its archive in one grouped query.
#include <QDate>
#include <QString>
#include <QVariant>
#include <QVector>

namespace control {

// What is counted, of the cards whose due date (`Date_isp`) lies in the period, bounds included:
// - executed: in the archive with an execution date (`Data_isp`), or in the register with one;
//   on time when `Data_isp` <= `Date_isp`, else late by the days between;
// - still open: on control ("Контроль") without an execution date, in the register or the
//   archive; overdue when due before today, else not yet due.
// A card that is neither (not on control and not executed) is not counted. A card whose executor code is empty or names no
// executor counts under "без исполнителя".
enum class Part { Due, OnTime, Late, Overdue, Open };

struct ExecutorLine {
    QVariant executorId;  // null: without an executor
    QString executor;
    qint64 due = 0, onTime = 0, late = 0, overdue = 0, open = 0;
    qint64 lateDays = 0;  // summed over the late ones
    double averageLate() const { return late > 0 ? double(lateDays) / double(late) : 0; }
    // The share executed on time of those whose due date has come or that were executed (a
    // card not yet due is no fault of anyone's); negative when there are none.
    double onTimeShare() const
    {
        const qint64 came = onTime + late + overdue;
        return came > 0 ? 100.0 * double(onTime) / double(came) : -1;
    }
    qint64 value(Part p) const;
};

struct Discipline {
    QDate from, to, today;
    QVector<ExecutorLine> lines;  // by executor name, "без исполнителя" last
    ExecutorLine total;           // every line summed; its executor is "Всего"
    qint64 largest() const;       // the largest number due of one executor
};

// Reads the figures through the database of the alias (every engine alike); throws db::DbError.
Discipline readDiscipline(const QString& alias, const QDate& from, const QDate& to, const QDate& today);

// One document behind a figure.
struct DocumentRow {
    bool archived = false;
    qint64 id = 0;
    QString regnom, executor;
    QDate date, due, done;
    QString kontrol;
};
// The documents behind one figure: of one executor (line.executorId; the total line: all) and
// one part, in order of due date.
QVector<DocumentRow> readDocuments(const QString& alias, const Discipline& d, const ExecutorLine& line, bool allExecutors, Part part);

// The SQL text of the grouped query for an engine (its day numbers), for the benchmark's raw run.
QString disciplineSql(const QString& alias);

QString partTitle(Part p);
// "85 %" or "—"
QString shareText(double share);
// "2,5" or "—"
QString averageText(double days, qint64 late);

} // namespace control
