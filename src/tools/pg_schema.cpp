#include "pg_schema.h"

#include "schema.h"

#include "db/dberror.h"
#include "db/pg_backend.h"

namespace tools {

using db::FieldType;

namespace {
// Names are made in lower case (what unquoted names fold to) and carry their spelling in a
// comment, so that the stored queries, written without quotes, find them.
QString q(const QString& name) { return QLatin1Char('"') + name.toLower() + QLatin1Char('"'); }
QString literal(const QString& s)
{
    QString v = s;
    return QLatin1Char('\'') + v.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

QString pgType(const db::FieldDef& f, const QString& table)
{
    switch (f.type) {
    // text compares byte by byte as UTF-8, as in the file database: a search lands on the same card
    case FieldType::String: return QStringLiteral("varchar(%1) COLLATE \"C\"").arg(f.size);
    case FieldType::SmallInt: return QStringLiteral("smallint");
    case FieldType::Integer: return QStringLiteral("integer");
    case FieldType::AutoInc: return QStringLiteral("integer DEFAULT nextval(%1)").arg(literal(q(pgSequenceName(table))));
    case FieldType::Float: return QStringLiteral("double precision");
    case FieldType::Date: return QStringLiteral("date");
    case FieldType::Memo: return QStringLiteral("text COLLATE \"C\"");
    case FieldType::Unknown: break;
    }
    return QStringLiteral("text");
}

// the one integer key column, which is the row id as well
const ColumnDef* integerKey(const TableDef& t)
{
    const ColumnDef* key = nullptr;
    int keys = 0;
    for (const ColumnDef& c : t.columns)
        if (c.primaryKey) {
            ++keys;
            key = &c;
        }
    if (keys == 1 && (key->field.type == FieldType::Integer || key->field.type == FieldType::AutoInc))
        return key;
    return nullptr;
}

QStringList keptCountStatements(const KeptCount& k)
{
    const QString name = (k.table + QLatin1Char('_') + k.target).toLower();
    const QString target = q(k.target), col = q(k.column), on = q(k.table);
    const auto cond = [&](const char* row) { return k.condition(QLatin1String(row)); };
    QString cols = col;
    if (!k.filterColumn.isEmpty())
        cols += QStringLiteral(", ") + q(k.filterColumn);
    QStringList s;
    s << QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                        "INSERT INTO %2 (%3, n) VALUES (NEW.%3, 1) ON CONFLICT (%3) DO UPDATE SET n = %2.n + 1; RETURN NULL; END $$")
             .arg(q(name + QStringLiteral("_add")), target, col);
    s << QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                        "UPDATE %2 SET n = n - 1 WHERE %3 = OLD.%3; DELETE FROM %2 WHERE %3 = OLD.%3 AND n <= 0; RETURN NULL; END $$")
             .arg(q(name + QStringLiteral("_remove")), target, col);
    s << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION %4()")
             .arg(q(name + QStringLiteral("_ins")), on, cond("NEW"), q(name + QStringLiteral("_add")));
    s << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION %4()")
             .arg(q(name + QStringLiteral("_del")), on, cond("OLD"), q(name + QStringLiteral("_remove")));
    // the old row leaves its count before the new one joins its own, as with the other engine
    s << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %5 ON %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION %4()")
             .arg(q(name + QStringLiteral("_upd_old")), on, cond("OLD"), q(name + QStringLiteral("_remove")), cols);
    s << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %5 ON %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION %4()")
             .arg(q(name + QStringLiteral("_upd_new")), on, cond("NEW"), q(name + QStringLiteral("_add")), cols);
    return s;
}
} // namespace

QString pgSequenceName(const QString& table) { return table.toLower() + QStringLiteral("_id_seq"); }

