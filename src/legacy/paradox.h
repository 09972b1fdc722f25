#pragma once
// A reader of Paradox table files (.db) and their memo files (.mb), for bringing legacy
// registers over. It only reads, through its own file handles, so the tables may still be in
// use by the old program; it never trusts a count, pointer or length it finds in them.
#include <QByteArray>
#include <QString>
#include <QVector>

#include <array>
#include <memory>
#include <optional>

namespace tools::paradox {

enum class FieldType : quint8 {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Blob = 0x0D,
    FormattedMemo = 0x0E,
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoInc = 0x16,
    Bcd = 0x17,
    Bytes = 0x18,
};

QString fieldTypeName(quint8 type);

struct FieldDesc {
    QString name;    // as stored (ASCII in practice; read as Latin-1)
    quint8 type = 0; // a FieldType, or an unknown code
    int size = 0;    // bytes in the record
    int offset = 0;  // within the record
};

// One value of a record. Text and memo values are the stored bytes in the table's code page.
struct Value {
    enum class Kind { Null, Integer, Number, Logical, Date, Text, Unsupported, Broken };
    Kind kind = Kind::Null;
    qint64 integer = 0;   // Integer, Logical (0/1), Date (days since 1 Jan 0001, that day is 1)
    double number = 0;    // Number
    QByteArray text;      // Text (alpha, memo, formatted memo as its plain text)
    QString error;        // Broken: why the value could not be read
    bool isNull() const { return kind == Kind::Null; }
};

// A single-byte code page, decoded straight to UTF-8.
class CodePage {
public:
    // "1251", "cp1251", "windows-1251", "866", "ibm866", "koi8-r", ...; nullopt when unknown
    // here or not a single-byte code page.
    static std::optional<CodePage> named(const QString& name);
    const QString& name() const { return m_name; }
    QByteArray toUtf8(const char* data, qsizetype size) const;

private:
    QString m_name;
    std::array<std::array<char, 4>, 256> m_utf8{};  // the UTF-8 bytes of each byte, their count last
};

class MemoFile;
class WindowedFile;

// One Paradox table. open() reads and checks the header; rows are read block by block.
class Table {
public:
    // Throws db::DbError naming the file and what is wrong when it is no readable table.
    static std::unique_ptr<Table> open(const QString& path);
    ~Table();

    const QString& path() const { return m_path; }
    const QVector<FieldDesc>& fields() const { return m_fields; }
    int fieldIndex(const QString& name) const;  // without regard to case; -1 when absent
    qint64 declaredRows() const { return m_declaredRows; }
    int recordSize() const { return m_recordSize; }
    int blockSize() const { return m_blockSize; }
    int version() const { return m_version; }
    // The most rows the file's blocks can hold, whatever its header claims.
    qint64 capacityRows() const;
    // The most rows the blocks its header counts could hold (more than capacityRows() when the
    // file was cut short).
    qint64 declaredCapacityRows() const;
    int declaredCodePage() const { return m_codePage; }  // informative only: often wrong
    bool hasMemoFields() const;
    // The memo file beside the table (same name, extension .mb in any case), when there is one.
    const QString& memoPath() const { return m_memoPath; }

    // Reading rows in the order of the block chain.
    struct Row {
        qint64 number = 0;      // 1-based, in reading order
        const char* data = nullptr;
    };
    struct Problem {
        qint64 block = 0;
        QString what;
    };
    // Next sound row; false at the end. Blocks that cannot be read are skipped and recorded
    // in problems(); a broken chain ends the reading there.
    bool next(Row& row);
    const QVector<Problem>& problems() const { return m_problems; }
    qint64 bytesRead() const { return m_bytesRead; }  // of the table file, for progress
    qint64 fileSize() const { return m_fileSize; }

    Value value(const Row& row, int field) const;

private:
    Table() = default;
    bool loadBlock(qint64 number);

    QString m_path;
    QString m_memoPath;
    mutable std::unique_ptr<MemoFile> m_memo;
    mutable bool m_memoTried = false;
    mutable QString m_memoError;
    std::unique_ptr<WindowedFile> m_file;
    qint64 m_fileSize = 0;
    QVector<FieldDesc> m_fields;
    int m_recordSize = 0;
    int m_headerSize = 0;
    int m_blockSize = 0;
    int m_version = 0;
    int m_codePage = 0;
    qint64 m_declaredRows = 0;
    qint64 m_firstBlock = 0;
    qint64 m_fileBlocks = 0;

    // reading state
    QByteArray m_block;
    qint64 m_nextBlock = -1;  // -1: not started
    int m_rowsInBlock = 0;
    int m_rowInBlock = 0;
    qint64 m_rowNumber = 0;
    qint64 m_bytesRead = 0;
    QVector<bool> m_visited;
    QVector<Problem> m_problems;
};

// Finds the file of a table in dir by its name without regard to case and extension
// ("Doc_in" finds "DOC_IN.DB"); empty when there is none.
QString findTableFile(const QString& dir, const QString& table);

} // namespace tools::paradox
