#include "sqlite_builder.h"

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
};

} // namespace

const SqlBuilder& builder()
{
    static const SqliteBuilder b;
    return b;
}

} // namespace db::sqlite
