#include "paradox.h"

#include "db/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstring>

namespace tools::paradox {

namespace {

quint16 le16(const char* p) { return quint16(quint8(p[0]) | quint8(p[1]) << 8); }
quint32 le32(const char* p) { return quint32(le16(p)) | quint32(le16(p + 2)) << 16; }
quint64 be(const char* p, int n)
{
    quint64 v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | quint8(p[i]);
    return v;
}

// Integers are stored big-endian with the sign bit inverted, so that they sort as bytes; all
// zero bytes is an empty value.
std::optional<qint64> storedInteger(const char* p, int n)
{
    const quint64 u = be(p, n);
    if (u == 0)
        return std::nullopt;
    const quint64 sign = quint64(1) << (n * 8 - 1);
    const quint64 flipped = u ^ sign;
    // sign-extend from n bytes
    return qint64(flipped & sign ? flipped | ~((sign << 1) - 1) : flipped);
}

// Doubles likewise: positive ones with the sign bit inverted, negative ones with every bit.
std::optional<double> storedDouble(const char* p)
{
    quint64 u = be(p, 8);
    if (u == 0)
        return std::nullopt;
    u = (u & (quint64(1) << 63)) ? u ^ (quint64(1) << 63) : ~u;
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

QString hex(qint64 v) { return QStringLiteral("0x%1").arg(v, 0, 16); }

} // namespace

// Reads pieces of a file through a window of it kept in memory: memos and blocks are read
// mostly in file order, a few bytes at a time.
class WindowedFile {
public:
    static constexpr qint64 kWindow = 256 * 1024;

    bool open(const QString& path)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        m_size = m_file.size();
        return true;
    }
    QString errorString() const { return m_file.errorString(); }
    qint64 size() const { return m_size; }

    // n bytes at pos, valid until the next call; nullptr when they are not all in the file
    const char* at(qint64 pos, qint64 n)
    {
        if (pos < 0 || n < 0 || pos + n > m_size)
            return nullptr;
        if (pos < m_start || pos + n > m_start + m_data.size()) {
            m_start = pos & ~qint64(4095);
            const qint64 len = std::min(std::max(kWindow, pos + n - m_start), m_size - m_start);
            m_data.resize(qsizetype(len));
            if (!m_file.seek(m_start) || m_file.read(m_data.data(), len) != len) {
                m_data.clear();
                m_start = 0;
                return nullptr;
            }
        }
        return m_data.constData() + (pos - m_start);
    }

private:
    QFile m_file;
    qint64 m_size = 0;
    qint64 m_start = 0;
    QByteArray m_data;
};

QString fieldTypeName(quint8 type)
{
    switch (FieldType(type)) {
    case FieldType::Alpha: return QStringLiteral("alphanumeric");
    case FieldType::Date: return QStringLiteral("date");
    case FieldType::Short: return QStringLiteral("short integer");
    case FieldType::Long: return QStringLiteral("long integer");
    case FieldType::Currency: return QStringLiteral("money");
    case FieldType::Number: return QStringLiteral("number");
    case FieldType::Logical: return QStringLiteral("logical");
    case FieldType::Memo: return QStringLiteral("memo");
    case FieldType::Blob: return QStringLiteral("binary");
    case FieldType::FormattedMemo: return QStringLiteral("formatted memo");
    case FieldType::Ole: return QStringLiteral("OLE");
    case FieldType::Graphic: return QStringLiteral("graphic");
    case FieldType::Time: return QStringLiteral("time");
    case FieldType::Timestamp: return QStringLiteral("timestamp");
    case FieldType::AutoInc: return QStringLiteral("autoincrement");
    case FieldType::Bcd: return QStringLiteral("BCD");
    case FieldType::Bytes: return QStringLiteral("bytes");
    }
    return QStringLiteral("type %1").arg(hex(type));
}

// ---------------------------------------------------------------------------------------------
// Code pages

std::optional<CodePage> CodePage::named(const QString& name)
{
    QString n = name.trimmed().toLower();
    if (n.startsWith(QLatin1String("cp")))
        n = n.mid(2);
    bool digits = false;
    const int number = n.toInt(&digits);
    QString qtName = n;
    if (digits)
        qtName = number >= 1250 && number <= 1258 ? QStringLiteral("windows-%1").arg(number) : QStringLiteral("IBM%1").arg(number);
    CodePage cp;
    cp.m_name = digits && number >= 1250 && number <= 1258 ? QStringLiteral("windows-%1").arg(number) : qtName;
    for (int b = 0; b < 256; ++b) {
        QStringDecoder dec(qtName.toLatin1().constData());
        if (!dec.isValid())
            return std::nullopt;
        const char c = char(b);
        const QString s = dec.decode(QByteArrayView(&c, 1));
        // a lead byte of a multi-byte code page waits for more and decodes to nothing
        if (s.isEmpty())
            return std::nullopt;
        const QByteArray u = dec.hasError() || s.size() != 1 ? QByteArrayLiteral("\xEF\xBF\xBD") : s.toUtf8();
        if (u.size() > 3)
            return std::nullopt;
        auto& e = cp.m_utf8[size_t(b)];
        std::memcpy(e.data(), u.constData(), size_t(u.size()));
        e[3] = char(u.size());
    }
    // A code page that cannot even decode plain letters is no single-byte one.
    if (cp.m_utf8[size_t('A')][0] != 'A' || cp.m_utf8[size_t('z')][0] != 'z')
        return std::nullopt;
    return cp;
}

QByteArray CodePage::toUtf8(const char* data, qsizetype size) const
{
    QByteArray out(size * 3, Qt::Uninitialized);
    char* o = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        const quint8 b = quint8(data[i]);
        if (b < 0x80) {
            *o++ = char(b);
            continue;
        }
        const auto& e = m_utf8[b];
        std::memcpy(o, e.data(), 3);
        o += e[3];
    }
    out.truncate(o - out.constData());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Memo files: a header block, then blocks of 4 KiB units holding one big memo each (kind 2)
// or up to 64 small ones in 16-byte paragraphs (kind 3).

class MemoFile {
public:
    static constexpr qint64 kUnit = 4096;

