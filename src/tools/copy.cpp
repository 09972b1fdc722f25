#include "copy.h"

#include "schema/pg_schema.h"
#include "schema/schema.h"

#include "db/dberror.h"
#include "db/pg_backend.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSet>
#include <cstdlib>
#include <functional>

namespace tools {

using db::FieldType;

namespace {

// Rows of one table in a fixed order, read in stretches so that a big register never sits in
// memory whole. On the server the read goes through a cursor of the caller's transaction.
class RowReader {
public:
    RowReader(db::Connection& c, const QString& selectSql) : m_c(c)
    {
        if (db::isPostgres(c)) {
            m_cursor = true;
            c.exec(QStringLiteral("DECLARE copy_rows NO SCROLL CURSOR FOR ") + selectSql);
            m_st = c.prepare(QStringLiteral("FETCH 5000 FROM copy_rows"));
        } else
            m_st = c.prepare(selectSql);
    }
    ~RowReader()
    {
        m_st.reset();
        if (m_cursor)
            try {
                m_c.exec(QStringLiteral("CLOSE copy_rows"));
            } catch (const db::DbError&) {
            }
    }
    // the next row into r; false at the end
    bool next(db::Row& r)
    {
        for (;;) {
            if (m_pos < m_rows.size()) {
                r = std::move(m_rows[m_pos++]);
                return true;
            }
            if (m_done)
                return false;
            m_rows.clear();
            m_pos = 0;
            if (m_cursor) {
                if (db::readRows(*m_st, m_rows) == 0)
                    m_done = true;
            } else {
                // one step at a time: the statement stays open between rows
                if (!m_st->step()) {
                    m_st->reset();
                    m_done = true;
                    continue;
                }
                const int n = m_st->columnCount();
                db::Row row(n);
                for (int i = 0; i < n; ++i)
                    row[i] = m_st->column(i);
                m_rows.push_back(std::move(row));
            }
        }
    }

private:
    db::Connection& m_c;
    std::unique_ptr<db::Statement> m_st;
    bool m_cursor = false, m_done = false;
    QVector<db::Row> m_rows;
    qsizetype m_pos = 0;
};

// The same stored value reads the same whichever engine holds it.
void fingerprint(QCryptographicHash& h, const db::Row& r, const QVector<FieldType>& types)
{
    static thread_local QByteArray b;  // keeps its room from row to row
    b.truncate(0);
    for (int i = 0; i < types.size(); ++i) {
        const QVariant& v = r.value(i);
        if (v.isNull()) {
            b += "\x01N";
            continue;
        }
        b += '\x02';
        switch (types[i]) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::AutoInc: b += QByteArray::number(v.toLongLong()); break;
        case FieldType::Float: b += QByteArray::number(v.toDouble(), 'g', 17); break;
        default: b += v.toByteArray(); break;
        }
    }
    b += '\n';
    h.addData(b);
}

// The same as above from a row as COPY gives it out, without making values of its fields.
void fingerprint(QCryptographicHash& h, const db::CopyRow& r, const QVector<FieldType>& types)
{
    static thread_local QByteArray b;
    b.truncate(0);
    for (int i = 0; i < types.size(); ++i) {
        if (i >= r.values.size() || r.null[i]) {
            b += "\x01N";
            continue;
        }
        b += '\x02';
        switch (types[i]) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::AutoInc: b += QByteArray::number(r.values[i].toLongLong()); break;
        case FieldType::Float: b += QByteArray::number(std::strtod(r.values[i].constData(), nullptr), 'g', 17); break;
        default: b += r.values[i]; break;
        }
    }
    b += '\n';
    h.addData(b);
}

QSet<QString> keptTargets()
{
    QSet<QString> out;
    for (const TableDef& t : schema())
        for (const db::KeptCount& k : t.kept)
            out.insert(k.target.toLower());
    return out;
}

QString selectSql(db::Connection& c, const TableDef& t, const QString& order)
{
    QStringList q;
    for (const ColumnDef& cd : t.columns)
        q << c.quote(cd.field.name);
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(q.join(','), c.quote(t.name), order);
}

