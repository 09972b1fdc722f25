#include "pg_builder.h"
#include "textindex.h"

#include "journal.h"

namespace db::pg {

namespace {
// Names are made in lower case, what unquoted names fold to, so that SQL written without
// quotes (the stored queries) finds them; their spelling is kept in comments.
class PgBuilder final : public SqlBuilder {
public:
    QString quote(const QString& identifier) const override { return SqlBuilder::quote(identifier.toLower()); }
    QString rowId() const override { return QStringLiteral("rowid"); }
    bool keyIsRowId(const ColumnInfo& c, int primaryKeyColumns) const override
    {
        // a lone integer key is the row id: the column rowid is made from it
        return c.primaryKey && primaryKeyColumns == 1 && c.declaredType.compare(QLatin1String("integer"), Qt::CaseInsensitive) == 0;
    }
    QString nullSafeEqual(const QString& e) const override { return e + QStringLiteral(" IS NOT DISTINCT FROM ?"); }
    // readers go on; writers of other connections wait for the commit
    QString lockForWriting(const QString& table) const override
    {
        return QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(quote(table));
    }
    const TextIndexSql& textIndexes() const override { return textIndexSql(); }
    QString upsert(const QString& table, const QStringList& cols, const QStringList& keys) const override
    {
        QString sql = insert(table, cols);
        if (keys.isEmpty())
            return sql;
        QStringList k, sets;
        for (const auto& c : keys)
            k << quote(c);
        for (const auto& c : cols)
            if (!keys.contains(c, Qt::CaseInsensitive))
                sets << QStringLiteral("%1 = EXCLUDED.%1").arg(quote(c));
        return sql + (sets.isEmpty() ? QStringLiteral(" ON CONFLICT (%1) DO NOTHING").arg(k.join(','))
                                     : QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2").arg(k.join(','), sets.join(',')));
    }
    QString columnDefinition(const FieldDef& f, bool primaryKey, bool autoIncrement) const override
    {
        QString type;
        switch (f.type) {
        // text compares byte by byte as UTF-8, as in the file database: a search lands on the
        // same card on either engine
        case FieldType::String: type = QStringLiteral("varchar(%1) COLLATE \"C\"").arg(f.size); break;
        case FieldType::SmallInt: type = QStringLiteral("smallint"); break;
        case FieldType::Integer:
        case FieldType::AutoInc: type = QStringLiteral("integer"); break;
        case FieldType::Float: type = QStringLiteral("double precision"); break;
        case FieldType::Date: type = QStringLiteral("date"); break;
        case FieldType::Memo:
        case FieldType::Unknown: type = QStringLiteral("text COLLATE \"C\""); break;
        case FieldType::Blob: type = QStringLiteral("bytea"); break;
        }
        Q_UNUSED(autoIncrement);  // the numbering is made by the schema's sequence
        return quote(f.name) + QLatin1Char(' ') + type + (primaryKey ? QStringLiteral(" PRIMARY KEY") : QString());
    }
    QString createIndex(const QString& name, const QString& table, const QStringList& columns, bool unique) const override
    {
        if (unique)
            return SqlBuilder::createIndex(name, table, columns, true);
        // equal keys in the order of their row ids, empty keys first, as the other engine keeps them
        QStringList q;
        for (const auto& c : columns)
            q << quote(c) + QStringLiteral(" NULLS FIRST");
        q << rowId();
        return QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(quote(name), quote(table), q.join(QStringLiteral(", ")));
    }
    // a date less a date is their days apart
    QString dayNumber(const QString& e) const override { return QStringLiteral("(%1 - DATE '2000-01-01')").arg(e); }
    QStringList keptCountTriggers(const KeptCount& k) const override
    {
        const QStringList names = keptCountTriggerNames(k);
        const QString base = k.table + QLatin1Char('_') + k.target;
        const QString target = quote(k.target), col = quote(k.column), on = quote(k.table);
        const QString add = quote(base + QStringLiteral("_add")), remove = quote(base + QStringLiteral("_remove"));
        const auto condition = [&](const char* row) { return keptCountCondition(k, QLatin1String(row)); };
        const QString cols = keptCountColumns(k);
        return {QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                               "INSERT INTO %2 (%3, n) VALUES (NEW.%3, 1) ON CONFLICT (%3) DO UPDATE SET n = %2.n + 1; RETURN NULL; END $$")
                    .arg(add, target, col),
                QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                               "UPDATE %2 SET n = n - 1 WHERE %3 = OLD.%3; DELETE FROM %2 WHERE %3 = OLD.%3 AND n <= 0; RETURN NULL; END $$")
                    .arg(remove, target, col),
                QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION %4()").arg(quote(names[0]), on, condition("NEW"), add),
                QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION %4()").arg(quote(names[1]), on, condition("OLD"), remove),
                QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %5 ON %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION %4()")
                    .arg(quote(names[2]), on, condition("OLD"), remove, cols),
                QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %5 ON %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION %4()")
                    .arg(quote(names[3]), on, condition("NEW"), add, cols)};
    }

