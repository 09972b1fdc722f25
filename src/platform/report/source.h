#pragma once
// Where a report's data come from: the rows of its detail band, and the values that stay the
// same on every page (current records of other data sets).
#include "db/dataset.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <memory>

namespace report {

// The rows of a report's data set, read by position without moving any shared cursor.
class RowSource {
public:
    virtual ~RowSource() = default;
    // A handle for the text of dataSet.field in every row; -1 when the rows do not supply it.
    virtual int bind(const QString& dataSet, const QString& field) = 0;
    virtual qint64 count() = 0;
    // Up to n rows from position first (0-based), in the report's order.
    virtual QVector<db::Row> rows(qint64 first, int n) = 0;
    virtual QString text(const db::Row& row, int binding) const = 0;
    // The typed value (QString, int, double, QDate or null) and the field's type, for rows handed
    // on as data rather than printed; by default the text.
    virtual QVariant value(const db::Row& row, int binding) const { return text(row, binding); }
    virtual db::FieldType type(int) const { return db::FieldType::String; }
};

// Everything one layout run reads: the rows, the fixed values and the moment of printing.
struct ReportData {
    std::shared_ptr<RowSource> rows;    // null: the report has no data set
    QHash<QString, QString> fixed;      // "DataSet.Field" -> text
    QDateTime moment = QDateTime::currentDateTime();
    static QString key(const QString& dataSet, const QString& field) { return dataSet + QLatin1Char('.') + field; }
};

// Texts of the current record of a data set (its edit buffer while editing), for ReportData::fixed.
void addCurrentRecord(QHash<QString, QString>& fixed, const QString& name, const db::DataSet& ds);

// Rows of a data set collected by walking it once; the walk leaves it on its last record.
class CollectedRows : public RowSource {
public:
    CollectedRows(db::DataSet& ds, QString name);
    int bind(const QString& dataSet, const QString& field) override;
    qint64 count() override { return m_rows.size(); }
    QVector<db::Row> rows(qint64 first, int n) override;
    QString text(const db::Row& row, int binding) const override;
    QVariant value(const db::Row& row, int binding) const override;
    db::FieldType type(int binding) const override;

private:
    db::DataSet& m_ds;
    QString m_name;
    QVector<db::Row> m_rows;
};

} // namespace report