    bool open(const QString& path, QString* error)
    {
        if (!m_file.open(path)) {
            *error = QStringLiteral("the memo file '%1' cannot be read: %2").arg(path, m_file.errorString());
            return false;
        }
        m_size = m_file.size();
        const char* head = m_file.at(0, 3);
        if (!head || head[0] != 0) {
            *error = QStringLiteral("'%1' is no memo file").arg(path);
            return false;
        }
        return true;
    }

    // The memo that a record's pointer names; the length is the record's own.
    bool read(quint32 pointer, quint32 length, QByteArray* out, QString* error)
    {
        const qint64 block = pointer & 0xFFFFFF00u;
        const int index = int(pointer & 0xFF);
        if (block < kUnit || block + 12 > m_size) {
            *error = QStringLiteral("memo pointer %1 past the end of the memo file").arg(hex(pointer));
            return false;
        }
        char head[12];
        if (!readAt(block, head, 12)) {
            *error = QStringLiteral("memo block at %1 cannot be read").arg(hex(block));
            return false;
        }
        const int kind = quint8(head[0]);
        const qint64 units = le16(head + 1);
        if (kind == 2) {
            const qint64 stored = le32(head + 3);
            if (index != 0xFF || stored != length || 9 + qint64(length) > units * kUnit) {
                *error = QStringLiteral("memo block at %1 does not hold a memo of %2 bytes").arg(hex(block)).arg(length);
                return false;
            }
            return readData(block + 9, length, out, error);
        }
        if (kind == 3) {
            if (index >= 64) {
                *error = QStringLiteral("memo pointer %1 names no entry of its block").arg(hex(pointer));
                return false;
            }
            char entry[5];
            if (!readAt(block + 12 + index * 5, entry, 5)) {
                *error = QStringLiteral("memo block at %1 cannot be read").arg(hex(block));
                return false;
            }
            const qint64 start = qint64(quint8(entry[0])) * 16;
            const qint64 room = qint64(quint8(entry[1])) * 16;
            if (start < 12 + 64 * 5 || qint64(length) > room || start + qint64(length) > kUnit) {
                *error = QStringLiteral("memo entry %1 of the block at %2 does not hold a memo of %3 bytes").arg(index).arg(hex(block)).arg(length);
                return false;
            }
            return readData(block + start, length, out, error);
        }
        *error = QStringLiteral("memo pointer %1 names a block of unknown kind %2").arg(hex(pointer)).arg(kind);
        return false;
    }

private:
    bool readAt(qint64 pos, char* buf, qint64 n)
    {
        const char* p = m_file.at(pos, n);
        if (p)
            std::memcpy(buf, p, size_t(n));
        return p;
    }
    bool readData(qint64 pos, quint32 length, QByteArray* out, QString* error)
    {
        if (pos + qint64(length) > m_size) {
            *error = QStringLiteral("memo at %1 runs past the end of the memo file").arg(hex(pos));
            return false;
        }
        out->resize(qsizetype(length));
        if (!readAt(pos, out->data(), length)) {
            *error = QStringLiteral("memo at %1 cannot be read").arg(hex(pos));
            return false;
        }
        return true;
    }