    QStringList schemaPreamble() const override
    {
        // the trigram operator classes of the text indexes (a trusted extension: the database's
        // owner may make it; an administrator may have made it already)
        return {QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"),
                QStringLiteral("CREATE OR REPLACE FUNCTION notify_table_change() RETURNS trigger LANGUAGE plpgsql AS $$ "
                               "BEGIN PERFORM pg_notify('%1', TG_TABLE_NAME); RETURN NULL; END $$")
                    .arg(QLatin1String(kChangeChannel))};
    }
    QStringList createTable(const TableDef& t) const override
    {
        QStringList s;
        const QString table = quote(t.name);
        const ColumnDef* intKey = integerKey(t);
        const QString seq = quote(sequenceName(t.name));
        if (t.autoIncrement)
            s << QStringLiteral("CREATE SEQUENCE %1").arg(seq);
        // The row id orders rows last and never repeats: the integer key itself where there is
        // one, else a number of its own.
        QString made = createTableOnly(
            t, {intKey ? QStringLiteral("rowid bigint GENERATED ALWAYS AS (%1) STORED").arg(quote(intKey->field.name))
                       : QStringLiteral("rowid bigint GENERATED ALWAYS AS IDENTITY"),
                QStringLiteral("UNIQUE (rowid)")});
        if (t.autoIncrement) {
            // the numbering's default goes with the key's definition
            const QString key = columnDefinition(intKey->field, intKey->primaryKey, true);
            made.replace(key, key + QStringLiteral(" DEFAULT nextval(%1)").arg(literal(seq)));
        }
        s << made;
        // names keep their spelling in comments: the engine shows them as the program wrote them
        s << QStringLiteral("COMMENT ON TABLE %1 IS %2").arg(table, literal(t.name));
        for (const ColumnDef& cd : t.columns) {
            s << QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3").arg(table, quote(cd.field.name), literal(cd.field.name));
            // Kept whole and uncompressed out of line: a piece is then read without the server
            // unpacking the value around it (scans and PDFs hardly compress anyway).
            if (cd.field.type == FieldType::Blob)
                s << QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET STORAGE EXTERNAL").arg(table, quote(cd.field.name));
        }
        const QString numbered = quote(t.name + QStringLiteral("_numbered"));
        if (t.autoIncrement) {
            const QString id = quote(intKey->field.name);
            s << QStringLiteral("ALTER SEQUENCE %1 OWNED BY %2.%3").arg(seq, table, id);
            // a row stored with its own number (an archived card, a copied database) moves the
            // numbering past it, so that no number is ever given twice
            s << QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                "IF NEW.%2 > coalesce(pg_sequence_last_value(%3::regclass), 0) THEN PERFORM setval(%3::regclass, NEW.%2); END IF; "
                                "RETURN NEW; END $$")
                     .arg(numbered, id, literal(seq));
            s << QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW WHEN (NEW.%3 IS NOT NULL) EXECUTE FUNCTION %1()").arg(numbered, table, id);
        } else if (intKey) {
            // a row stored without a code gets the one after the highest, as on the other engine
            const QString id = quote(intKey->field.name);
            s << QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                "NEW.%2 := coalesce((SELECT max(%2) FROM %3), 0) + 1; RETURN NEW; END $$")
                     .arg(numbered, id, table);
            s << QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW WHEN (NEW.%3 IS NULL) EXECUTE FUNCTION %1()").arg(numbered, table, id);
        }
        for (const IndexDef& ix : t.indexes) {
            s << createIndex(ix.name, t.name, ix.columns, ix.unique);
            s << QStringLiteral("COMMENT ON INDEX %1 IS %2").arg(quote(ix.name), literal(ix.name));
        }
        for (const TextIndex& ix : t.textIndexes)
            s << textIndexSql().create(t.name, ix);
        // every commit is announced to the other connections
        s << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON %2 "
                            "FOR EACH STATEMENT EXECUTE FUNCTION notify_table_change()")
                 .arg(quote(t.name + QStringLiteral("_changed")), table);
        return s;
    }

    // The row triggers write what happened; the journal's own trigger fills in the moment, the
    // role and what the client said of itself, the event of the transaction and the chained
    // hash, one transaction at a time, so that the chain follows the order of the commits.
    QStringList journalTriggers(const TableDef& t) const override
    {
        const QStringList names = journalTriggerNames(t);
        const QString on = quote(t.name), journal = quote(journal::kTable), fn = quote(t.name + QStringLiteral("_journal"));
        const ColumnDef* key = integerKey(t);
        const auto keyOf = [&](const char* row) { return QLatin1String(row) + QLatin1Char('.') + (key ? quote(key->field.name) : QStringLiteral("rowid")); };
        const auto labelOf = [&](const char* row) {
            return t.journalLabel.isEmpty() ? QStringLiteral("NULL::text") : QLatin1String(row) + QLatin1Char('.') + quote(t.journalLabel);
        };
        const auto fields = [&](bool before, bool after) {
            QStringList values;
            int i = 0;
            for (const ColumnDef& c : t.columns) {
                const QString col = quote(c.field.name);
                values << QStringLiteral("(%1, %2, %3, %4)")
                              .arg(++i)
                              .arg(literal(c.field.name), before ? QStringLiteral("to_json(OLD.%1)").arg(col) : QStringLiteral("NULL::json"),
                                   after ? QStringLiteral("to_json(NEW.%1)").arg(col) : QStringLiteral("NULL::json"));
            }
            const QString keep = before && after ? QStringLiteral("o::text IS DISTINCT FROM n::text")
                                                 : (before ? QStringLiteral("o IS NOT NULL") : QStringLiteral("n IS NOT NULL"));
            return QStringLiteral("(SELECT coalesce(json_agg(json_build_array(f, o, n) ORDER BY i), '[]')::text FROM (VALUES %1) v(i, f, o, n) WHERE %2)")
                .arg(values.join(QStringLiteral(", ")), keep);
        };
        const auto entry = [&](const char* row, const QString& kind, const QString& changes) {
            return QStringLiteral("INSERT INTO %1 (tbl, rowkey, label, kind, who, changes) VALUES (%2, %3, %4, %5, %6, %7);")
                .arg(journal, literal(t.name), keyOf(row), labelOf(row), literal(kind), literal(journal::kUnknown), changes);
        };
        return {QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                               "IF TG_OP = 'INSERT' THEN %2 ELSIF TG_OP = 'UPDATE' THEN %3 ELSE %4 END IF; RETURN NULL; END $$")
                    .arg(fn, entry("NEW", journal::kInsert, fields(false, true)), entry("NEW", journal::kUpdate, fields(true, true)),
                         entry("OLD", journal::kDelete, fields(true, false))),
                QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 FOR EACH ROW EXECUTE FUNCTION %3()").arg(quote(names[0]), on, fn),
                QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2 FOR EACH ROW WHEN (OLD.* IS DISTINCT FROM NEW.*) EXECUTE FUNCTION %3()")
                    .arg(quote(names[1]), on, fn),
                QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 FOR EACH ROW EXECUTE FUNCTION %3()").arg(quote(names[2]), on, fn),
                // the journal is waited for before any row is: a writer never holds a row that
                // another writer waits for while it waits for the journal itself
                QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT OR UPDATE OR DELETE ON %2 FOR EACH STATEMENT EXECUTE FUNCTION %3()")
                    .arg(quote(names[3]), on, quote(journal::kTable + QStringLiteral("_lock")))};
    }
    QStringList journalTriggerNames(const TableDef& t) const override
    {
        return SqlBuilder::journalTriggerNames(t) << t.name + QStringLiteral("_journal_lock");
    }
    QStringList journalSetupNames() const override { return {journal::kTable + QStringLiteral("_entry")}; }
    QStringList journalSetup() const override
    {
        const QString j = quote(journal::kTable), part = quote(journal::kTable + QStringLiteral("_part"));
        const QString fn = quote(journal::kTable + QStringLiteral("_entry"));
        QStringList parts;
        for (const QString& c : journal::columnNames())
            if (c != QLatin1String("Hash"))
                parts << QStringLiteral("%1(NEW.%2::text)").arg(part, quote(c));
        return {QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                               "PERFORM pg_advisory_xact_lock(%2); RETURN NULL; END $$")
                    .arg(quote(journal::kTable + QStringLiteral("_lock")))
                    .arg(kJournalLock),
                QStringLiteral("CREATE OR REPLACE FUNCTION %1(text) RETURNS text LANGUAGE sql IMMUTABLE AS "
                               "$$ SELECT coalesce(octet_length($1)::text || ':' || $1, '-') || ';' $$")
                    .arg(part),
                QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ "
                               "DECLARE prev text; app text := coalesce(current_setting('application_name', true), ''); BEGIN "
                               // one transaction at a time adds to the chain, until it ends
                               "PERFORM pg_advisory_xact_lock(%6); "
                               "NEW.seq := nextval(%3::regclass); "
                               "NEW.at := to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'); "
                               "NEW.who := left(session_user || ': ' || CASE WHEN left(app, 1) = %4 THEN substr(app, 2) "
                               "ELSE %5 || CASE WHEN app <> '' THEN ' (' || app || ')' ELSE '' END END, 160); "
                               "NEW.event := nullif(current_setting('journal.event', true), '')::bigint; "
                               "SELECT hash INTO prev FROM %2 ORDER BY seq DESC LIMIT 1; "
                               "NEW.hash := encode(sha256(convert_to(coalesce(prev, '') || %7, 'UTF8')), 'hex'); "
                               "RETURN NEW; END $$")
                    .arg(fn, j, literal(sequenceName(journal::kTable)), literal(QString(QLatin1Char(journal::kSaidMark))), literal(journal::kUnknown))
                    .arg(kJournalLock)
                    .arg(parts.join(QStringLiteral(" || "))),
                QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW EXECUTE FUNCTION %1()").arg(fn, j)};
    }
    QString dropTrigger(const QString& name, const QString& table) const override
    {
        return QStringLiteral("DROP TRIGGER %1 ON %2").arg(quote(name), quote(table));
    }
    bool journalGapless() const override { return false; }
    QString tableWriters(const QStringList& tables) const override
    {
        QStringList names;
        for (const QString& t : tables)
            names << literal(t.toLower());
        return QStringLiteral("SELECT DISTINCT CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE a.grantee::regrole::text END FROM pg_class c "
                              "CROSS JOIN LATERAL aclexplode(c.relacl) a WHERE c.relnamespace = current_schema()::regnamespace "
                              "AND c.relname IN (%1) AND a.privilege_type IN ('INSERT', 'UPDATE', 'DELETE') AND a.grantee <> c.relowner ORDER BY 1")
            .arg(names.join(QStringLiteral(", ")));
    }
    QString privilegesHeld(const TableDef& t, const QString& role) const override
    {
        // PUBLIC is no role of the catalogue: the functions take it by that name
        const QString who = role == QLatin1String("PUBLIC") ? QStringLiteral("'public'::name") : literal(role) + QStringLiteral("::regrole::oid");
        const QString table = literal(quote(t.name));
        QStringList held;
        for (const Privilege p : {Privilege::Select, Privilege::Insert, Privilege::Update, Privilege::Delete})
            held << QStringLiteral("CASE WHEN has_table_privilege(%1, %2, '%3') THEN %4 ELSE 0 END").arg(who, table, privilegeNames(p), QString::number(int(p)));
        if (t.autoIncrement)
            held << QStringLiteral("CASE WHEN has_sequence_privilege(%1, %2, 'USAGE') THEN %3 ELSE 0 END")
                        .arg(who, literal(quote(sequenceName(t.name))), QString::number(int(Privilege::Number)));
        return QStringLiteral("SELECT ") + held.join(QStringLiteral(" + "));
    }
    QStringList grants(const TableDef& t, Privileges privileges, const QString& role) const override
    {
        QStringList s;
        if (const QString rows = privilegeNames(privileges); !rows.isEmpty())
            s << QStringLiteral("GRANT %1 ON %2 TO %3").arg(rows, quote(t.name), role);
        // nextval() of the key's default, and the last value its numbering trigger compares
        // with; a row id of its own (an identity column) is numbered without asking the role
        if (t.autoIncrement && privileges.testFlag(Privilege::Number))
            s << QStringLiteral("GRANT USAGE ON SEQUENCE %1 TO %2").arg(quote(sequenceName(t.name)), role);
        // The role as the catalogue spells it, quoted where its name has capitals or spaces:
        // in a body of its own, which the folding of quoted names to lower case leaves alone.
        for (QString& st : s) {
            QString tag = QStringLiteral("$grant$");
            for (int i = 1; st.contains(tag); ++i)
                tag = QStringLiteral("$grant%1$").arg(i);
            st = QStringLiteral("DO %1BEGIN %2; END%1").arg(tag, st);
        }
        return s;
    }

protected:
    static constexpr qint64 kJournalLock = 0x4a6f75726e616cLL;
    // the one integer key column, which is the row id as well
    static const ColumnDef* integerKey(const TableDef& t)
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
    QString orderBy(const CursorShape& s, bool desc) const override
    {
        // empty keys sort first, as on the other engine
        if (s.keyColumn.isEmpty())
            return SqlBuilder::orderBy(s, desc);
        return desc ? QStringLiteral(" ORDER BY %1 DESC NULLS LAST, %2 DESC").arg(quote(s.keyColumn), rowId())
                    : QStringLiteral(" ORDER BY %1 NULLS FIRST, %2").arg(quote(s.keyColumn), rowId());
    }
};

} // namespace

QString sequenceName(const QString& table) { return table.toLower() + QStringLiteral("_id_seq"); }

const SqlBuilder& builder()
{
    static const PgBuilder b;
    return b;
}

} // namespace db::pg
