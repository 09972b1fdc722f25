#include "paradoximport.h"

#include "data/journalevents.h"
#include "db/journal.h"

#include "paradox.h"
#include "schema/schema.h"
#include "schema/upgrade.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/sql.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cmath>

namespace tools {

using paradox::FieldType;
using paradox::Value;

namespace {

constexpr qint64 kJulianDayBefore1Jan0001 = 1721425;  // the day numbers count from 1 Jan 0001 as 1
constexpr qint64 kLastDay = 3652059;                    // 31 Dec 9999, the last date a date field holds

bool is(quint8 type, FieldType t) { return type == quint8(t); }

// Which legacy field types can fill a column of each kind.
bool fits(db::FieldType dest, quint8 src)
{
    const bool whole = is(src, FieldType::Short) || is(src, FieldType::Long) || is(src, FieldType::AutoInc) || is(src, FieldType::Logical);
    const bool number = whole || is(src, FieldType::Number) || is(src, FieldType::Currency);
    const bool text = is(src, FieldType::Alpha) || is(src, FieldType::Memo) || is(src, FieldType::FormattedMemo);
    switch (dest) {
    case db::FieldType::String:
    case db::FieldType::Memo: return text || number;
    case db::FieldType::SmallInt:
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
    case db::FieldType::Float: return number;
    case db::FieldType::Date: return is(src, FieldType::Date);
    case db::FieldType::Blob:
    case db::FieldType::Unknown: break;
    }
    return false;
}

QString numberText(double d)
{
    return d == std::floor(d) && std::fabs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
}

qint64 utf8Length(const QByteArray& s)
{
    qint64 n = 0;
    for (char c : s)
        n += (quint8(c) & 0xC0) != 0x80;
    return n;
}

QByteArray isoDay(qint64 dayNumber)
{
    int y, m, d;
    QDate::fromJulianDay(kJulianDayBefore1Jan0001 + dayNumber).getDate(&y, &m, &d);
    const char s[10] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10), '-',
                        char('0' + m / 10),   char('0' + m % 10),       '-',                      char('0' + d / 10), char('0' + d % 10)};
    return QByteArray(s, 10);
}

struct Column {
    QString name;
    db::FieldType type;
    int size;
    bool key;
    int source;  // field of the legacy table
};

// One refused value: the reason word and what to tell about it.
struct Refused {
    QString reason, detail;
};

class Converter {
public:
    Converter(const paradox::CodePage& cp) : m_cp(cp) {}

    // The stored form of a legacy value for the column; false with *why when it is refused.
    bool convert(const Column& c, const Value& v, QVariant* out, Refused* why) const
    {
        switch (v.kind) {
        case Value::Kind::Null:
            *out = QVariant();
            return true;
        case Value::Kind::Broken:
            *why = {refusal::kBrokenMemo, QStringLiteral("%1: %2").arg(c.name, v.error)};
            return false;
        case Value::Kind::Unsupported:
            *why = {refusal::kDatabase, QStringLiteral("%1: a value of a kind that cannot be read").arg(c.name)};
            return false;
        default:
            break;
        }
        switch (c.type) {
        case db::FieldType::String:
        case db::FieldType::Memo: {
            QByteArray s;
            if (v.kind == Value::Kind::Text) {
                s = m_cp.toUtf8(v.text.constData(), v.text.size());
                if (c.type == db::FieldType::Memo && s.contains('\r'))
                    s.replace("\r\n", "\n");
            } else if (v.kind == Value::Kind::Number)
                s = numberText(v.number).toLatin1();
            else
                s = QByteArray::number(v.integer);
            if (s.isEmpty()) {
                *out = QVariant();
                return true;
            }
            if (c.type == db::FieldType::String) {
                const qint64 n = utf8Length(s);
                if (n > c.size) {
                    *why = {refusal::kTooLong, QStringLiteral("%1 holds %2 characters, at most %3 fit: \"%4\"")
                                                   .arg(c.name).arg(n).arg(c.size).arg(QString::fromUtf8(s))};
                    return false;
                }
            }
            *out = s;
            return true;
        }
        case db::FieldType::SmallInt:
        case db::FieldType::Integer:
        case db::FieldType::AutoInc: {
            qint64 i = v.integer;
            if (v.kind == Value::Kind::Number) {
                if (v.number != std::floor(v.number) || std::fabs(v.number) > 9e15) {
                    *why = {refusal::kNumberRange, QStringLiteral("%1 holds %2, not a whole number").arg(c.name, numberText(v.number))};
                    return false;
                }
                i = qint64(v.number);
            }
            if (c.type == db::FieldType::SmallInt && (i < -32768 || i > 32767)) {
                *why = {refusal::kNumberRange, QStringLiteral("%1 holds %2, outside -32768..32767").arg(c.name).arg(i)};
                return false;
            }
            *out = qlonglong(i);
            return true;
        }
        case db::FieldType::Float:
            *out = v.kind == Value::Kind::Number ? v.number : double(v.integer);
            return true;
        case db::FieldType::Date:
            if (v.integer < 1 || v.integer > kLastDay) {
                *why = {refusal::kDateRange, QStringLiteral("%1 holds day %2, not a date from 01.01.0001 to 31.12.9999").arg(c.name).arg(v.integer)};
                return false;
            }
            *out = isoDay(v.integer);
            return true;
        case db::FieldType::Blob:
        case db::FieldType::Unknown:
            break;
        }
        return false;
    }

private:
    const paradox::CodePage& m_cp;
};

QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// True when any of the legacy tables holds a row, other than the one empty row of constants
// that a new database has.
bool holdsData(db::Connection& c)
{
    for (const QString& t : paradoxTableNames()) {
        const QString sql = t == QLatin1String("Constant")
            ? QStringLiteral("SELECT count(*) > 1 OR count(coalesce(\"Vedom\", \"Mesto\", \"Name\", \"Boss\", \"Otv\")) > 0 FROM \"Constant\"")
            : QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(quoted(t));
        auto st = c.prepare(sql);
        if (st->step() && st->column(0).toLongLong() != 0)
            return true;
    }
    return false;
}

const TableDef& tableDef(const QString& name)
{
    for (const TableDef& t : schema())
        if (t.name == name)
            return t;
    throw db::DbError(QStringLiteral("Table '%1' is not one of the program's").arg(name));
}

struct Source {
    QString table;
    std::unique_ptr<paradox::Table> px;
    QVector<Column> columns;
    ParadoxTableReport report;
};

// The legacy tables present in dir, opened and matched with the program's fields; throws when
// one cannot be read or holds a field that cannot fill its column.
std::vector<Source> openSources(const QString& dir)
{
    std::vector<Source> sources;
    for (const QString& name : paradoxTableNames()) {
        Source s;
        s.table = name;
        s.report.table = name;
        const QString file = paradox::findTableFile(dir, name);
        if (!file.isEmpty()) {
            s.report.file = QFileInfo(file).fileName();
            try {
                s.px = paradox::Table::open(file);
            } catch (const db::DbError& e) {
                throw db::DbError(QStringLiteral("Table %1 cannot be read: %2").arg(name, e.message()));
            }
            s.report.declared = s.px->declaredRows();
            QVector<bool> taken(s.px->fields().size());
            QStringList absent, extra;
            for (const ColumnDef& cd : tableDef(name).columns) {
                const int src = s.px->fieldIndex(cd.field.name);
                if (src < 0) {
                    absent << cd.field.name;
                    continue;
                }
                const paradox::FieldDesc& f = s.px->fields()[src];
                if (!fits(cd.field.type, f.type))
                    throw db::DbError(QStringLiteral("Table %1 cannot be read: its field %2 is %3, which cannot fill a field of type %4")
                                          .arg(name, f.name, paradox::fieldTypeName(f.type), db::fieldTypeName(cd.field.type)));
                taken[src] = true;
                s.columns.push_back({cd.field.name, cd.field.type, cd.field.size, cd.primaryKey, src});
            }
            for (int i = 0; i < taken.size(); ++i)
                if (!taken[i])
                    extra << QStringLiteral("%1 (%2)").arg(s.px->fields()[i].name, paradox::fieldTypeName(s.px->fields()[i].type));
            // nothing to fill: another table under the name, told as such
            if (s.columns.isEmpty())
                throw db::DbError(QStringLiteral("Table %1 cannot be read: '%2' holds none of its fields (it has %3)")
                                      .arg(name, s.report.file, extra.join(QStringLiteral(", "))));
            if (!absent.isEmpty())
                s.report.notes << QStringLiteral("not in the legacy table, left empty: %1").arg(absent.join(QStringLiteral(", ")));
            if (!extra.isEmpty())
                s.report.notes << QStringLiteral("no place in the program, not taken: %1").arg(extra.join(QStringLiteral(", ")));
        }
        sources.push_back(std::move(s));
    }
    return sources;
}

