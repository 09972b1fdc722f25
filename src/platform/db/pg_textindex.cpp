// The server's text index: a trigram GIN index (pg_trgm) on each indexed column, folded the
// same way whatever the server's locale: Cyrillic capitals and ё written out by translate(),
// Latin capitals by lower() (the columns compare byte by byte, which lower() keeps to ASCII).
// The server keeps the indexes with every change; a search matches with LIKE on the same
// expression, which the index serves and the server checks again row by row.
#include "pg_builder.h"
#include "textindex.h"

namespace db::pg {

namespace {

const QString kUpper = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯёЄІЇЎҐ");
const QString kLower = QStringLiteral("абвгдеежзийклмнопрстуфхцчшщъыьэюяеєіїўґ");

QString q(const QString& id) { return builder().quote(id); }

QString folded(const QString& column) { return QStringLiteral("lower(translate(%1, '%2', '%3'))").arg(column, kUpper, kLower); }

// what folded() makes of a word, done here
QString foldWord(const QString& w)
{
    QString out;
    out.reserve(w.size());
    for (const QChar c : w) {
        const int i = kUpper.indexOf(c);
        if (i >= 0)
            out += kLower[i];
        else if (c.unicode() < 128)
            out += c.toLower();
        else
            out += c;
    }
    return out;
}

QString indexName(const QString& table, const TextIndex& ix, const QString& column)
{
    Q_UNUSED(table);
    return (ix.name + QLatin1Char('_') + column).toLower();
}

class PgTextIndex final : public TextIndexSql {
public:
    QStringList create(const QString& table, const TextIndex& ix) const override
    {
        const Build b = build(table, ix);
        return b.before + b.after;
    }
    Build build(const QString& table, const TextIndex& ix) const override
    {
        Build b;
        b.before << QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm");
        for (const QString& c : ix.columns)
            b.after << QStringLiteral("CREATE INDEX %1 ON %2 USING gin (%3 gin_trgm_ops)").arg(q(indexName(table, ix, c)), q(table), folded(q(c)));
        return b;
    }
    QStringList tidy(const QString&, const TextIndex&) const override { return {}; }
    TidySteps tidySteps(const QString&, const TextIndex&) const override { return {}; }
    QStringList drop(const QString& table, const TextIndex& ix) const override
    {
        QStringList out;
        for (const QString& c : ix.columns)
            out << QStringLiteral("DROP INDEX IF EXISTS %1").arg(q(indexName(table, ix, c)));
        return out;
    }
    QStringList objects(const QString& table, const TextIndex& ix) const override
    {
        QStringList o;
        for (const QString& c : ix.columns)
            o << indexName(table, ix, c);
        return o;
    }
    QString present(const QString& table, const TextIndex& ix) const override
    {
        QStringList names;
        for (const QString& n : objects(table, ix))
            names << builder().literal(n);
        return QStringLiteral("SELECT count(*) FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                              "WHERE c.relnamespace = current_schema()::regnamespace AND c.relname IN (%1) AND i.indrelid = to_regclass(%2)")
            .arg(names.join(QStringLiteral(", ")), builder().literal(q(table)));
    }
    QString disagreements(const QString& table, const TextIndex& ix) const override
    {
        // the server keeps the index; it can only be left unusable (a build that failed)
        QStringList names;
        for (const QString& n : objects(table, ix))
            names << builder().literal(n);
        return QStringLiteral("SELECT count(*) FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                              "WHERE c.relnamespace = current_schema()::regnamespace AND c.relname IN (%1) AND NOT (i.indisvalid AND i.indisready)")
            .arg(names.join(QStringLiteral(", ")));
    }
    QStringList integrity(const QString&, const TextIndex&) const override { return {}; }
    QVector<Match> match(const QString& table, const TextIndex& ix, const QString& alias, const QStringList& words) const override
    {
        Match m;
        const QString a = q(alias);
        m.from = QStringLiteral("%1 %2").arg(q(table), a);
        m.rowId = a + QStringLiteral(".rowid");
        QStringList conditions;
        for (const QString& w : words) {
            const QByteArray pattern = (QLatin1Char('%') + likeEscaped(foldWord(w)) + QLatin1Char('%')).toUtf8();
            QStringList any;
            for (const QString& c : ix.columns) {
                any << QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(folded(a + QLatin1Char('.') + q(c)));
                m.values << QVariant(pattern);
            }
            conditions << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        }
        m.where = conditions.join(QStringLiteral(" AND "));
        return {m};
    }
};

} // namespace

const TextIndexSql& textIndexSql()
{
    static const PgTextIndex t;
    return t;
}

} // namespace db::pg