QStringList pgSchemaStatements()
{
    QStringList s;
    s << db::pgChangeNotifyFunction();
    for (const TableDef& t : schema()) {
        const QString table = q(t.name);
        const ColumnDef* intKey = integerKey(t);
        if (t.autoIncrement)
            s << QStringLiteral("CREATE SEQUENCE %1").arg(q(pgSequenceName(t.name)));
        QStringList cols;
        for (const ColumnDef& cd : t.columns)
            cols << q(cd.field.name) + QLatin1Char(' ') + pgType(cd.field, t.name) + (cd.primaryKey ? QStringLiteral(" PRIMARY KEY") : QString());
        // The row id orders rows last and never repeats: the integer key itself where there is
        // one, else a number of its own.
        cols << (intKey ? QStringLiteral("rowid bigint GENERATED ALWAYS AS (%1) STORED").arg(q(intKey->field.name))
                        : QStringLiteral("rowid bigint GENERATED ALWAYS AS IDENTITY"));
        cols << QStringLiteral("UNIQUE (rowid)");
        if (!t.check.isEmpty())
            cols << t.check;
        s << QStringLiteral("CREATE TABLE %1 (%2)").arg(table, cols.join(QStringLiteral(", ")));
        s << QStringLiteral("COMMENT ON TABLE %1 IS %2").arg(table, literal(t.name));
        for (const ColumnDef& cd : t.columns)
            s << QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3").arg(table, q(cd.field.name), literal(cd.field.name));
        if (t.autoIncrement) {
            s << QStringLiteral("ALTER SEQUENCE %1 OWNED BY %2.%3").arg(q(pgSequenceName(t.name)), table, q(intKey->field.name));
            // a row stored with its own number (an archived card, a copied database) moves the
            // numbering past it, so that no number is ever given twice
            s << QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                "IF NEW.%2 > coalesce(pg_sequence_last_value(%3), 0) THEN PERFORM setval(%3, NEW.%2); END IF; "
                                "RETURN NEW; END $$")
                     .arg(q(t.name + QStringLiteral("_numbered")), q(intKey->field.name), literal(q(pgSequenceName(t.name))) + QStringLiteral("::regclass"));
            s << QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW WHEN (NEW.%3 IS NOT NULL) EXECUTE FUNCTION %1()")
                     .arg(q(t.name + QStringLiteral("_numbered")), table, q(intKey->field.name));
        } else if (intKey) {
            // a row stored without a code gets the one after the highest
            s << QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                "NEW.%2 := coalesce((SELECT max(%2) FROM %3), 0) + 1; RETURN NEW; END $$")
                     .arg(q(t.name + QStringLiteral("_numbered")), q(intKey->field.name), table);
            s << QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW WHEN (NEW.%3 IS NULL) EXECUTE FUNCTION %1()")
                     .arg(q(t.name + QStringLiteral("_numbered")), table, q(intKey->field.name));
        }
        for (const IndexDef& ix : t.indexes) {
            QStringList ic;
            for (const QString& n : ix.columns)
                ic << q(n) + QStringLiteral(" NULLS FIRST");
            // equal keys in the order of their row ids, as the other engine's indexes keep them
            ic << QStringLiteral("rowid");
            s << QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(q(ix.name), table, ic.join(QStringLiteral(", ")));
            s << QStringLiteral("COMMENT ON INDEX %1 IS %2").arg(q(ix.name), literal(ix.name));
        }
        s << db::pgChangeNotifyTrigger(t.name);
    }
    for (const TableDef& t : schema())
        for (const KeptCount& k : t.kept)
            s << keptCountStatements(k);
    s << QStringLiteral("INSERT INTO \"Constant\" DEFAULT VALUES");
    return s;
}

void createPgDatabase(db::Connection& c)
{
    const QStringList have = c.tables();
    for (const TableDef& t : schema())
        for (const QString& h : have)
            if (h.compare(t.name, Qt::CaseInsensitive) == 0)
                throw db::DbError(QStringLiteral("The database already holds the table '%1'").arg(t.name));
    c.begin(true);
    try {
        for (const QString& st : pgSchemaStatements())
            c.exec(st);
        c.commit();
    } catch (...) {
        c.rollback();
        throw;
    }
}

QStringList pgTriggerNames(db::Connection& c, const QString& table)
{
    QStringList out;
    auto st = c.prepare(QStringLiteral("SELECT tgname FROM pg_trigger WHERE tgrelid = to_regclass(?) AND NOT tgisinternal"));
    st->bind(0, c.quote(table.toLower()).toUtf8());
    while (st->step())
        out << QString::fromUtf8(st->column(0).toByteArray());
    return out;
}

} // namespace tools