const QString kStopped = QStringLiteral("The import was stopped");

void importTable(db::Connection& c, Source& s, const Converter& conv, const ParadoxImportOptions& o)
{
    ParadoxTableReport& r = s.report;
    QStringList cols, marks;
    int keyColumn = -1;
    for (int i = 0; i < s.columns.size(); ++i) {
        cols << quoted(s.columns[i].name);
        marks << QStringLiteral("?");
        if (s.columns[i].key)
            keyColumn = i;
    }
    if (s.table == QLatin1String("Constant"))
        c.exec(QStringLiteral("DELETE FROM \"Constant\""));  // the empty row of a new database
    auto st = c.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(quoted(s.table), cols.join(','), marks.join(',')));
    QSet<qint64> keys;
    QVector<QVariant> values(s.columns.size());
    paradox::Table::Row row;
    Refused why;
    QVector<std::pair<qint64, QVector<QVariant>>> withoutKey;
    const auto refuse = [&](qint64 number) {
        ++r.refused[why.reason];
        r.refusals.push_back({number, why.reason, why.detail});
    };
    const auto insert = [&](qint64 number, const QVector<QVariant>& v) {
        for (int i = 0; i < v.size(); ++i)
            st->bind(i, v[i]);
        try {
            st->step();
            st->reset();
        } catch (const db::DbError& e) {
            st->reset();
            // a row the database refuses leaves the transaction going; a failing disk or a lost file ends it
            if (!c.inTransaction())
                throw;
            why = {refusal::kDatabase, e.message()};
            refuse(number);
            return false;
        }
        ++r.imported;
        return true;
    };
    qint64 lastProgress = -1;
    const qint64 step = std::max<qint64>(s.px->fileSize() / 200, 64 * 1024);
    while (s.px->next(row)) {
        ++r.read;
        if (s.px->bytesRead() - lastProgress >= step) {
            lastProgress = s.px->bytesRead();
            if (o.progress)
                o.progress(s.table, lastProgress, s.px->fileSize());
            if (o.stop && o.stop())
                throw db::DbError(kStopped);
        }
        bool ok = true;
        for (int i = 0; i < s.columns.size() && ok; ++i)
            ok = conv.convert(s.columns[i], s.px->value(row, s.columns[i].source), &values[i], &why);
        if (ok && keyColumn >= 0) {
            if (values[keyColumn].isNull()) {
                // given a key by the database once every row with its own key is in
                withoutKey.push_back({row.number, values});
                continue;
            }
            const qint64 k = values[keyColumn].toLongLong();
            if (keys.contains(k)) {
                why = {refusal::kKeyRepeated, QStringLiteral("%1 %2 is already taken by an earlier row").arg(s.columns[keyColumn].name).arg(k)};
                ok = false;
            } else
                keys.insert(k);
        }
        if (ok)
            ok = insert(row.number, values);
        else
            refuse(row.number);
    }
    for (const auto& [number, v] : withoutKey)
        insert(number, v);
    if (o.progress)
        o.progress(s.table, s.px->fileSize(), s.px->fileSize());
    // Every row the header counts is accounted for: a row that could not be read (a file cut
    // short, a broken block) is refused as such. A count beyond what even the header's own
    // number of blocks could hold is not believed.
    const auto& problems = s.px->problems();
    const qint64 credible = std::min(r.declared, std::max(s.px->capacityRows(), s.px->declaredCapacityRows()));
    r.unread = std::max<qint64>(0, credible - r.read);
    if (r.unread > 0) {
        r.refused[refusal::kBrokenBlock] += r.unread;
        r.refusals.push_back({0, refusal::kBrokenBlock,
                              QStringLiteral("the header counts %1 rows, %2 were read: %3 could not be, as %4")
                                  .arg(r.declared)
                                  .arg(r.read)
                                  .arg(r.unread)
                                  .arg(s.px->capacityRows() < s.px->declaredCapacityRows()
                                           ? QStringLiteral("the file is shorter than its header says (cut short)")
                                           : QStringLiteral("blocks of the file are damaged or missing"))});
    }
    for (const auto& p : problems)
        r.refusals.push_back({0, refusal::kBrokenBlock, p.what});
    if (credible < r.declared)
        r.notes << QStringLiteral("the header declares %1 rows, more than its blocks can hold; %2 are counted").arg(r.declared).arg(credible);
    else if (r.declared < r.read)
        r.notes << QStringLiteral("the header declares %1 rows, %2 were found").arg(r.declared).arg(r.read);
}

