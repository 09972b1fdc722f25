#include "copy.h"

#include "schema/schema.h"

#include "data/attachments.h"
#include "data/journalevents.h"
#include "db/journal.h"

#include "db/dberror.h"
#include "db/textindex.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSet>
#include <cstdlib>
#include <functional>

namespace tools {

using db::FieldType;

namespace {

// A row's fields however they were read: raw values, or text as a stream gives it out.
bool isNull(const db::Row& r, int i) { return r.value(i).isNull(); }
qlonglong integerOf(const db::Row& r, int i) { return r[i].toLongLong(); }
double realOf(const db::Row& r, int i) { return r[i].toDouble(); }
QByteArray textOf(const db::Row& r, int i) { return r[i].toByteArray(); }
bool isNull(const db::TextRow& r, int i) { return i >= r.values.size() || r.null[i]; }
qlonglong integerOf(const db::TextRow& r, int i) { return r.values[i].toLongLong(); }
double realOf(const db::TextRow& r, int i) { return std::strtod(r.values[i].constData(), nullptr); }
const QByteArray& textOf(const db::TextRow& r, int i) { return r.values[i]; }

// The rows of a table, added one by one: the same stored values read the same whichever
// engine holds them and however they were read.
class Fingerprint {
public:
    explicit Fingerprint(const TableDef& t)
    {
        for (const ColumnDef& cd : t.columns)
            m_types << cd.field.type;
    }
    template <typename R>
    void add(const R& r)
    {
        m_b.truncate(0);  // keeps its room from row to row
        for (int i = 0; i < m_types.size(); ++i) {
            if (isNull(r, i)) {
                m_b += "\x01N";
                continue;
            }
            m_b += '\x02';
            switch (m_types[i]) {
            case FieldType::SmallInt:
            case FieldType::Integer:
            case FieldType::AutoInc: m_b += QByteArray::number(integerOf(r, i)); break;
            case FieldType::Float: m_b += QByteArray::number(realOf(r, i), 'g', 17); break;
            default: m_b += textOf(r, i); break;
            }
        }
        m_b += '\n';
        m_h.addData(m_b);
        ++m_rows;
    }
    QByteArray result() const { return m_h.result(); }
    qint64 rows() const { return m_rows; }

private:
    QVector<FieldType> m_types;
    QCryptographicHash m_h{QCryptographicHash::Sha1};
    QByteArray m_b;
    qint64 m_rows = 0;
};

QSet<QString> keptTargets()
{
    QSet<QString> out;
    for (const TableDef& t : schema())
        for (const db::KeptCount& k : t.kept)
            out.insert(k.target.toLower());
    return out;
}

// The order rows are read in: the row id where it is the key (the same on both engines),
// else every column, those of the table's first index leading (the constants and the kept
// cleared cards have no key the engines share). Empty values come first on both engines.
QString selectSql(db::Connection& c, const TableDef& t)
{
    QStringList q, order;
    for (const ColumnDef& cd : t.columns) {
        q << c.quote(cd.field.name);
        if (cd.primaryKey)
            order = QStringList{c.quote(cd.field.name)};
    }
    if (order.isEmpty()) {
        QStringList names = t.indexes.isEmpty() ? QStringList() : t.indexes.first().columns;
        for (const ColumnDef& cd : t.columns)
            if (!names.contains(cd.field.name))
                names << cd.field.name;
        for (const QString& n : names)
            order << c.quote(n) + QStringLiteral(" NULLS FIRST");
    }
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(q.join(','), c.quote(t.name), order.join(','));
}

// Reads a table only to compare it: streamed, without making values of its fields.
QByteArray readTable(db::Connection& c, const TableDef& t, qint64* count)
{
    Fingerprint print(t);
    c.readText(selectSql(c, t), [&](const db::TextRow& r) { print.add(r); });
    *count = print.rows();
    return print.result();
}

bool emptyDatabase(db::Connection& c)
{
    for (const TableDef& t : schema()) {
        if (t.name == QLatin1String("Constant")) {
            auto st = c.prepare(QStringLiteral("SELECT count(*), count(coalesce(\"Vedom\", \"Mesto\", \"Name\", \"Boss\", \"Otv\")) FROM \"Constant\""));
            const QVector<db::Row> rows = [&] {
                QVector<db::Row> out;
                db::readRows(*st, out);
                return out;
            }();
            if (rows.value(0).value(0).toLongLong() > 1 || rows.value(0).value(1).toLongLong() > 0)
                return false;
            continue;
        }
        auto st = c.prepare(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT 1) AS any_row").arg(c.quote(t.name)));
        if (db::readValue(*st).toLongLong() != 0)
            return false;
    }
    return true;
}

// A table with a blob column: its bytes go from blob to blob a piece at a time (no value whole
// in memory, none spelt as text); the other columns as rows.
bool hasBlob(const TableDef& t)
{
    for (const ColumnDef& cd : t.columns)
        if (cd.field.type == FieldType::Blob)
            return true;
    return false;
}

qint64 copyBlobTable(db::Connection& src, db::Connection& dest, const TableDef& t)
{
    QStringList plain;
    QString blob;
    for (const ColumnDef& cd : t.columns) {
        if (cd.field.type == FieldType::Blob)
            blob = cd.field.name;
        else
            plain << cd.field.name;
    }
    QStringList q;
    for (const QString& n : plain)
        q << src.quote(n);
    // read inside the copy's consistent read: the stream and the blob reads see one state
    auto rows = src.readRows(QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1").arg(q.join(','), src.sql().rowId(), src.quote(t.name)));
    auto ins = dest.prepareInsert(t.name, plain);
    QByteArray buf(1 << 20, Qt::Uninitialized);
    qint64 n = 0;
    db::Row r;
    while (rows->next(r)) {
        auto in = src.readBlob(t.name, blob, r.value(plain.size()).toLongLong());
        if (in->size() <= buf.size()) {
            // a value that fits the buffer (a part of a file) goes in with its row
            qint64 at = 0;
            while (at < in->size()) {
                const qint64 got = in->read(at, buf.data() + at, buf.size() - at);
                if (got <= 0)
                    throw db::DbError(QStringLiteral("a value could not be read whole"));
                at += got;
            }
            dest.insertWithBlob(t.name, plain, r.mid(0, plain.size()), blob, buf.constData(), at);
            ++n;
            continue;
        }
        for (int i = 0; i < plain.size(); ++i)
            ins->bind(i, r[i]);
        db::readValue(*ins);
        const qint64 to = dest.lastInsertId();
        auto out = dest.writeBlob(t.name, blob, to, in->size());
        for (qint64 at = 0; at < in->size();) {
            const qint64 got = in->read(at, buf.data(), buf.size());
            if (got <= 0)
                throw db::DbError(QStringLiteral("a value could not be read whole"));
            out->write(buf.constData(), got);
            at += got;
        }
        ++n;
    }
    return n;
}

} // namespace

CopySummary copyDatabase(db::Connection& src, db::Connection& dest)
{
    QElapsedTimer clock;
    clock.start();
    if (const QStringList p = checkLayout(src); !p.isEmpty())
        throw db::DbError(QStringLiteral("The source database is not in order: %1").arg(p.first()));
    if (const QStringList p = checkLayout(dest); !p.isEmpty())
        throw db::DbError(QStringLiteral("The destination is not a database of this program: %1").arg(p.first()));
    if (!emptyDatabase(dest))
        throw db::DbError(QStringLiteral("The destination already holds data; a database is copied only into an empty one"));

    const QSet<QString> derived = keptTargets();
    CopySummary sum;
    // what was read is one consistent state of the source
    src.beginConsistentRead();
    struct EndRead {
        db::Connection& c;
        ~EndRead() { c.rollback(); }
    } endRead{src};
    dest.begin(true);
    try {
        // The journal comes over as it is, with the rows it tells of; one entry of its own follows.
        db::journal::Quiet quiet(dest, schema(), true);
        dest.exec(dest.sql().deleteAll(QStringLiteral("Constant")));  // the empty row of a new database
        QHash<QString, QByteArray> prints;
        for (const TableDef& t : schema()) {
            if (derived.contains(t.name.toLower()))
                continue;  // the destination's triggers count as the rows arrive
            if (hasBlob(t)) {
                try {
                    sum.rows << qMakePair(t.name, copyBlobTable(src, dest, t));
                } catch (const db::DbError& e) {
                    throw db::DbError(QStringLiteral("Table '%1': %2").arg(t.name, e.message()), e);
                }
                continue;
            }
            QStringList cols;
            for (const ColumnDef& cd : t.columns)
                cols << cd.field.name;
            Fingerprint print(t);
            try {
                // numbered as far as the source first: the rows then arrive below the numbering
                // and no row has to move it on
                if (t.autoIncrement)
                    dest.numberFrom(t.name, src.numberedUpTo(t.name));
                auto rows = src.readRows(selectSql(src, t));
                dest.bulkLoad(t.name, cols, [&](db::Row& r) {
                    if (!rows->next(r))
                        return false;
                    print.add(r);
                    return true;
                });
            } catch (const db::DbError& e) {
                throw db::DbError(QStringLiteral("Table '%1': %2").arg(t.name, e.message()), e);
            }
            prints.insert(t.name, print.result());
            sum.rows << qMakePair(t.name, print.rows());
        }
        // Everything is read back before it is committed: the copy holds what the source holds,
        // the files' bytes those of their SHA-256.
        if (const QStringList bad = files::check(dest); !bad.isEmpty())
            throw db::DbError(QStringLiteral("%1; nothing was copied").arg(bad.first()));
        for (const TableDef& t : schema()) {
            if (hasBlob(t)) {
                qint64 there = 0;
                for (const auto& [name, rows] : sum.rows)
                    if (name == t.name)
                        there = rows;
                auto st = src.prepare(src.sql().count(t.name));
                if (db::readValue(*st).toLongLong() != there)
                    throw db::DbError(QStringLiteral("Table '%1' reads back different from the source; nothing was copied").arg(t.name));
                continue;
            }
            qint64 n = 0;
            const QByteArray got = readTable(dest, t, &n);
            QByteArray want;
            if (derived.contains(t.name.toLower())) {
                qint64 m = 0;
                want = readTable(src, t, &m);
                sum.rows << qMakePair(t.name, m);
            } else
                want = prints.value(t.name);
            if (got != want)
                throw db::DbError(QStringLiteral("Table '%1' reads back different from the source; nothing was copied").arg(t.name));
        }
        for (const TableDef& t : schema())
            for (const db::KeptCount& k : t.kept) {
                auto agree = dest.prepare(dest.sql().keptCountAgrees(k));
                if (db::readValue(*agree).toLongLong() != 1)
                    throw db::DbError(QStringLiteral("Table '%1': the copy's kept counts do not agree with it; nothing was copied").arg(t.name));
            }
        // the text indexes, filled row by row by their triggers, merged
        for (const TableDef& t : schema())
            for (const db::TextIndex& ix : t.textIndexes)
                for (const QString& st : dest.sql().textIndexes().tidy(t.name, ix))
                    dest.exec(st);
        quiet.restore();
        QJsonObject rows;
        for (const auto& [table, n] : sum.rows)
            rows.insert(table, n);
        journalevents::add(dest, journalevents::kCopy, {}, {}, {}, {{QStringLiteral("rows"), rows}});
        dest.commit();
    } catch (...) {
        dest.rollback();
        throw;
    }
    sum.seconds = clock.nsecsElapsed() / 1e9;
    return sum;
}

} // namespace tools