    WindowedFile m_file;
    qint64 m_size = 0;
};

// ---------------------------------------------------------------------------------------------
// Tables

QString findTableFile(const QString& dir, const QString& table)
{
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Readable);
    for (const QFileInfo& f : files)
        if (f.suffix().compare(QLatin1String("db"), Qt::CaseInsensitive) == 0 && f.completeBaseName().compare(table, Qt::CaseInsensitive) == 0)
            return f.filePath();
    return {};
}

Table::~Table() = default;

std::unique_ptr<Table> Table::open(const QString& path)
{
    std::unique_ptr<Table> t(new Table);
    t->m_path = path;
    const auto fail = [&](const QString& why) { return db::DbError(QStringLiteral("'%1' cannot be read as a table: %2").arg(path, why)); };
    t->m_file = std::make_unique<WindowedFile>();
    if (!t->m_file->open(path))
        throw fail(t->m_file->errorString());
    t->m_fileSize = t->m_file->size();
    if (t->m_fileSize < 0x58)
        throw fail(QStringLiteral("the file is shorter than a header"));
    const qint64 headRead = std::min<qint64>(t->m_fileSize, 0x10000);
    const char* headData = t->m_file->at(0, headRead);
    if (!headData)
        throw fail(t->m_file->errorString());
    const QByteArray head(headData, qsizetype(headRead));
    const char* h = head.constData();
    t->m_recordSize = le16(h);
    t->m_headerSize = le16(h + 2);
    const int fileType = quint8(h[4]);
    const int blockKb = quint8(h[5]);
    t->m_declaredRows = le32(h + 6);
    t->m_fileBlocks = le16(h + 0x0C);
    t->m_firstBlock = le16(h + 0x0E);
    const int fieldCount = le16(h + 0x21);
    t->m_version = quint8(h[0x39]);
    if (fileType != 0 && fileType != 2)
        throw fail(QStringLiteral("it is no data table (file kind %1)").arg(fileType));
    if (blockKb < 1 || blockKb > 32)
        throw fail(QStringLiteral("its block size of %1 KiB is not possible").arg(blockKb));
    t->m_blockSize = blockKb * 1024;
    if (t->m_headerSize < 0x58 || t->m_headerSize > head.size())
        throw fail(QStringLiteral("its header size %1 does not fit the file").arg(t->m_headerSize));
    if (t->m_recordSize < 1 || t->m_recordSize + 6 > t->m_blockSize)
        throw fail(QStringLiteral("its record size %1 does not fit its blocks").arg(t->m_recordSize));
    if (fieldCount < 1 || fieldCount > 255)
        throw fail(QStringLiteral("it declares %1 fields").arg(fieldCount));
    const bool extended = t->m_version >= 5;
    if (extended && t->m_headerSize >= 0x6C)
        t->m_codePage = le16(h + 0x6A);
    // the records of a table with a password are enciphered
    if (extended && t->m_headerSize >= 0x60 && le32(h + 0x5C) != 0)
        throw fail(QStringLiteral("it is protected by a password; remove the password in the old program and import again"));
    qint64 pos = extended ? 0x78 : 0x58;
    const qint64 end = t->m_headerSize;
    if (pos + fieldCount * 2 > end)
        throw fail(QStringLiteral("its field descriptions run past its header"));
    int offset = 0;
    for (int i = 0; i < fieldCount; ++i) {
        FieldDesc f;
        f.type = quint8(h[pos + i * 2]);
        f.size = quint8(h[pos + i * 2 + 1]);
        f.offset = offset;
        if (f.size == 0)
            throw fail(QStringLiteral("field %1 has no size").arg(i + 1));
        offset += f.size;
        t->m_fields.push_back(f);
    }
    if (offset != t->m_recordSize)
        throw fail(QStringLiteral("its fields take %1 bytes of a record of %2").arg(offset).arg(t->m_recordSize));
    pos += fieldCount * 2 + 4 + fieldCount * 4 + (t->m_version >= 12 ? 261 : 79);
    for (int i = 0; i < fieldCount; ++i) {
        const qint64 start = pos;
        while (pos < end && h[pos] != 0)
            ++pos;
        if (pos >= end)
            throw fail(QStringLiteral("its field names run past its header"));
        t->m_fields[i].name = QString::fromLatin1(h + start, pos - start);
        ++pos;
    }
    // memo fields need their memo file; its absence is found when a memo is read
    const QFileInfo fi(path);
    for (const QFileInfo& m : fi.dir().entryInfoList(QDir::Files))
        if (m.suffix().compare(QLatin1String("mb"), Qt::CaseInsensitive) == 0 && m.completeBaseName().compare(fi.completeBaseName(), Qt::CaseInsensitive) == 0)
            t->m_memoPath = m.filePath();
    t->m_visited.resize(qsizetype((t->m_fileSize - t->m_headerSize) / t->m_blockSize + 1));
    return t;
}

