#include "schema.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    return {QString::fromLatin1(name),
            {col("Id", FieldType::Integer, 0, true), col(nameField, FieldType::String, size)},
            false,
            {},
            QStringLiteral("CHECK (Id BETWEEN -32768 AND 32767)")};
}

// What a kept count counts: the non-empty values of `column`, of the rows whose `filterColumn`
// (if any) holds exactly `filterValue`.
struct Counted {
    QString table, column, target, filterColumn, filterValue;
    QString condition(const QString& row) const
    {
        const QString prefix = row.isEmpty() ? QString() : row + QLatin1Char('.');
        QString c = QStringLiteral("%1\"%2\" IS NOT NULL").arg(prefix, column);
        if (!filterColumn.isEmpty())
            c += QStringLiteral(" AND %1\"%2\" = '%3'").arg(prefix, filterColumn, filterValue);
        return c;
    }
};

// Triggers keeping `target` (the counted value, and n: how many rows have it) in step with the
// table as rows are inserted, changed and deleted.
QStringList countingTriggers(const Counted& k)
{
    const auto add = [&](const char* row) {
        return QStringLiteral("INSERT INTO \"%1\" (\"%2\", \"n\") VALUES (%3.\"%2\", 1) ON CONFLICT (\"%2\") DO UPDATE SET \"n\" = \"n\" + 1;")
            .arg(k.target, k.column, QLatin1String(row));
    };
    const auto remove = [&](const char* row) {
        return QStringLiteral("UPDATE \"%1\" SET \"n\" = \"n\" - 1 WHERE \"%2\" = %3.\"%2\"; DELETE FROM \"%1\" WHERE \"%2\" = %3.\"%2\" AND \"n\" <= 0;")
            .arg(k.target, k.column, QLatin1String(row));
    };
    const QString on = QStringLiteral("\"%1\"").arg(k.table);
    QString cols = QStringLiteral("\"%1\"").arg(k.column);
    if (!k.filterColumn.isEmpty())
        cols += QStringLiteral(", \"%1\"").arg(k.filterColumn);
    const QString name = k.table + QLatin1Char('_') + k.target;
    return {QStringLiteral("CREATE TRIGGER \"%1_ins\" AFTER INSERT ON %2 WHEN %3 BEGIN %4 END").arg(name, on, k.condition(QStringLiteral("NEW")), add("NEW")),
            QStringLiteral("CREATE TRIGGER \"%1_del\" AFTER DELETE ON %2 WHEN %3 BEGIN %4 END").arg(name, on, k.condition(QStringLiteral("OLD")), remove("OLD")),
            QStringLiteral("CREATE TRIGGER \"%1_upd_old\" AFTER UPDATE OF %5 ON %2 WHEN %3 BEGIN %4 END")
                .arg(name, on, k.condition(QStringLiteral("OLD")), remove("OLD"), cols),
            QStringLiteral("CREATE TRIGGER \"%1_upd_new\" AFTER UPDATE OF %5 ON %2 WHEN %3 BEGIN %4 END")
                .arg(name, on, k.condition(QStringLiteral("NEW")), add("NEW"), cols)};
}

// Yields 1 when `target` holds exactly what the table has to count.
QString agreesSql(const Counted& k)
{
    const QString where = k.condition({});
    return QStringLiteral("SELECT (SELECT count(*) FROM \"%3\") = (SELECT count(DISTINCT \"%2\") FROM \"%1\" WHERE %4) "
                          "AND (SELECT coalesce(sum(\"n\"), 0) FROM \"%3\") = (SELECT count(*) FROM \"%1\" WHERE %4)")
        .arg(k.table, k.column, k.target, where);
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

QString columnSql(const db::Connection& c, const ColumnDef& cd, bool autoInc)
{
    QString s = c.quote(cd.field.name) + QLatin1Char(' ') + db::declaredTypeOf(cd.field.type, cd.field.size);
    if (cd.primaryKey)
        s += autoInc ? QStringLiteral(" PRIMARY KEY AUTOINCREMENT") : QStringLiteral(" PRIMARY KEY");
    return s;
}
} // namespace

