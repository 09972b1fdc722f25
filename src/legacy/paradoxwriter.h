#pragma once
// A small writer of Paradox tables and memo files in the layout that the legacy tables have,
// for tests and benchmarks: it makes the tables that the import reads.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

namespace pxw {

// Field type codes as the files hold them.
enum Type : quint8 {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    FormattedMemo = 0x0E,
    AutoInc = 0x16,
};

struct Field {
    QString name;
    quint8 type;
    int size = 0;  // 0: the type's own size (memo fields: 10 + a leader of 0 bytes)
};

struct Options {
    int blockKb = 2;
    int version = 12;       // 12 writes the long table name of later versions, below it the short one;
                            // below 5 the header of the oldest versions
    int codePage = 1251;    // only declared in the header
    int rowsPerBlock = 0;   // 0: as many as fit
    QString memoSuffix = QStringLiteral(".mb");
    bool formattedInLeader = false;  // short formatted memos kept in the record as plain text
};

// Values: null; QByteArray for text and memos (bytes in the tables' code page); qlonglong for
// the integer types; bool for logical; double for numbers; QDate for dates.
using Row = QVector<QVariant>;

// Writes dbPath and, when a field is a memo, its memo file beside it.
void writeTable(const QString& dbPath, const QVector<Field>& fields, const QVector<Row>& rows, const Options& options = {});

// The stored form of a formatted memo with this plain text.
QByteArray formattedMemo(const QByteArray& text);

// Text in code page 1251.
QByteArray cp1251(const QString& s);

} // namespace pxw