int Table::fieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

qint64 Table::capacityRows() const { return qint64(m_visited.size()) * ((m_blockSize - 6) / m_recordSize); }
qint64 Table::declaredCapacityRows() const { return m_fileBlocks * ((m_blockSize - 6) / m_recordSize); }

bool Table::hasMemoFields() const
{
    for (const FieldDesc& f : m_fields)
        if (f.type == quint8(FieldType::Memo) || f.type == quint8(FieldType::FormattedMemo) || f.type == quint8(FieldType::Blob)
            || f.type == quint8(FieldType::Graphic) || f.type == quint8(FieldType::Ole))
            return true;
    return false;
}

bool Table::loadBlock(qint64 number)
{
    const qint64 start = m_headerSize + (number - 1) * m_blockSize;
    if (number < 1 || number >= m_visited.size() + 1 || start + 6 > m_fileSize) {
        m_problems.push_back({number, QStringLiteral("block %1 lies past the end of the file").arg(number)});
        m_nextBlock = 0;
        return false;
    }
    if (m_visited[number - 1]) {
        m_problems.push_back({number, QStringLiteral("the chain of blocks returns to block %1").arg(number)});
        m_nextBlock = 0;
        return false;
    }
    m_visited[number - 1] = true;
    const qint64 avail = std::min<qint64>(m_blockSize, m_fileSize - start);
    m_block.resize(qsizetype(avail));
    const char* data = m_file->at(start, avail);
    if (data)
        std::memcpy(m_block.data(), data, size_t(avail));
    else {
        m_problems.push_back({number, QStringLiteral("block %1 cannot be read: %2").arg(number).arg(m_file->errorString())});
        m_nextBlock = 0;
        return false;
    }
    m_bytesRead = start + avail;
    m_nextBlock = le16(m_block.constData());
    const qint16 lastOffset = qint16(le16(m_block.constData() + 4));
    m_rowInBlock = 0;
    m_rowsInBlock = 0;
    if (lastOffset < 0)
        return true;  // an empty block
    if (lastOffset % m_recordSize != 0 || 6 + lastOffset + m_recordSize > avail) {
        m_problems.push_back({number, QStringLiteral("block %1 declares records that it cannot hold").arg(number)});
        return false;
    }
    m_rowsInBlock = lastOffset / m_recordSize + 1;
    return true;
}

bool Table::next(Row& row)
{
    if (m_nextBlock == -1) {
        m_nextBlock = m_firstBlock;
        m_rowsInBlock = m_rowInBlock = 0;
    }
    while (m_rowInBlock >= m_rowsInBlock) {
        if (m_nextBlock == 0)
            return false;
        loadBlock(m_nextBlock);
    }
    row.number = ++m_rowNumber;
    row.data = m_block.constData() + 6 + qsizetype(m_rowInBlock) * m_recordSize;
    ++m_rowInBlock;
    return true;
}

