#include "schema.h"

#include "db/journal.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/sql.h"
#include "data/attachments.h"
#include "db/textindex.h"
#include "data/keptcounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tools {

using db::FieldType;

namespace {
ColumnDef col(const char* name, FieldType t, int size = 0, bool pk = false) { return {{QString::fromLatin1(name), t, size}, pk}; }

QVector<ColumnDef> incomingColumns()
{
    return {col("Nom", FieldType::String, 10),      col("Date", FieldType::Date),         col("Regnom", FieldType::String, 10),
            col("Tip", FieldType::SmallInt),        col("Avtor", FieldType::SmallInt),    col("Nazvan", FieldType::Memo),
            col("Isp", FieldType::SmallInt),        col("Fabula", FieldType::Memo),       col("Date_isp", FieldType::Date),
            col("Kontrol", FieldType::String, 9),   col("A1_rez", FieldType::SmallInt),   col("A2_rez", FieldType::SmallInt),
            col("Rez1", FieldType::Memo),           col("Rez2", FieldType::Memo),         col("Data_isp", FieldType::Date),
            col("Id", FieldType::AutoInc, 0, true)};
}

QVector<ColumnDef> outgoingColumns()
{
    return {col("Id", FieldType::AutoInc, 0, true), col("Nom", FieldType::Float),          col("Date_doc", FieldType::Date),
            col("Ish_N", FieldType::String, 12),    col("Avtor", FieldType::String, 25),   col("Nazvan", FieldType::Memo),
            col("Podpis", FieldType::SmallInt),     col("Client", FieldType::Float),       col("Date_otpr", FieldType::Date),
            col("Resh", FieldType::String, 25),     col("Date_isp", FieldType::Date)};
}

TableDef reference(const char* name, const char* nameField, int size)
{
    // the codes are kept within what the registers' code fields hold
    return {QString::fromLatin1(name),
            {col("Id", FieldType::Integer, 0, true), col(nameField, FieldType::String, size)},
            false,
            {},
            {{QStringLiteral("Id"), -32768, 32767}},
            {}};
}

// A store of cleared archive cards: the archive's fields, plain (the key as a number), after
// the batch that holds them.
QVector<ColumnDef> keptColumns(QVector<ColumnDef> archive)
{
    for (ColumnDef& c : archive) {
        if (c.field.type == FieldType::AutoInc)
            c.field.type = FieldType::Integer;
        c.primaryKey = false;
    }
    archive.prepend(col("Batch", FieldType::Integer));
    return archive;
}

// What a search finds documents by: the words of their texts, and plain indexes for the
// requisites it takes as criteria (each index ends in the row id, the order of the results).
void searchable(TableDef& t, bool incoming)
{
    const QStringList texts = incoming ? QStringList{QStringLiteral("Nazvan"), QStringLiteral("Fabula"), QStringLiteral("Rez1"), QStringLiteral("Rez2")}
                                       : QStringList{QStringLiteral("Nazvan"), QStringLiteral("Resh")};
    t.textIndexes.push_back({t.name + QStringLiteral("_words"), texts});
    const QStringList criteria = incoming ? QStringList{QStringLiteral("Date"), QStringLiteral("Date_isp"), QStringLiteral("Tip"),
                                                        QStringLiteral("Avtor"), QStringLiteral("Isp"), QStringLiteral("A1_rez")}
                                          : QStringList{QStringLiteral("Date_doc"), QStringLiteral("Date_otpr"), QStringLiteral("Podpis"),
                                                        QStringLiteral("Client")};
    for (const QString& c : criteria) {
        const QString name = t.name + QLatin1Char('_') + c;
        bool have = false;
        for (const IndexDef& ix : t.indexes)
            have = have || ix.name == name;
        if (!have)
            t.indexes.push_back({name, {c}});
    }
}

} // namespace

