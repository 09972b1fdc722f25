#include "paradoxwriter.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <cstring>
#include <stdexcept>

namespace pxw {

namespace {

void putLe16(QByteArray& b, qsizetype at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void putLe32(QByteArray& b, qsizetype at, quint32 v)
{
    putLe16(b, at, quint16(v & 0xFFFF));
    putLe16(b, at + 2, quint16(v >> 16));
}
void putBe(char* p, quint64 v, int n)
{
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        p[i] = char(v & 0xFF);
}

int ownSize(const Field& f)
{
    if (f.size)
        return f.size;
    switch (f.type) {
    case Short: return 2;
    case Long:
    case AutoInc:
    case Date: return 4;
    case Number: return 8;
    case Logical: return 1;
    case Memo:
    case FormattedMemo: return 10;
    default: throw std::invalid_argument("a field of this type needs a size");
    }
}

// The memo file: a header block, then blocks of small memos and blocks of one big memo each.
class MemoWriter {
public:
    MemoWriter() : m_file(4096, '\0') { putLe16(m_file, 1, 1); }

    quint32 add(const QByteArray& data)
    {
        const qsizetype len = data.size();
        const qsizetype paragraphs = (len + 15) / 16;
        if (paragraphs <= 64 && len <= 4096 - 336) {
            if (m_small < 0 || m_entries == 64 || m_used + paragraphs * 16 > 4096) {
                m_small = m_file.size();
                m_file.append(QByteArray(4096, '\0'));
                m_file[m_small] = 3;
                putLe16(m_file, m_small + 1, 1);
                m_entries = 0;
                m_used = 336;
            }
            const int index = m_entries++;
            const qsizetype e = m_small + 12 + index * 5;
            m_file[e] = char(m_used / 16);
            m_file[e + 1] = char(paragraphs);
            putLe16(m_file, e + 2, 1);
            m_file[e + 4] = char(len % 16);
            std::memcpy(m_file.data() + m_small + m_used, data.constData(), size_t(len));
            m_used += paragraphs * 16;
            return quint32(m_small) | quint32(index);
        }
        const qsizetype at = m_file.size();
        const qsizetype units = (len + 9 + 4095) / 4096;
        m_file.append(QByteArray(units * 4096, '\0'));
        m_file[at] = 2;
        putLe16(m_file, at + 1, quint16(units));
        putLe32(m_file, at + 3, quint32(len));
        putLe16(m_file, at + 7, 1);
        std::memcpy(m_file.data() + at + 9, data.constData(), size_t(len));
        return quint32(at) | 0xFF;
    }
    const QByteArray& bytes() const { return m_file; }
    bool used() const { return m_file.size() > 4096; }

private:
    QByteArray m_file;
    qsizetype m_small = -1;
    int m_entries = 0;
    qsizetype m_used = 0;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

QByteArray cp1251(const QString& s)
{
    QStringEncoder enc("windows-1251");
    return enc.encode(s);
}

QByteArray formattedMemo(const QByteArray& text)
{
    // The description block as the legacy files have it, the text with a closing zero, then
    // a little formatting.
    static const char kHead[] = "\x07\x00\x00\x00\x00\x00\x00\x00\x0a\x00\x11\x00\x00\x00\x03\x00\x08\x00\x00\x00"
                                "\x02\x00\x06\x00\x00\x00\x04\x00\x08\x00\x00\x00\x06\x00\x36\x00\x00\x00\x07\x00\x16\x00\x00\x00";
    QByteArray b(kHead, 44);
    putLe32(b, 4, quint32(text.size() + 1));
    b += text;
    b += '\0';
    b += QByteArray("\x02\x00\x01\x00\xd8\x04\x1a\x00\x00\x02\x00\x02\x00\x01\x00\x01", 16);
    b += "Arial";
    return b;
}

void writeTable(const QString& dbPath, const QVector<Field>& fields, const QVector<Row>& rows, const Options& o)
{
    int recordSize = 0;
    QVector<int> sizes, offsets;
    for (const Field& f : fields) {
        offsets << recordSize;
        sizes << ownSize(f);
        recordSize += sizes.back();
    }
    const int blockSize = o.blockKb * 1024;
    const int fit = (blockSize - 6) / recordSize;
    const int perBlock = o.rowsPerBlock > 0 ? std::min(o.rowsPerBlock, fit) : fit;

    // header: fixed part, field descriptions, pointers, table name, field names
    // from version 5 on the header has an extended part before the field descriptions
    QByteArray head(o.version >= 5 ? 0x78 : 0x58, '\0');
    for (int i = 0; i < fields.size(); ++i) {
        head += char(fields[i].type);
        head += char(sizes[i]);
    }
    head += QByteArray(4 + 4 * fields.size(), '\0');
    QByteArray tableName = QFileInfo(dbPath).fileName().toLatin1();
    const int nameRoom = o.version >= 12 ? 261 : 79;
    tableName.resize(nameRoom, '\0');
    head += tableName;
    for (const Field& f : fields) {
        head += f.name.toLatin1();
        head += '\0';
    }
    for (int i = 0; i < fields.size(); ++i) {
        head += char((i + 1) & 0xFF);
        head += char((i + 1) >> 8);
    }
    head += "ascii";
    head += '\0';
    const int headerSize = int((head.size() + 0x7FF) / 0x800 * 0x800);
    head.resize(headerSize, '\0');
    const int blocks = rows.isEmpty() ? 0 : int((rows.size() + perBlock - 1) / perBlock);
    putLe16(head, 0x00, quint16(recordSize));
    putLe16(head, 0x02, quint16(headerSize));
    head[0x04] = 2;  // a table without a primary index
    head[0x05] = char(o.blockKb);
    putLe32(head, 0x06, quint32(rows.size()));
    putLe16(head, 0x0A, quint16(blocks));
    putLe16(head, 0x0C, quint16(blocks));
    putLe16(head, 0x0E, quint16(blocks ? 1 : 0));
    putLe16(head, 0x10, quint16(blocks));
    putLe16(head, 0x21, quint16(fields.size()));
    head[0x39] = char(o.version);
    if (o.version >= 5)
        putLe16(head, 0x6A, quint16(o.codePage));

    MemoWriter memo;
    QByteArray data;
    for (int b = 0; b < blocks; ++b) {
        QByteArray block(blockSize, '\0');
        const int first = b * perBlock;
        const int n = std::min<int>(perBlock, int(rows.size()) - first);
        putLe16(block, 0, quint16(b + 1 < blocks ? b + 2 : 0));
        putLe16(block, 2, quint16(b));
        putLe16(block, 4, quint16(qint16((n - 1) * recordSize)));
        for (int r = 0; r < n; ++r) {
            const Row& row = rows[first + r];
            char* rec = block.data() + 6 + r * recordSize;
            for (int i = 0; i < fields.size(); ++i) {
                const QVariant v = row.value(i);
                char* p = rec + offsets[i];
                const int size = sizes[i];
                if (v.isNull())
                    continue;
                switch (fields[i].type) {
                case Alpha: {
                    const QByteArray s = v.toByteArray();
                    std::memcpy(p, s.constData(), size_t(std::min<qsizetype>(s.size(), size)));
                    break;
                }
                case Short:
                case Long:
                case AutoInc: {
                    const quint64 sign = quint64(1) << (size * 8 - 1);
                    putBe(p, (quint64(v.toLongLong()) & ((sign << 1) - 1)) ^ sign, size);
                    break;
                }
                case Date: {
                    const qint64 day = v.toDate().toJulianDay() - 1721425;
                    putBe(p, (quint64(day) & 0xFFFFFFFFu) ^ 0x80000000u, 4);
                    break;
                }
                case Number: {
                    const double d = v.toDouble();
                    quint64 u;
                    std::memcpy(&u, &d, 8);
                    putBe(p, (u & (quint64(1) << 63)) ? ~u : u ^ (quint64(1) << 63), 8);
                    break;
                }
                case Logical:
                    p[0] = char(v.toBool() ? 0x81 : 0x80);
                    break;
                case Memo:
                case FormattedMemo: {
                    const int leader = size - 10;
                    const bool plain = fields[i].type == Memo || (o.formattedInLeader && v.toByteArray().size() <= leader);
                    const QByteArray blob = plain ? v.toByteArray() : formattedMemo(v.toByteArray());
                    std::memcpy(p, blob.constData(), size_t(std::min<qsizetype>(blob.size(), leader)));
                    QByteArray tail(10, '\0');
                    const quint32 pointer = blob.size() <= leader && plain ? 0 : memo.add(blob);
                    putLe32(tail, 0, pointer);
                    putLe32(tail, 4, quint32(blob.size()));
                    putLe16(tail, 8, 1);
                    std::memcpy(p + leader, tail.constData(), 10);
                    break;
                }
                default:
                    throw std::invalid_argument("the writer does not write this field type");
                }
            }
        }
        data += block;
    }
    writeFile(dbPath, head + data);
    bool memoFields = false;
    for (const Field& f : fields)
        memoFields = memoFields || f.type == Memo || f.type == FormattedMemo;
    if (memoFields) {
        const QFileInfo fi(dbPath);
        writeFile(fi.dir().filePath(fi.completeBaseName() + o.memoSuffix), memo.bytes());
    }
}

} // namespace pxw