Value Table::value(const Row& row, int field) const
{
    Value v;
    const FieldDesc& f = m_fields[field];
    const char* p = row.data + f.offset;
    const auto integer = [&](int n) {
        if (f.size != n) {
            v.kind = Value::Kind::Unsupported;
            return;
        }
        if (const auto i = storedInteger(p, n)) {
            v.kind = Value::Kind::Integer;
            v.integer = *i;
        }
    };
    switch (FieldType(f.type)) {
    case FieldType::Alpha: {
        const char* e = static_cast<const char*>(std::memchr(p, 0, size_t(f.size)));
        const qsizetype n = e ? e - p : f.size;
        if (n > 0) {
            v.kind = Value::Kind::Text;
            v.text = QByteArray(p, n);
        }
        return v;
    }
    case FieldType::Short:
        integer(2);
        return v;
    case FieldType::Long:
    case FieldType::AutoInc:
    case FieldType::Time:
        integer(4);
        return v;
    case FieldType::Date:
        integer(4);
        if (v.kind == Value::Kind::Integer)
            v.kind = Value::Kind::Date;
        return v;
    case FieldType::Number:
    case FieldType::Currency:
    case FieldType::Timestamp:
        if (f.size != 8) {
            v.kind = Value::Kind::Unsupported;
        } else if (const auto d = storedDouble(p)) {
            v.kind = Value::Kind::Number;
            v.number = *d;
        }
        return v;
    case FieldType::Logical:
        if (quint8(p[0]) != 0) {
            v.kind = Value::Kind::Logical;
            v.integer = quint8(p[0]) == 0x80 ? 0 : 1;
        }
        return v;
    case FieldType::Memo:
    case FieldType::FormattedMemo: {
        const int leader = f.size - 10;
        if (leader < 0) {
            v.kind = Value::Kind::Unsupported;
            return v;
        }
        const quint32 pointer = le32(p + leader);
        const quint32 length = le32(p + leader + 4);
        if (length == 0)
            return v;
        QByteArray data;
        if (pointer == 0) {
            if (length > quint32(leader)) {
                v.kind = Value::Kind::Broken;
                v.error = QStringLiteral("a memo of %1 bytes without a place in the memo file").arg(length);
                return v;
            }
            data = QByteArray(p, length);
        } else {
            if (!m_memoTried) {
                m_memoTried = true;
                if (m_memoPath.isEmpty())
                    m_memoError = QStringLiteral("the memo file beside '%1' is missing").arg(QFileInfo(m_path).fileName());
                else {
                    m_memo = std::make_unique<MemoFile>();
                    if (!m_memo->open(m_memoPath, &m_memoError))
                        m_memo.reset();
                }
            }
            QString error = m_memoError;
            if (!m_memo || !m_memo->read(pointer, length, &data, &error)) {
                v.kind = Value::Kind::Broken;
                v.error = error;
                return v;
            }
        }
        if (FieldType(f.type) == FieldType::FormattedMemo) {
            // 44 bytes of description, the plain text with a closing zero, then its formatting
            const qint64 textLength = data.size() >= 44 ? qint64(le32(data.constData() + 4)) : -1;
            if ((textLength < 0 || 44 + textLength > data.size()) && pointer == 0) {
                // a short text kept whole in the record, without a description
                const char* e = static_cast<const char*>(std::memchr(data.constData(), 0, size_t(data.size())));
                if (e)
                    data.truncate(e - data.constData());
                if (data.isEmpty())
                    return v;
                v.kind = Value::Kind::Text;
                v.text = std::move(data);
                return v;
            }
            if (textLength < 0 || 44 + textLength > data.size()) {
                v.kind = Value::Kind::Broken;
                v.error = QStringLiteral("a formatted memo whose text does not fit it");
                return v;
            }
            const char* text = data.constData() + 44;
            const char* e = static_cast<const char*>(std::memchr(text, 0, size_t(textLength)));
            data = QByteArray(text, e ? e - text : textLength);
            if (data.isEmpty())
                return v;
        }
        v.kind = Value::Kind::Text;
        v.text = std::move(data);
        return v;
    }
    default:
        v.kind = Value::Kind::Unsupported;
        return v;
    }
}

} // namespace tools::paradox