const QVector<TableDef>& schema()
{
    static const QVector<TableDef> s = [] {
        QVector<TableDef> t;
        const Counted onControl{QStringLiteral("Doc_in"), QStringLiteral("Regnom"), QStringLiteral("Doc_in_OnControl"), QStringLiteral("Kontrol"),
                                QStringLiteral("Контроль")};
        const Counted executionDates{QStringLiteral("Doc_out"), QStringLiteral("Date_isp"), QStringLiteral("Doc_out_Dates"), {}, {}};
        t.push_back({QStringLiteral("Doc_in"), incomingColumns(), true,
                     {{QStringLiteral("reg"), {QStringLiteral("Regnom")}},
                      {QStringLiteral("Doc_in_Kontrol"), {QStringLiteral("Kontrol"), QStringLiteral("Regnom")}}},
                     {},
                     countingTriggers(onControl),
                     agreesSql(onControl)});
        t.push_back({QStringLiteral("Doc_out"), outgoingColumns(), true,
                     {{QStringLiteral("ish"), {QStringLiteral("Ish_N")}},
                      {QStringLiteral("Doc_out_Date_isp"), {QStringLiteral("Date_isp")}},
                      {QStringLiteral("Doc_out_Date_otpr"), {QStringLiteral("Date_otpr")}}},
                     {},
                     countingTriggers(executionDates),
                     agreesSql(executionDates)});
        t.push_back({QStringLiteral("Doc_inA"), incomingColumns(), true, {{QStringLiteral("regA"), {QStringLiteral("Regnom")}}}, {}});
        t.push_back({QStringLiteral("Doc_outA"), outgoingColumns(), true, {{QStringLiteral("ishA"), {QStringLiteral("Ish_N")}}}, {}});
        t.push_back(reference("Avtor", "Avtor", 60));
        t.push_back(reference("Tip", "Tip", 40));
        t.push_back(reference("Isp_in", "Isp", 60));
        t.push_back({QStringLiteral("Client"),
                     {col("Id", FieldType::Integer, 0, true), col("Name", FieldType::String, 80), col("Adres", FieldType::String, 120),
                      col("Boss", FieldType::String, 60), col("Phone", FieldType::String, 30)},
                     false,
                     {},
                     {}});
        t.push_back({QStringLiteral("Constant"),
                     {col("Vedom", FieldType::String, 120), col("Mesto", FieldType::String, 60), col("Name", FieldType::String, 120),
                      col("Boss", FieldType::String, 60), col("Otv", FieldType::String, 60)},
                     false,
                     {},
                     {}});
        t.push_back(reference("Rez", "Rez", 60));
        t.push_back(reference("Rez2", "Rez", 60));
        // kept by the triggers of the registers
        t.push_back({QStringLiteral("Doc_in_OnControl"), {col("Regnom", FieldType::String, 10, true), col("n", FieldType::Integer)}, false, {}, {}});
        t.push_back({QStringLiteral("Doc_out_Dates"), {col("Date_isp", FieldType::Date, 0, true), col("n", FieldType::Integer)}, false, {}, {}});
        // cleared archives, kept for a while: one row per clearing and the cards it removed
        t.push_back({QStringLiteral("Cleared"),
                     {col("Batch", FieldType::Integer, 0, true), col("Cleared_at", FieldType::String, 20),
                      col("Archive", FieldType::String, 20), col("Cards", FieldType::Integer)},
                     false,
                     {},
                     {}});
        t.push_back({QStringLiteral("Doc_inA_Cleared"), keptColumns(incomingColumns()), false,
                     {{QStringLiteral("Doc_inA_Cleared_Key"), {QStringLiteral("Batch"), QStringLiteral("Id")}}}, {}});
        t.push_back({QStringLiteral("Doc_outA_Cleared"), keptColumns(outgoingColumns()), false,
                     {{QStringLiteral("Doc_outA_Cleared_Key"), {QStringLiteral("Batch"), QStringLiteral("Id")}}}, {}});
        return t;
    }();
    return s;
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
    auto c = db::openSqlite(path, true);
    c->exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    c->begin(true);
    for (const TableDef& t : schema()) {
        QStringList cols;
        for (const ColumnDef& cd : t.columns)
            cols << columnSql(*c, cd, t.autoIncrement);
        if (!t.check.isEmpty())
            cols << t.check;
        c->exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(c->quote(t.name), cols.join(QStringLiteral(", "))));
        for (const IndexDef& ix : t.indexes) {
            QStringList ic;
            for (const QString& n : ix.columns)
                ic << c->quote(n);
            c->exec(QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(c->quote(ix.name), c->quote(t.name), ic.join(',')));
        }
    }
    for (const TableDef& t : schema())
        for (const QString& trigger : t.triggers)
            c->exec(trigger);
    c->exec(QStringLiteral("INSERT INTO \"Constant\" DEFAULT VALUES"));
    c->commit();
}

QStringList checkDatabase(const QString& dir)
{
    QStringList problems;
    const QString path = QDir(dir).filePath(db::Database::databaseFileName());
    std::unique_ptr<db::Connection> c;
    try {
        if (!QFileInfo(dir).isDir())
            return {QStringLiteral("Directory '%1' not found").arg(dir)};
        c = db::openSqlite(path, false);
    } catch (const db::DbError& e) {
        return {e.message()};
    }
    QStringList have = c->tables();
    for (const TableDef& t : schema()) {
        QString real;
        for (const QString& h : have)
            if (h.compare(t.name, Qt::CaseInsensitive) == 0)
                real = h;
        if (real.isEmpty()) {
            problems << QStringLiteral("Table '%1' is missing").arg(t.name);
            continue;
        }
        const auto cols = c->columns(real);
        const bool autoInc = c->autoIncrement(real);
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
            const bool rowIdKey = got->primaryKey && got->declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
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
        if (!t.triggers.isEmpty()) {
            QStringList have;
            auto st = c->prepare(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?"));
            st->bind(0, real.toUtf8());
            while (st->step())
                have << QString::fromUtf8(st->column(0).toByteArray());
            for (const QString& trigger : t.triggers) {
                const QString name = trigger.section(QLatin1Char('"'), 1, 1);
                if (!have.contains(name, Qt::CaseInsensitive))
                    problems << QStringLiteral("Table '%1': trigger '%2' is missing").arg(t.name, name);
            }
            try {
                auto agree = c->prepare(t.agrees);
                if (agree->step() && agree->column(0).toLongLong() != 1)
                    problems << QStringLiteral("Table '%1': its counts kept for the launcher do not agree with it").arg(t.name);
            } catch (const db::DbError&) {
                // a missing derived table is reported on its own
            }
        }
        const auto ixs = c->indexes(real);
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
    }
    return problems;
}

} // namespace tools