// A new card must never receive the Id of an archived one: transferring it would replace the
// archived card. The register's counter starts after the highest Id of either.
void advanceCounters(db::Connection& c)
{
    const std::pair<const char*, const char*> pairs[] = {{"Doc_in", "Doc_inA"}, {"Doc_out", "Doc_outA"}};
    for (const auto& [reg, arc] : pairs) {
        auto top = c.prepare(QStringLiteral("SELECT coalesce((SELECT max(\"Id\") FROM \"%1\"), 0), coalesce((SELECT max(\"Id\") FROM \"%2\"), 0)")
                                 .arg(QLatin1String(reg), QLatin1String(arc)));
        db::Row highest;
        db::readRow(*top, highest);
        for (const char* t : {reg, arc})
            c.numberFrom(QLatin1String(t), std::max(highest.value(0).toLongLong(), highest.value(1).toLongLong()));
    }
}

// A register card whose Id an archive card of other content holds would, once transferred,
// replace that archived card. Such cards get new Ids; a card that is in both with the same
// content (its removal from the register failed after the transfer) keeps its Id.
void separateArchivedIds(db::Connection& c, std::vector<Source>& sources)
{
    const std::pair<const char*, const char*> pairs[] = {{"Doc_in", "Doc_inA"}, {"Doc_out", "Doc_outA"}};
    for (const auto& [reg, arc] : pairs) {
        QStringList same;
        for (const ColumnDef& cd : tableDef(QLatin1String(reg)).columns)
            if (!cd.primaryKey)
                same << QStringLiteral("r.%1 IS a.%1").arg(quoted(cd.field.name));
        auto clash = c.prepare(QStringLiteral("SELECT r.\"Id\" FROM \"%1\" r JOIN \"%2\" a ON a.\"Id\" = r.\"Id\" WHERE NOT (%3) ORDER BY r.\"Id\"")
                                   .arg(QLatin1String(reg), QLatin1String(arc), same.join(QStringLiteral(" AND "))));
        QVector<qint64> ids;
        while (clash->step())
            ids << clash->column(0).toLongLong();
        if (ids.isEmpty())
            continue;
        auto top = c.prepare(QStringLiteral("SELECT max(coalesce((SELECT max(\"Id\") FROM \"%1\"), 0), coalesce((SELECT max(\"Id\") FROM \"%2\"), 0))")
                                 .arg(QLatin1String(reg), QLatin1String(arc)));
        top->step();
        qint64 next = top->column(0).toLongLong();
        auto move = c.prepare(QStringLiteral("UPDATE \"%1\" SET \"Id\" = ? WHERE \"Id\" = ?").arg(QLatin1String(reg)));
        QStringList moved;
        for (qint64 id : ids) {
            move->bind(0, qlonglong(++next));
            move->bind(1, qlonglong(id));
            move->step();
            move->reset();
            moved << QStringLiteral("%1 -> %2").arg(id).arg(next);
        }
        for (Source& s : sources)
            if (s.table == QLatin1String(reg))
                s.report.notes << QStringLiteral("%1 cards given new Ids, as the archive holds other cards under theirs: %2")
                                      .arg(ids.size())
                                      .arg(moved.join(QStringLiteral(", ")));
    }
}

void writeAll(const QString& dir, std::vector<Source>& sources, const Converter& conv, const ParadoxImportOptions& o, bool emptyFirst)
{
    auto c = db::openDatabaseFile(QDir(dir).filePath(db::Database::databaseFileName()));
    const db::BulkScope bulk(*c, db::Connection::BulkMode::OneWriter);
    c->begin(true);
    try {
        // One entry of the journal stands for the import, instead of one for each row brought over.
        db::journal::Quiet quiet(*c, schema());
        if (emptyFirst)
            for (const QString& t : paradoxTableNames())
                c->exec(QStringLiteral("DELETE FROM %1").arg(quoted(t)));
        for (Source& s : sources)
            if (s.px)
                importTable(*c, s, conv, o);
        // the program expects one row of constants, as a new database has
        c->exec(QStringLiteral("INSERT INTO \"Constant\" (\"Vedom\") SELECT NULL WHERE NOT EXISTS (SELECT 1 FROM \"Constant\")"));
        separateArchivedIds(*c, sources);
        advanceCounters(*c);
        // The text indexes took the cards in a few dozen at a time: merged into one stretch
        // before the commit, the first searches after the import are as quick as any (a dry
        // run's database is thrown away).
        if (!o.dryRun) {
            const bool merged = tidyTextIndexes(*c, [&o](const QString& what, qint64 done, qint64 total) {
                if (o.merging)
                    o.merging(what, done, total);
                return !(o.stop && o.stop());
            });
            if (!merged)
                throw db::DbError(kStopped);
        }
        quiet.restore();
        QJsonObject rows;
        for (const Source& s : sources)
            if (s.px)
                rows.insert(s.table, s.report.imported);
        journalevents::add(*c, journalevents::kImport, {}, {}, {},
                           {{QStringLiteral("replaced"), emptyFirst}, {QStringLiteral("rows"), rows}});
        c->commit();
    } catch (...) {
        if (c->inTransaction())
            c->rollback();
        throw;
    }
}

