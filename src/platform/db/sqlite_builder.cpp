#include "sqlite_builder.h"

#include "journal.h"

namespace db::sqlite {

namespace {
// What SQLite spells its own way.
class SqliteBuilder final : public SqlBuilder {
public:
    QString rowId() const override { return QStringLiteral("rowid"); }
    bool keyIsRowId(const ColumnInfo& c, int primaryKeyColumns) const override
    {
        // a lone INTEGER PRIMARY KEY is another name of the rowid
        return c.primaryKey && primaryKeyColumns == 1 && c.declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
    }
    QString nullSafeEqual(const QString& e) const override { return e + QStringLiteral(" IS ?"); }
    const TextIndexSql& textIndexes() const override { return textIndexSql(); }
    QString upsert(const QString& table, const QStringList& cols, const QStringList&) const override
    {
        return insert(table, cols).replace(0, 6, QStringLiteral("INSERT OR REPLACE"));
    }
    QString columnDefinition(const FieldDef& f, bool primaryKey, bool autoIncrement) const override
    {
        QString s = quote(f.name) + QLatin1Char(' ') + declaredTypeOf(f.type, f.size);
        if (primaryKey)
            s += autoIncrement ? QStringLiteral(" PRIMARY KEY AUTOINCREMENT") : QStringLiteral(" PRIMARY KEY");
        return s;
    }
    // dates are ISO text: the Julian day, whole
    QString dayNumber(const QString& e) const override { return QStringLiteral("CAST(julianday(%1) AS INTEGER)").arg(e); }
    QStringList keptCountTriggers(const KeptCount& k) const override
    {
        const QString target = quote(k.target), col = quote(k.column), on = quote(k.table);
        const auto condition = [&](const QString& row) { return keptCountCondition(k, row); };
        const auto add = [&](const QString& row) {
            return QStringLiteral("INSERT INTO %1 (%2, \"n\") VALUES (%3.%2, 1) ON CONFLICT (%2) DO UPDATE SET \"n\" = \"n\" + 1;").arg(target, col, row);
        };
        const auto remove = [&](const QString& row) {
            return QStringLiteral("UPDATE %1 SET \"n\" = \"n\" - 1 WHERE %2 = %3.%2; DELETE FROM %1 WHERE %2 = %3.%2 AND \"n\" <= 0;").arg(target, col, row);
        };
        const QString cols = keptCountColumns(k);
        const QStringList names = keptCountTriggerNames(k);
        const QString NEW = QStringLiteral("NEW"), OLD = QStringLiteral("OLD");
        return {QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN %3 BEGIN %4 END").arg(quote(names[0]), on, condition(NEW), add(NEW)),
                QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 WHEN %3 BEGIN %4 END").arg(quote(names[1]), on, condition(OLD), remove(OLD)),
                QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %5 ON %2 WHEN %3 BEGIN %4 END").arg(quote(names[2]), on, condition(OLD), remove(OLD), cols),
                QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %5 ON %2 WHEN %3 BEGIN %4 END").arg(quote(names[3]), on, condition(NEW), add(NEW), cols)};
    }

    // The triggers write what they know; the program's own connection signs and chains each
    // entry as it lands (startJournal), and another client's entries keep "unknown program".
    QStringList journalTriggers(const TableDef& t) const override
    {
        const QStringList names = journalTriggerNames(t);
        const QString on = quote(t.name), journal = quote(journal::kTable);
        QString key;
        for (const ColumnDef& c : t.columns)
            if (c.primaryKey && (c.field.type == FieldType::AutoInc || c.field.type == FieldType::Integer))
                key = quote(c.field.name);
        const auto keyOf = [&](const QString& row) { return row + QLatin1Char('.') + (key.isEmpty() ? QStringLiteral("rowid") : key); };
        const auto labelOf = [&](const QString& row) { return t.journalLabel.isEmpty() ? QStringLiteral("NULL") : row + QLatin1Char('.') + quote(t.journalLabel); };
        // each field as [name, before, after], of those that hold something (insert, delete)
        // or that changed (update)
        const auto fields = [&](bool before, bool after) {
            QStringList parts;
            for (const ColumnDef& c : t.columns) {
                const QString col = quote(c.field.name), name = literal(c.field.name);
                const QString o = before ? QStringLiteral("OLD.") + col : QStringLiteral("NULL");
                const QString n = after ? QStringLiteral("NEW.") + col : QStringLiteral("NULL");
                const QString when = before && after ? QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(col)
                                                     : QStringLiteral("%1.%2 IS NOT NULL").arg(before ? QStringLiteral("OLD") : QStringLiteral("NEW"), col);
                parts << QStringLiteral("SELECT json_array(%1, %2, %3) AS f WHERE %4").arg(name, o, n, when);
            }
            return QStringLiteral("(SELECT json_group_array(json(f)) FROM (%1))").arg(parts.join(QStringLiteral(" UNION ALL ")));
        };
        const auto entry = [&](const QString& row, const QString& kind, const QString& changes) {
            return QStringLiteral("INSERT INTO %1 (\"At\", \"Tbl\", \"RowKey\", \"Label\", \"Kind\", \"Who\", \"Changes\") VALUES "
                                  "(strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), %2, %3, %4, %5, %6, %7);")
                .arg(journal, literal(t.name), keyOf(row), labelOf(row), literal(kind), literal(journal::kUnknown), changes);
        };
        QStringList changed;
        for (const ColumnDef& c : t.columns)
            changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(quote(c.field.name));
        return {QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END")
                    .arg(quote(names[0]), on, entry(QStringLiteral("NEW"), journal::kInsert, fields(false, true))),
                QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2 WHEN %3 BEGIN %4 END")
                    .arg(quote(names[1]), on, changed.join(QStringLiteral(" OR ")), entry(QStringLiteral("NEW"), journal::kUpdate, fields(true, true))),
                QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END")
                    .arg(quote(names[2]), on, entry(QStringLiteral("OLD"), journal::kDelete, fields(true, false)))};
    }
    QStringList journalSetupNames() const override
    {
        return {journal::kTable + QStringLiteral("_keep_upd"), journal::kTable + QStringLiteral("_keep_del")};
    }
    QStringList journalSetup() const override
    {
        // An entry once chained is never changed, and none is removed, by any client that
        // leaves the database's triggers in place.
        const QStringList n = journalSetupNames();
        const QString j = quote(journal::kTable);
        return {QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE ON %2 WHEN OLD.\"Hash\" IS NOT NULL BEGIN "
                               "SELECT RAISE(ABORT, 'An entry of the journal of changes cannot be altered'); END")
                    .arg(quote(n[0]), j),
                QStringLiteral("CREATE TRIGGER %1 BEFORE DELETE ON %2 BEGIN "
                               "SELECT RAISE(ABORT, 'An entry of the journal of changes cannot be removed'); END")
                    .arg(quote(n[1]), j)};
    }
    QString dropTrigger(const QString& name, const QString&) const override { return QStringLiteral("DROP TRIGGER %1").arg(quote(name)); }
    bool journalGapless() const override { return true; }
};

} // namespace

const SqlBuilder& builder()
{
    static const SqliteBuilder b;
    return b;
}

} // namespace db::sqlite
