#pragma once
// The results of a search as a data set that a grid reads by key around what it shows: a
// million hits scroll like the register. The first rows are read at once; how many there are
// is counted meanwhile on a connection of its own, and a newer search supersedes the count of
// an older one.
#include "searchquery.h"

#include "db/keyset.h"

#include <QHash>
#include <memory>

namespace db {
class Database;
}

namespace search {

class Counter;

class Results : public db::KeysetDataSet {
    Q_OBJECT
public:
    explicit Results(QObject* parent = nullptr);
    ~Results() override;

    // The alias of the database searched ("Doc" unless set).
    void setDatabaseName(const QString& alias) { m_alias = alias; }
    const QString& databaseName() const { return m_alias; }

    // Searches anew: the first rows at once (the data set opened or changed on them), their
    // count in the background (countChanged) unless counted is false.
    void search(const Criteria& c, bool counted = true);
    const Criteria& criteria() const { return m_criteria; }
    // The number of results, -1 until counted.
    qint64 total() const { return m_total; }
    // Counts the results here and now (a tool, a test) and returns their number.
    qint64 countNow();
    // The card of the current result.
    Place currentPlace() const { return placeOf(rowId(m_row)); }
    qint64 currentCard() const { return cardOf(rowId(m_row)); }
    // How many searches have been run (a gauge for tests).
    int searches() const { return m_generation; }

    bool canModify() const override { return false; }
    void first() override;
    void last() override;
    void next() override;
    void prior() override;
    void refresh() override;

    qint64 recordCount() override;
    QVector<db::Row> rowsAfter(const db::Row* from, int count) override;
    QVector<db::Row> rowsBefore(const db::Row* from, int count) override;
    QVector<db::Row> rowsAt(qint64 offset, int count) override;
    qint64 positionOf(const db::Row& row) override;
    void goToRow(const db::Row& row) override;

signals:
    // The results of the latest search are counted: total in all.
    void countChanged(qint64 total);
    // Counting them failed; the rows stay.
    void countFailed(const QString& message);

protected:
    void doOpen() override;
    void doClose() override;
    void doPost() override;

private:
    void buildFields();
    void checkTextIndexes(const Criteria& c);
    void readFirst();
    void requestCount();
    void counted(int generation, const QVector<qint64>& perPlace);
    qint64 placeCount(int place);
    db::Statement& stmt(const QString& sql);
    void moveTo(const db::Row& row, bool bof, bool eof, int distance);

    QString m_alias = QStringLiteral("Doc");
    std::shared_ptr<db::Database> m_db;
    Criteria m_criteria;
    std::array<PartQuery, kPlaces> m_parts;
    std::array<qint64, kPlaces> m_placeCounts{-1, -1, -1, -1};
    qint64 m_total = -1;
    qint64 m_seen = 0;  // rows known to be there before the count
    int m_generation = 0;
    bool m_searched = false;
    bool m_indexesChecked = false;  // the text indexes were found whole
    QHash<QString, std::shared_ptr<db::Statement>> m_stmts;
    std::unique_ptr<Counter> m_counter;
};

} // namespace search