QString defaultLogName() { return QStringLiteral("import-paradox-%1.log").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))); }

} // namespace

const QStringList& paradoxTableNames()
{
    static const QStringList names{QStringLiteral("Doc_in"), QStringLiteral("Doc_out"), QStringLiteral("Doc_inA"), QStringLiteral("Doc_outA"),
                                   QStringLiteral("Avtor"),  QStringLiteral("Tip"),     QStringLiteral("Isp_in"),  QStringLiteral("Client"),
                                   QStringLiteral("Constant"), QStringLiteral("Rez"),   QStringLiteral("Rez2")};
    return names;
}

qint64 ParadoxTableReport::refusedTotal() const
{
    qint64 n = 0;
    for (qint64 v : refused)
        n += v;
    return n;
}

qint64 ParadoxImportReport::unreadRows() const
{
    qint64 n = 0;
    for (const ParadoxTableReport& t : tables)
        n += t.unread;
    return n;
}

QString ParadoxImportReport::summary() const
{
    QStringList out;
    out << QStringLiteral("%1 %2 into %3 (text in %4)")
               .arg(dryRun ? QStringLiteral("Dry run of the import of") : QStringLiteral("Import of"), source, destination, codePage);
    out << QStringLiteral("  %1 %2 %3 %4 %5")
               .arg(QStringLiteral("table"), -10)
               .arg(QStringLiteral("file"), -14)
               .arg(QStringLiteral("read"), 9)
               .arg(dryRun ? QStringLiteral("would go") : QStringLiteral("imported"), 9)
               .arg(QStringLiteral("refused"), 9);
    QStringList absent;
    for (const ParadoxTableReport& t : tables) {
        if (t.file.isEmpty()) {
            absent << t.table;
            continue;
        }
        out << QStringLiteral("  %1 %2 %3 %4 %5").arg(t.table, -10).arg(t.file, -14).arg(t.read, 9).arg(t.imported, 9).arg(t.refusedTotal(), 9);
        QStringList why;
        for (auto it = t.refused.begin(); it != t.refused.end(); ++it)
            if (it.value() > 0)
                why << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        if (!why.isEmpty())
            out << QStringLiteral("      refused: %1").arg(why.join(QStringLiteral(", ")));
        // the first refused rows with their reasons; all of them are in the log
        constexpr int kShown = 10;
        int shown = 0, rows = 0;
        for (const ParadoxRefusal& r : t.refusals) {
            if (r.row == 0)
                out << QStringLiteral("      %1").arg(r.detail);
            else if (++rows <= kShown) {
                out << QStringLiteral("      row %1: %2: %3").arg(r.row).arg(r.reason, r.detail);
                ++shown;
            }
        }
        if (rows > shown)
            out << QStringLiteral("      ... and %1 more refused rows, listed in the log").arg(rows - shown);
        for (const QString& n : t.notes)
            out << QStringLiteral("      note: %1").arg(n);
    }
    if (!absent.isEmpty())
        out << QStringLiteral("  not in the directory: %1").arg(absent.join(QStringLiteral(", ")));
    if (!lockFiles.isEmpty())
        out << QStringLiteral("  note: the old program's lock files are beside the tables (%1): if it was working on them, "
                              "what it was writing may be missing; close it and import again")
                   .arg(lockFiles.join(QStringLiteral(", ")));
    if (const qint64 unread = unreadRows(); unread > 0)
        out << QStringLiteral("%1 rows that the tables' headers count could not be read: the import is incomplete").arg(unread);
    if (dryRun)
        out << QStringLiteral("Nothing was written.");
    else if (checkProblems.isEmpty())
        out << QStringLiteral("The database in %1 is in order").arg(destination);
    else
        for (const QString& p : checkProblems)
            out << QStringLiteral("check: %1").arg(p);
    qint64 refused = 0;
    for (const ParadoxTableReport& t : tables)
        refused += t.refusedTotal();
    if (!logFile.isEmpty())
        out << (refused ? QStringLiteral("Refused rows are listed in %1") : QStringLiteral("This report is also in %1")).arg(logFile);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString ParadoxImportReport::log() const
{
    QString s = summary();
    s += QStringLiteral("\nEvery refused row:\n");
    for (const ParadoxTableReport& t : tables)
        for (const ParadoxRefusal& r : t.refusals)
            if (r.row > 0)
                s += QStringLiteral("%1 row %2: %3: %4\n").arg(t.table).arg(r.row).arg(r.reason, r.detail);
    return s;
}

namespace {

ParadoxImportReport runImport(const QString& srcDir, const QString& destDir, const ParadoxImportOptions& o)
{
    ParadoxImportReport report;
    report.source = srcDir;
    report.destination = destDir;
    report.dryRun = o.dryRun;
    const auto cp = paradox::CodePage::named(o.codePage);
    if (!cp)
        throw db::DbError(QStringLiteral("'%1' is no single-byte code page known here").arg(o.codePage));
    report.codePage = cp->name();
    if (!QFileInfo(srcDir).isDir())
        throw db::DbError(QStringLiteral("Directory '%1' not found").arg(srcDir));
    if (QDir(srcDir) == QDir(destDir))
        throw db::DbError(QStringLiteral("The database cannot be made in the directory of the legacy tables"));

    std::vector<Source> sources = openSources(srcDir);
    report.lockFiles = QDir(srcDir).entryList({QStringLiteral("*.lck")}, QDir::Files);
    bool any = false;
    for (const Source& s : sources)
        any = any || s.px;
    if (!any)
        throw db::DbError(QStringLiteral("Directory '%1' holds none of the tables %2").arg(srcDir, paradoxTableNames().join(QStringLiteral(", "))));

    const QString dbFile = QDir(destDir).filePath(db::Database::databaseFileName());
    const bool exists = QFileInfo::exists(dbFile);
    bool holds = false;
    if (exists) {
        const QStringList problems = checkDatabase(destDir);
        if (!problems.isEmpty())
            throw db::DbError(QStringLiteral("The database in '%1' is not in order: %2").arg(destDir, problems.first()));
        auto c = db::openDatabaseFile(dbFile);
        holds = holdsData(*c);
        if (holds && !o.replace)
            throw db::DbError(QStringLiteral("The database in '%1' already holds data; import into an empty one, or give --replace to replace its data").arg(destDir));
    }

    const Converter conv(*cp);
    if (o.dryRun) {
        // Written into a throw-away database, so that the report is exactly what the import would do.
        QTemporaryDir scratch;
        if (!scratch.isValid())
            throw db::DbError(QStringLiteral("No room for a trial database: %1").arg(scratch.errorString()));
        createDatabase(scratch.filePath(QStringLiteral("db")));
        writeAll(scratch.filePath(QStringLiteral("db")), sources, conv, o, false);
    } else {
        if (!exists)
            createDatabase(destDir);
        try {
            writeAll(destDir, sources, conv, o, holds);
        } catch (...) {
            if (!exists)
                for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
                    QFile::remove(dbFile + suffix);
            throw;
        }
        report.checkProblems = checkDatabase(destDir);
    }
    for (Source& s : sources)
        report.tables.push_back(std::move(s.report));

    report.logFile = !o.logFile.isEmpty() ? o.logFile : QDir(o.dryRun ? QDir::tempPath() : destDir).filePath(defaultLogName());
    QFile log(report.logFile);
    if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        log.write(report.log().toUtf8());
    else
        report.logFile.clear();
    return report;
}

} // namespace

ParadoxImportReport importParadox(const QString& srcDir, const QString& destDir, const ParadoxImportOptions& o)
{
    try {
        return runImport(srcDir, destDir, o);
    } catch (const db::DbError& e) {
        throw db::DbError(e.message() + QStringLiteral("\nNothing was written."));
    }
}

} // namespace tools