const QVector<TableDef>& schema()
{
    static const QVector<TableDef> s = [] {
        QVector<TableDef> t;
        const db::KeptCount& onControl = keptcounts::onControl;
        const db::KeptCount& executionDates = keptcounts::executionDates;
        t.push_back({QStringLiteral("Doc_in"), incomingColumns(), true,
                     {{QStringLiteral("reg"), {QStringLiteral("Regnom")}},
                      {QStringLiteral("Doc_in_Kontrol"), {QStringLiteral("Kontrol"), QStringLiteral("Regnom")}},
                      // the cards due in a period, for the figures of the execution control
                      {QStringLiteral("Doc_in_Date_isp"), {QStringLiteral("Date_isp")}}},
                     {},
                     {onControl, keptcounts::dueDates}});
        t.push_back({QStringLiteral("Doc_out"), outgoingColumns(), true,
                     {{QStringLiteral("ish"), {QStringLiteral("Ish_N")}},
                      {QStringLiteral("Doc_out_Date_isp"), {QStringLiteral("Date_isp")}},
                      {QStringLiteral("Doc_out_Date_otpr"), {QStringLiteral("Date_otpr")}}},
                     {},
                     {executionDates}});
        t.push_back({QStringLiteral("Doc_inA"), incomingColumns(), true,
                     {{QStringLiteral("regA"), {QStringLiteral("Regnom")}}, {QStringLiteral("Doc_inA_Date_isp"), {QStringLiteral("Date_isp")}}},
                     {},
                     {}});
        t.push_back({QStringLiteral("Doc_outA"), outgoingColumns(), true, {{QStringLiteral("ishA"), {QStringLiteral("Ish_N")}}}, {}, {}});
        for (TableDef& d : t)
            searchable(d, d.name.startsWith(QLatin1String("Doc_in")));
        t.push_back(reference("Avtor", "Avtor", 60));
        t.push_back(reference("Tip", "Tip", 40));
        t.push_back(reference("Isp_in", "Isp", 60));
        t.push_back({QStringLiteral("Client"),
                     {col("Id", FieldType::Integer, 0, true), col("Name", FieldType::String, 80), col("Adres", FieldType::String, 120),
                      col("Boss", FieldType::String, 60), col("Phone", FieldType::String, 30)},
                     false,
                     {},
                     {},
                     {}});
        t.push_back({QStringLiteral("Constant"),
                     {col("Vedom", FieldType::String, 120), col("Mesto", FieldType::String, 60), col("Name", FieldType::String, 120),
                      col("Boss", FieldType::String, 60), col("Otv", FieldType::String, 60)},
                     false,
                     {},
                     {},
                     {}});
        t.push_back(reference("Rez", "Rez", 60));
        t.push_back(reference("Rez2", "Rez", 60));
        // kept by the triggers of the registers
        t.push_back({QStringLiteral("Doc_in_OnControl"), {col("Regnom", FieldType::String, 10, true), col("n", FieldType::Integer)}, false, {}, {}, {}});
        t.push_back({QStringLiteral("Doc_out_Dates"), {col("Date_isp", FieldType::Date, 0, true), col("n", FieldType::Integer)}, false, {}, {}, {}});
        t.push_back({QStringLiteral("Doc_in_Due"), {col("Date_isp", FieldType::Date, 0, true), col("n", FieldType::Integer)}, false, {}, {}, {}});
        // cleared archives, kept for a while: one row per clearing and the cards it removed
        t.push_back({QStringLiteral("Cleared"),
                     {col("Batch", FieldType::Integer, 0, true), col("Cleared_at", FieldType::String, 20),
                      col("Archive", FieldType::String, 20), col("Cards", FieldType::Integer)},
                     false,
                     {},
                     {},
                     {}});
        t.push_back({QStringLiteral("Doc_inA_Cleared"), keptColumns(incomingColumns()), false,
                     {{QStringLiteral("Doc_inA_Cleared_Key"), {QStringLiteral("Batch"), QStringLiteral("Id")}}}, {}, {}});
        t.push_back({QStringLiteral("Doc_outA_Cleared"), keptColumns(outgoingColumns()), false,
                     {{QStringLiteral("Doc_outA_Cleared_Key"), {QStringLiteral("Batch"), QStringLiteral("Id")}}}, {}, {}});
        // Electronic copies kept with the cards. Each content once, however often it is
        // attached, found by its SHA-256; its bytes in parts of a bounded size, so that neither
        // engine ever holds a whole file in one value or in memory.
        t.push_back({QStringLiteral("Files_content"),
                     {col("Id", FieldType::AutoInc, 0, true), col("Hash", FieldType::String, 64), col("Size", FieldType::Integer),
                      col("Parts", FieldType::Integer)},
                     true,
                     {{QStringLiteral("Files_content_Hash"), {QStringLiteral("Hash")}, true}},
                     {},
                     {}});
        t.push_back({QStringLiteral("Files_part"),
                     {col("Content", FieldType::Integer), col("Part", FieldType::Integer), col("Data", FieldType::Blob)},
                     false,
                     {{QStringLiteral("Files_part_Key"), {QStringLiteral("Content"), QStringLiteral("Part")}, true}},
                     {},
                     {}});
        // a part is written once and never changed: the same bytes make the same content
        t.back().used = db::Privilege::Select | db::Privilege::Insert | db::Privilege::Delete;
        // One row per file attached to a card: the card by the table that holds it now and its
        // Id (which moves with the card into the archive and the store of cleared archives),
        // the file's name as the clerk gave it (never a path), and who added or removed it when.
        // A removed file stays for the kept period, as a cleared archive does.
        t.push_back({QStringLiteral("Attachment"),
                     {col("Id", FieldType::AutoInc, 0, true), col("Place", FieldType::String, 20), col("Card", FieldType::Integer),
                      col("Batch", FieldType::Integer), col("Name", FieldType::String, 255), col("Type", FieldType::String, 100),
                      col("Size", FieldType::Integer), col("Hash", FieldType::String, 64), col("Content", FieldType::Integer),
                      col("Added_at", FieldType::String, 20), col("Added_by", FieldType::String, 60),
                      col("Removed_at", FieldType::String, 20), col("Removed_by", FieldType::String, 60)},
                     true,
                     {{QStringLiteral("Attachment_Card"), {QStringLiteral("Place"), QStringLiteral("Card")}},
                      {QStringLiteral("Attachment_Content"), {QStringLiteral("Content")}}},
                     {},
                     {}});
        // the journal of changes: every change to the eleven tables, written by their triggers
        for (TableDef& d : t)
            if (journalledTables().contains(d.name)) {
                d.journalled = true;
                if (d.name.startsWith(QLatin1String("Doc_in")))
                    d.journalLabel = QStringLiteral("Regnom");
                else if (d.name.startsWith(QLatin1String("Doc_out")))
                    d.journalLabel = QStringLiteral("Ish_N");
            }
        t.push_back({db::journal::kTable, db::journal::columns(), true,
                     {{QStringLiteral("Journal_Row"), {QStringLiteral("Tbl"), QStringLiteral("RowKey")}},
                      {QStringLiteral("Journal_At"), {QStringLiteral("At")}}},
                     {},
                     {}});
        // added to and read, never altered: an entry is never a clerk's to change
        t.back().used = db::Privilege::Select | db::Privilege::Insert;
        return t;
    }();
    return s;
}