// Reads a table in the given order, handing each row on; returns the rows' fingerprint.
QByteArray readTable(db::Connection& c, const TableDef& t, const QString& order, qint64* count, const std::function<void(const db::Row&)>& each = {})
{
    QVector<FieldType> types;
    for (const ColumnDef& cd : t.columns)
        types << cd.field.type;
    QCryptographicHash h(QCryptographicHash::Sha1);
    *count = 0;
    if (!each && db::isPostgres(c)) {
        // only read to be compared: streamed from the server, no values made of the fields
        db::pgCopyOut(c, selectSql(c, t, order), [&](const db::CopyRow& r) {
            fingerprint(h, r, types);
            ++*count;
        });
        return h.result();
    }
    RowReader rd(c, selectSql(c, t, order));
    db::Row r;
    while (rd.next(r)) {
        fingerprint(h, r, types);
        if (each)
            each(r);
        ++*count;
    }
    return h.result();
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

// The highest number an auto-increment table has ever given (0: none).
qint64 numberedUpTo(db::Connection& c, const TableDef& t)
{
    if (db::isPostgres(c)) {
        auto st = c.prepare(QStringLiteral("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM %1").arg(c.quote(pgSequenceName(t.name))));
        return db::readValue(*st).toLongLong();
    }
    auto st = c.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"));
    st->bind(0, t.name.toUtf8());
    return db::readValue(*st).toLongLong();
}

void numberFrom(db::Connection& c, const TableDef& t, qint64 upTo)
{
    if (upTo <= 0 || numberedUpTo(c, t) >= upTo)
        return;
    if (db::isPostgres(c)) {
        auto st = c.prepare(QStringLiteral("SELECT setval(%1::regclass, ?)").arg(c.sql().literal(c.quote(pgSequenceName(t.name)))));
        st->bind(0, upTo);
        db::readValue(*st);
        return;
    }
    auto del = c.prepare(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"));
    del->bind(0, t.name.toUtf8());
    db::readValue(*del);
    auto ins = c.prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
    ins->bind(0, t.name.toUtf8());
    ins->bind(1, upTo);
    db::readValue(*ins);
}

// The order rows are read in: the row id where it is the key (the same on both engines),
// else every column, those of the table's first index leading (the constants and the kept
// cleared cards have no key the engines share). Empty values come first on both engines.
QString orderOf(db::Connection& c, const TableDef& t)
{
    for (const ColumnDef& cd : t.columns)
        if (cd.primaryKey)
            return c.quote(cd.field.name);
    QStringList names = t.indexes.isEmpty() ? QStringList() : t.indexes.first().columns;
    for (const ColumnDef& cd : t.columns)
        if (!names.contains(cd.field.name))
            names << cd.field.name;
    QStringList q;
    for (const QString& n : names)
        q << c.quote(n) + QStringLiteral(" NULLS FIRST");
    return q.join(',');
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
    if (db::isPostgres(src))
        src.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    else
        src.begin(false);
    struct EndRead {
        db::Connection& c;
        ~EndRead() { c.rollback(); }
    } endRead{src};
    dest.begin(true);
    try {
        dest.exec(dest.sql().deleteAll(QStringLiteral("Constant")));  // the empty row of a new database
        QHash<QString, QByteArray> prints;
        for (const TableDef& t : schema()) {
            if (derived.contains(t.name.toLower()))
                continue;  // the destination's triggers count as the rows arrive
            QStringList cols;
            for (const ColumnDef& cd : t.columns)
                cols << cd.field.name;
            qint64 n = 0;
            try {
                // numbered as far as the source first: the rows then arrive below the numbering
                // and no row has to move it on
                if (t.autoIncrement)
                    numberFrom(dest, t, numberedUpTo(src, t));
                if (db::isPostgres(dest)) {
                    RowReader rd(src, selectSql(src, t, orderOf(src, t)));
                    QVector<FieldType> types;
                    for (const ColumnDef& cd : t.columns)
                        types << cd.field.type;
                    QCryptographicHash h(QCryptographicHash::Sha1);
                    db::Row r;
                    db::pgCopyIn(dest, t.name, cols, [&](QByteArray& line) {
                        if (!rd.next(r))
                            return false;
                        fingerprint(h, r, types);
                        for (int i = 0; i < cols.size(); ++i) {
                            if (i)
                                line += '\t';
                            db::copyField(line, r.value(i));
                        }
                        ++n;
                        return true;
                    });
                    prints.insert(t.name, h.result());
                } else {
                    auto ins = dest.prepare(dest.sql().insert(t.name, cols));
                    prints.insert(t.name, readTable(src, t, orderOf(src, t), &n, [&](const db::Row& r) {
                                      for (int i = 0; i < cols.size(); ++i)
                                          ins->bind(i, r.value(i));
                                      db::readValue(*ins);
                                  }));
                }
            } catch (const db::DbError& e) {
                throw db::DbError(QStringLiteral("Table '%1': %2").arg(t.name, e.message()));
            }
            sum.rows << qMakePair(t.name, n);
        }
        // Everything is read back before it is committed: the copy holds what the source holds.
        for (const TableDef& t : schema()) {
            qint64 n = 0;
            const QByteArray got = readTable(dest, t, orderOf(dest, t), &n);
            QByteArray want;
            if (derived.contains(t.name.toLower())) {
                qint64 m = 0;
                want = readTable(src, t, orderOf(src, t), &m);
                sum.rows << qMakePair(t.name, m);
            } else
                want = prints.value(t.name);
            if (got != want)
                throw db::DbError(QStringLiteral("Table '%1' reads back different from the source; nothing was copied").arg(t.name));
        }
        for (const TableDef& t : schema())
            for (const db::KeptCount& k : t.kept) {
                auto agree = dest.prepare(keptCountAgrees(dest.sql(), k));
                if (db::readValue(*agree).toLongLong() != 1)
                    throw db::DbError(QStringLiteral("Table '%1': the copy's kept counts do not agree with it; nothing was copied").arg(t.name));
            }
        dest.commit();
    } catch (...) {
        dest.rollback();
        throw;
    }
    sum.seconds = clock.nsecsElapsed() / 1e9;
    return sum;
}

} // namespace tools
