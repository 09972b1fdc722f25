#pragma once
#include <QObject>

namespace db {

class Table;

// Copies records of a source table into a destination table, pairing fields by position.
// In append-or-update mode a record whose primary key the destination already holds
// replaces that record; any other is appended.
class BatchMove : public QObject {
    Q_OBJECT
public:
    enum class Mode { AppendUpdate };
    explicit BatchMove(QObject* parent = nullptr) : QObject(parent) {}

    Table* source() const { return m_source; }
    void setSource(Table* t) { m_source = t; }
    Table* destination() const { return m_destination; }
    void setDestination(Table* t) { m_destination = t; }
    Mode mode() const { return m_mode; }
    void setMode(Mode m) { m_mode = m; }
    int recordCount() const { return m_recordCount; }
    void setRecordCount(int n) { m_recordCount = n; }
    int movedCount() const { return m_moved; }

    // Copies from the source's current record on, into the destination table whether that
    // component is open or not (its state and notifications stay as they are).
    void execute();

private:
    Table* m_source = nullptr;
    Table* m_destination = nullptr;
    Mode m_mode = Mode::AppendUpdate;
    int m_recordCount = 0;
    int m_moved = 0;
};

} // namespace db
