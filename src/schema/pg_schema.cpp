#include "pg_schema.h"

#include "schema.h"

#include "db/dberror.h"
#include "db/pg_backend.h"

namespace tools {

using db::FieldType;

namespace {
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

QStringList statements(const db::SqlBuilder& b)
{
    QStringList s;
    s << db::pgChangeNotifyFunction();
    for (const TableDef& t : schema()) {
        const QString table = b.quote(t.name);
        const ColumnDef* intKey = integerKey(t);
        const QString seq = b.quote(pgSequenceName(t.name));
        if (t.autoIncrement)
            s << QStringLiteral("CREATE SEQUENCE %1").arg(seq);
        QStringList cols;
        for (const ColumnDef& cd : t.columns) {
            QString def = b.columnDefinition(cd.field, cd.primaryKey, t.autoIncrement);
            if (t.autoIncrement && &cd == intKey)
                def += QStringLiteral(" DEFAULT nextval(%1)").arg(b.literal(seq));
            cols << def;
        }
        // The row id orders rows last and never repeats: the integer key itself where there is
        // one, else a number of its own.
        cols << (intKey ? QStringLiteral("rowid bigint GENERATED ALWAYS AS (%1) STORED").arg(b.quote(intKey->field.name))
                        : QStringLiteral("rowid bigint GENERATED ALWAYS AS IDENTITY"));
        cols << QStringLiteral("UNIQUE (rowid)");
        if (!t.check.isEmpty())
            cols << t.check;
        s << b.createTable(t.name, cols);
        // names keep their spelling in comments: the engine shows them as the program wrote them
        s << QStringLiteral("COMMENT ON TABLE %1 IS %2").arg(table, b.literal(t.name));
        for (const ColumnDef& cd : t.columns)
            s << QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3").arg(table, b.quote(cd.field.name), b.literal(cd.field.name));
        const QString numbered = b.quote(t.name + QStringLiteral("_numbered"));
        if (t.autoIncrement) {
            const QString id = b.quote(intKey->field.name);
            s << QStringLiteral("ALTER SEQUENCE %1 OWNED BY %2.%3").arg(seq, table, id);
            // a row stored with its own number (an archived card, a copied database) moves the
            // numbering past it, so that no number is ever given twice
            s << QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                "IF NEW.%2 > coalesce(pg_sequence_last_value(%3::regclass), 0) THEN PERFORM setval(%3::regclass, NEW.%2); END IF; "
                                "RETURN NEW; END $$")
                     .arg(numbered, id, b.literal(seq));
            s << QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW WHEN (NEW.%3 IS NOT NULL) EXECUTE FUNCTION %1()").arg(numbered, table, id);
        } else if (intKey) {
            // a row stored without a code gets the one after the highest, as on the other engine
            const QString id = b.quote(intKey->field.name);
            s << QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                "NEW.%2 := coalesce((SELECT max(%2) FROM %3), 0) + 1; RETURN NEW; END $$")
                     .arg(numbered, id, table);
            s << QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW WHEN (NEW.%3 IS NULL) EXECUTE FUNCTION %1()").arg(numbered, table, id);
        }
        for (const IndexDef& ix : t.indexes) {
            s << b.createIndex(ix.name, t.name, ix.columns);
            s << QStringLiteral("COMMENT ON INDEX %1 IS %2").arg(b.quote(ix.name), b.literal(ix.name));
        }
        s << db::pgChangeNotifyTrigger(t.name);
    }
    for (const TableDef& t : schema())
        for (const db::KeptCount& k : t.kept)
            s << b.keptCountTriggers(k);
    s << b.insert(QStringLiteral("Constant"), {});
    return s;
}
} // namespace

QString pgSequenceName(const QString& table) { return table.toLower() + QStringLiteral("_id_seq"); }

void createPgDatabase(db::Connection& c)
{
    if (!db::isPostgres(c))
        throw db::DbError(QStringLiteral("Not a PostgreSQL database"));
    const QStringList have = c.tables();
    for (const TableDef& t : schema())
        for (const QString& h : have)
            if (h.compare(t.name, Qt::CaseInsensitive) == 0)
                throw db::DbError(QStringLiteral("The database already holds the table '%1'").arg(t.name));
    c.begin(true);
    try {
        for (const QString& st : statements(c.sql()))
            c.exec(st);
        c.commit();
    } catch (...) {
        c.rollback();
        throw;
    }
}

} // namespace tools