const QStringList& journalledTables()
{
    static const QStringList names{QStringLiteral("Doc_in"), QStringLiteral("Doc_out"), QStringLiteral("Doc_inA"), QStringLiteral("Doc_outA"),
                                   QStringLiteral("Avtor"),  QStringLiteral("Tip"),     QStringLiteral("Isp_in"),  QStringLiteral("Client"),
                                   QStringLiteral("Constant"), QStringLiteral("Rez"),   QStringLiteral("Rez2")};
    return names;
}

QStringList createJournal(const db::SqlBuilder& b, bool table)
{
    QStringList out;
    if (table)
        for (const TableDef& t : schema())
            if (t.name == db::journal::kTable)
                out << b.createTable(t);
    out << b.journalSetup();
    for (const TableDef& t : schema())
        if (t.journalled)
            out << b.journalTriggers(t);
    return out;
}

void createDatabase(const QString& dir)
{
    QDir d(dir);
    if (!d.exists()) {
        if (!QDir().mkpath(dir))
            throw db::DbError(QStringLiteral("Directory '%1' cannot be created").arg(dir));
        // a directory made for the database is the owner's alone; an existing one keeps its rights
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString path = d.filePath(db::Database::databaseFileName());
    if (QFileInfo::exists(path))
        throw db::DbError(QStringLiteral("Directory '%1' already holds a database").arg(dir));
    {
        // the file exists, owner-only, before the engine writes anything into it
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            throw db::DbError(QStringLiteral("Database file '%1' cannot be created: %2").arg(path, f.errorString()));
        f.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    auto c = db::openDatabaseFile(path, true);
    createTables(*c);
}

void createTables(db::Connection& c)
{
    const QStringList have = c.tables();
    for (const TableDef& t : schema())
        for (const QString& h : have)
            if (h.compare(t.name, Qt::CaseInsensitive) == 0)
                throw db::DbError(QStringLiteral("The database already holds the table '%1'").arg(t.name));
    const db::SqlBuilder& b = c.sql();
    QStringList statements = b.schemaPreamble();
    for (const TableDef& t : schema())
        statements << b.createTable(t);
    statements << b.createKeptCounts(schema());
    statements << b.insert(QStringLiteral("Constant"), {});
    statements << createJournal(b, false);
    c.begin(true);
    try {
        for (const QString& st : statements)
            c.exec(st);
        c.commit();
    } catch (...) {
        c.rollback();
        throw;
    }
    c.startJournal();
}

QStringList checkLayout(db::Connection& c)
{
    QStringList problems;
    const QStringList have = c.tables();
    for (const TableDef& t : schema()) {
        QString real;
        for (const QString& h : have)
            if (h.compare(t.name, Qt::CaseInsensitive) == 0)
                real = h;
        if (real.isEmpty()) {
            problems << QStringLiteral("Table '%1' is missing").arg(t.name);
            continue;
        }
        const auto cols = c.columns(real);
        const bool autoInc = c.autoIncrement(real);
        for (int i = 0; i < t.columns.size(); ++i) {
            const ColumnDef& want = t.columns[i];
            const db::ColumnInfo* got = nullptr;
            int pos = -1;
            for (int k = 0; k < cols.size(); ++k)
                if (cols[k].name.compare(want.field.name, Qt::CaseInsensitive) == 0) {
                    got = &cols[k];
                    pos = k;
                }
            if (!got) {
                problems << QStringLiteral("Table '%1': field '%2' is missing").arg(t.name, want.field.name);
                continue;
            }
            int size = 0;
            const bool rowIdKey = c.sql().keyIsRowId(*got, int(std::count_if(cols.begin(), cols.end(), [](const db::ColumnInfo& ci) { return ci.primaryKey; })));
            const db::FieldType ft = db::fieldTypeFromDeclared(got->declaredType, rowIdKey && autoInc, &size);
            if (ft != want.field.type)
                problems << QStringLiteral("Table '%1': field '%2' has type %3, expected %4")
                                .arg(t.name, want.field.name, db::fieldTypeName(ft), db::fieldTypeName(want.field.type));
            else if (ft == db::FieldType::String && size != want.field.size)
                problems << QStringLiteral("Table '%1': field '%2' has size %3, expected %4").arg(t.name, want.field.name).arg(size).arg(want.field.size);
            if (pos != i)
                problems << QStringLiteral("Table '%1': field '%2' is at position %3, expected %4").arg(t.name, want.field.name).arg(pos + 1).arg(i + 1);
            if (want.primaryKey && !got->primaryKey)
                problems << QStringLiteral("Table '%1': field '%2' is not the primary key").arg(t.name, want.field.name);
        }
        if (cols.size() > t.columns.size())
            problems << QStringLiteral("Table '%1' has %2 fields, expected %3").arg(t.name).arg(cols.size()).arg(t.columns.size());
        if (!t.kept.isEmpty()) {
            const QStringList triggers = c.triggers(real);
            for (const db::KeptCount& k : t.kept)
                for (const QString& name : c.sql().keptCountTriggerNames(k))
                    if (!triggers.contains(name, Qt::CaseInsensitive))
                        problems << QStringLiteral("Table '%1': trigger '%2' is missing").arg(t.name, name);
        }
        if (t.name == db::journal::kTable) {
            const QStringList triggers = c.triggers(real);
            for (const QString& name : c.sql().journalSetupNames())
                if (!triggers.contains(name, Qt::CaseInsensitive))
                    problems << QStringLiteral("Table '%1': trigger '%2' that keeps the journal of changes is missing").arg(t.name, name);
        }
        if (t.journalled) {
            const QStringList triggers = c.triggers(real);
            for (const QString& name : c.sql().journalTriggerNames(t))
                if (!triggers.contains(name, Qt::CaseInsensitive))
                    problems << QStringLiteral("Table '%1': trigger '%2' that writes the journal of changes is missing").arg(t.name, name);
        }
        const auto ixs = c.indexes(real);
        for (const IndexDef& ix : t.indexes) {
            bool ok = false;
            for (const auto& h : ixs)
                if (h.name.compare(ix.name, Qt::CaseInsensitive) == 0)
                    ok = h.columns.size() == ix.columns.size()
                        && std::equal(h.columns.begin(), h.columns.end(), ix.columns.begin(),
                                      [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; });
            if (!ok)
                problems << QStringLiteral("Table '%1': index '%2' on (%3) is missing").arg(t.name, ix.name, ix.columns.join(", "));
        }
        problems << textIndexProblems(c, t);
    }
    return problems;
}

QStringList textIndexProblems(db::Connection& c, const TableDef& t)
{
    QStringList problems;
    for (const db::TextIndex& ix : t.textIndexes) {
        const db::TextIndexSql& sql = c.sql().textIndexes();
        const QStringList objects = sql.objects(t.name, ix);
        auto st = c.prepare(sql.present(t.name, ix));
        if (db::readValue(*st).toLongLong() != objects.size())
            problems << QStringLiteral("Table '%1': its text index '%2' is missing or incomplete (%3); registron-db upgrade builds it")
                            .arg(t.name, ix.name, objects.join(QStringLiteral(", ")));
    }
    return problems;
}

QStringList checkDatabase(const QString& dir)
{
    const QString path = QDir(dir).filePath(db::Database::databaseFileName());
    std::unique_ptr<db::Connection> c;
    try {
        if (!QFileInfo(dir).isDir())
            return {QStringLiteral("Directory '%1' not found").arg(dir)};
        c = db::openDatabaseFile(path, false);
    } catch (const db::DbError& e) {
        return {e.message()};
    }
    return checkDatabase(*c);
}

QStringList textIndexDisagreements(db::Connection& c)
{
    QStringList problems;
    const QStringList have = c.tables();
    for (const TableDef& t : schema())
        for (const db::TextIndex& ix : t.textIndexes) {
            const db::TextIndexSql& sql = c.sql().textIndexes();
            if (!have.contains(t.name, Qt::CaseInsensitive))
                continue;  // reported with the layout
            if (auto st = c.prepare(sql.present(t.name, ix)); db::readValue(*st).toLongLong() != sql.objects(t.name, ix).size())
                continue;  // likewise
            try {
                auto differ = c.prepare(sql.disagreements(t.name, ix));
                const qint64 n = db::readValue(*differ).toLongLong();
                if (n != 0)
                    problems << QStringLiteral("Table '%1': its text index '%2' does not agree with it (%3 rows); registron-db upgrade builds it again")
                                    .arg(t.name, ix.name)
                                    .arg(n);
                for (const QString& st : sql.integrity(t.name, ix))
                    c.exec(st);
            } catch (const db::DbError& e) {
                problems << QStringLiteral("Table '%1': its text index '%2' is damaged: %3; registron-db upgrade builds it again").arg(t.name, ix.name, e.message());
            }
        }
    return problems;
}

QStringList checkDatabase(db::Connection& conn)
{
    db::Connection* c = &conn;
    QStringList problems;
    // damaged pages first: what the layout and the counts say of a damaged file means little
    for (const QString& p : c->integrityProblems())
        problems << QStringLiteral("Damaged: %1").arg(p);
    try {
        problems << checkLayout(*c);
        const QStringList have = c->tables();
        for (const TableDef& t : schema())
            for (const db::KeptCount& k : t.kept) {
                if (!have.contains(k.target, Qt::CaseInsensitive) || !have.contains(t.name, Qt::CaseInsensitive))
                    continue;  // reported above
                try {
                    auto agree = c->prepare(c->sql().keptCountAgrees(k));
                    if (db::readValue(*agree).toLongLong() != 1)
                        problems << QStringLiteral("Table '%1': its counts kept for the launcher do not agree with it").arg(t.name);
                } catch (const db::DbError& e) {
                    problems << QStringLiteral("Table '%1': its kept counts cannot be compared: %2").arg(t.name, e.message());
                }
            }
        // every attached file read back against its SHA-256
        problems << files::check(*c);
        problems << textIndexDisagreements(*c);
        // the layout above tells a missing journal (a database of an earlier version)
        if (db::journal::present(*c))
            for (const QString& p : db::journal::verify(*c))
                if (!p.contains(QLatin1String("trigger")))  // told by the layout too
                    problems << p;
    } catch (const db::DbError& e) {
        problems << e.message();
    }
    return problems;
}

} // namespace tools
