#pragma once
#include "database.h"
#include "dataset.h"
#include "datasource.h"

#include <QDate>
#include <QStringList>
#include <memory>
#include <vector>

namespace db {

class Param {
public:
    explicit Param(QString name = {}) : m_name(std::move(name)) {}
    const QString& name() const { return m_name; }
    const QVariant& value() const { return m_value; }
    void setValue(const QVariant& v) { m_value = v; }
    void setAsString(const QString& s) { m_value = s.toUtf8(); }
    void setAsInteger(qlonglong n) { m_value = n; }
    void setAsDate(const QDate& d) { m_value = d.isValid() ? QVariant(d.toString(Qt::ISODate).toLatin1()) : QVariant(); }
    void clear() { m_value = QVariant(); }

private:
    QString m_name;
    QVariant m_value;
};

// A read-only SQL query with parameters by name and by position. A query may be linked to a
// data source: it is then re-run whenever that source reports a move or a change.
class Query : public DataSet {
    Q_OBJECT
public:
    explicit Query(QObject* parent = nullptr);
    ~Query() override;

    const QString& databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString& n) { m_databaseName = n; }
    QString sql() const { return m_sql.join(QLatin1Char('\n')); }
    void setSql(const QStringList& lines);

    void prepare();
    bool prepared() const { return bool(m_stmt); }
    void unprepare();

    int paramCount() const { return int(m_params.size()); }
    Param& param(int index);                    // by position
    Param& paramByName(const QString& name);    // throws when missing

    // Linked data source: the query is closed and opened again (re-run against the table) when
    // it becomes active, scrolls, changes as a whole or its record changes as a whole; only
    // while the query is open and the linked data set is open.
    void setLinkedSource(DataSource* s);
    DataSource* linkedSource() const;
    // A further source whose notifications re-run the query in the same way.
    void addTriggerSource(DataSource* s);
    void rerun();
    int runCount() const { return m_runCount; }  // statements actually executed
    // The tables the query reads (lower case), as far as its text names them; none: any.
    const QStringList& readsTables() const { return m_tables; }

    void first() override;
    void last() override;
    void next() override;
    void prior() override;
    int recordCount() const { return int(m_rows.size()); }

protected:
    void doOpen() override;
    void doClose() override;
    void doPost() override;

private:
    class Link;
    void parseParams();
    void setPos(int pos, int distance);
    // other copies committed while this one waits: read again what depends on them
    void othersCommitted(const QStringList& tables);

    QString m_databaseName;
    QStringList m_sql;
    QString m_text;  // the SQL as handed to the engine
    QVector<Param> m_params;
    QVector<int> m_bindOrder;  // engine parameter -> our parameter
    std::shared_ptr<Database> m_db;
    QStringList m_tables;
    bool m_watching = false;
    std::unique_ptr<Statement> m_stmt;
    QVector<Row> m_rows;
    int m_pos = -1;
    std::unique_ptr<Link> m_link;
    std::vector<std::unique_ptr<Link>> m_triggers;

    // The rows of the last run stay valid while nothing in the database changed.
    bool m_haveLast = false;
    ChangeStamp m_lastStamp;
    QVector<QVariant> m_lastParams;
    QVector<FieldDef> m_lastDefs;
    QVector<Row> m_lastRows;
    int m_runCount = 0;
};

} // namespace db
