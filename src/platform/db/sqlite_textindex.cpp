// The file engine's text index: an FTS5 table with the trigram tokenizer (any substring of
// three letters or more, case folded by the engine) holding the indexed columns with ё written
// as е, kept by triggers of the table, so that every client's writes keep it.
#include "sqlite_builder.h"
#include "textindex.h"

#include <QSet>

namespace db::sqlite {

namespace {

QString q(const QString& id) { return builder().quote(id); }

// ё and е are one letter to a search
QString folded(const QString& expression) { return QStringLiteral("replace(replace(%1, 'ё', 'е'), 'Ё', 'Е')").arg(expression); }

QString insertRow(const QString& ft, const TextIndex& ix, const QString& row)
{
    QStringList cols, values;
    for (const QString& c : ix.columns) {
        cols << q(c);
        values << folded(row + QLatin1Char('.') + q(c));
    }
    // OR REPLACE: an insert that replaced a row of the table (its delete triggers stay silent)
    // replaces its words too
    return QStringLiteral("INSERT OR REPLACE INTO %1 (rowid, %2) VALUES (%3.rowid, %4);").arg(ft, cols.join(QStringLiteral(", ")), row, values.join(QStringLiteral(", ")));
}

// The spellings of a short word that LIKE (which folds only ASCII letters) must be given:
// each letter in both cases, е also as ё.
QStringList spellings(const QString& word)
{
    QStringList out{QString()};
    for (const QChar c : word) {
        QSet<QString> forms{QString(c), QString(c).toLower(), QString(c).toUpper()};
        if (QString(c).toLower() == QStringLiteral("е") || QString(c).toLower() == QStringLiteral("ё"))
            forms = {QStringLiteral("е"), QStringLiteral("Е"), QStringLiteral("ё"), QStringLiteral("Ё")};
        QStringList next;
        for (const QString& head : out)
            for (const QString& f : forms)
                next << head + f;
        out = next;
    }
    out.removeDuplicates();
    return out;
}

class SqliteTextIndex final : public TextIndexSql {
public:
    QStringList create(const QString& table, const TextIndex& ix) const override
    {
        Build b = build(table, ix);
        b.after.removeAll(tidy(table, ix).first());  // nothing to merge in a new table
        return b.before + b.after;
    }
    Build build(const QString& table, const TextIndex& ix) const override
    {
        const QString ft = q(ix.name), t = q(table);
        QStringList cols, news, changed;
        for (const QString& c : ix.columns) {
            cols << q(c);
            news << folded(q(c));
            changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(q(c));
        }
        Build b;
        b.before << QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, tokenize = 'trigram')").arg(ft, cols.join(QStringLiteral(", ")));
        b.fill = QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT rowid, %3 FROM %4 WHERE rowid BETWEEN ? AND ?")
                     .arg(ft, cols.join(QStringLiteral(", ")), news.join(QStringLiteral(", ")), t);
        const QStringList o = triggers(ix);
        // the index built in one go holds many stretches; merged, each later change costs little
        b.after << tidy(table, ix);
        b.after << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END").arg(q(o[0]), t, insertRow(ft, ix, QStringLiteral("NEW")));
        b.after << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN DELETE FROM %3 WHERE rowid = OLD.rowid; END").arg(q(o[1]), t, ft);
        // an edit that leaves the texts as they were costs the index nothing
        b.after << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2 WHEN OLD.rowid IS NOT NEW.rowid OR %3 BEGIN "
                                  "DELETE FROM %4 WHERE rowid = OLD.rowid; %5 END")
                       .arg(q(o[2]), t, changed.join(QStringLiteral(" OR ")), ft, insertRow(ft, ix, QStringLiteral("NEW")));
        return b;
    }
    QStringList tidy(const QString&, const TextIndex& ix) const override
    {
        return {QStringLiteral("INSERT INTO %1 (%1) VALUES ('optimize')").arg(q(ix.name))};
    }
    QStringList drop(const QString&, const TextIndex& ix) const override
    {
        QStringList out;
        for (const QString& tr : triggers(ix))
            out << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(q(tr));
        out << QStringLiteral("DROP TABLE IF EXISTS %1").arg(q(ix.name));
        return out;
    }
    static QStringList triggers(const TextIndex& ix)
    {
        return {ix.name + QStringLiteral("_ins"), ix.name + QStringLiteral("_del"), ix.name + QStringLiteral("_upd")};
    }
    QStringList objects(const QString&, const TextIndex& ix) const override { return QStringList{ix.name} + triggers(ix); }
    QString present(const QString& table, const TextIndex& ix) const override
    {
        const QStringList o = objects(table, ix);
        QStringList names;
        for (const QString& n : o)
            names << builder().literal(n);
        // the triggers on this table, the index a virtual table
        return QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name IN (%1) AND (type = 'table' OR tbl_name = %2)")
            .arg(names.join(QStringLiteral(", ")), builder().literal(table));
    }
    QString disagreements(const QString& table, const TextIndex& ix) const override
    {
        const QString ft = q(ix.name), t = q(table);
        QStringList differs{QStringLiteral("w.rowid IS NULL")};
        for (const QString& c : ix.columns)
            differs << QStringLiteral("w.%1 IS NOT %2").arg(q(c), folded(QStringLiteral("t.") + q(c)));
        return QStringLiteral("SELECT abs((SELECT count(*) FROM %1) - (SELECT count(*) FROM %2)) + "
                              "(SELECT count(*) FROM %1 t LEFT JOIN %2 w ON w.rowid = t.rowid WHERE %3)")
            .arg(t, ft, differs.join(QStringLiteral(" OR ")));
    }
    QStringList integrity(const QString&, const TextIndex& ix) const override
    {
        return {QStringLiteral("INSERT INTO %1 (%1) VALUES ('integrity-check')").arg(q(ix.name))};
    }
    Match match(const QString& table, const TextIndex& ix, const QString& alias, const QStringList& words) const override
    {
        Match m;
        const QString ft = q(ix.name), a = q(alias);
        QStringList phrases, conditions;
        QVector<QVariant> shortValues;
        for (const QString& w : words) {
            if (w.size() >= kShortest) {
                // a phrase in double quotes is matched as written: no operator, column or
                // prefix mark inside it acts as one
                QString p = w;
                p.replace(QStringLiteral("ё"), QStringLiteral("е")).replace(QStringLiteral("Ё"), QStringLiteral("Е"));
                p.replace(QLatin1Char('"'), QStringLiteral("\"\""));
                phrases << QLatin1Char('"') + p + QLatin1Char('"');
                continue;
            }
            QStringList any;
            for (const QString& c : ix.columns)
                for (const QString& s : spellings(w)) {
                    any << QStringLiteral("%1.%2 LIKE ? ESCAPE '\\'").arg(a, q(c));
                    shortValues << QVariant((QLatin1Char('%') + likeEscaped(s) + QLatin1Char('%')).toUtf8());
                }
            conditions << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        }
        if (!phrases.isEmpty()) {
            m.from = QStringLiteral("%1 JOIN %2 %3 ON %3.rowid = %1.rowid").arg(ft, q(table), a);
            conditions.prepend(QStringLiteral("%1 MATCH ?").arg(ft));
            m.values << QVariant(phrases.join(QStringLiteral(" AND ")).toUtf8());
            m.rowId = ft + QStringLiteral(".rowid");
        } else {
            m.from = QStringLiteral("%1 %2").arg(q(table), a);
            m.rowId = a + QStringLiteral(".rowid");
        }
        m.values << shortValues;
        m.where = conditions.join(QStringLiteral(" AND "));
        return m;
    }
};

} // namespace

const TextIndexSql& textIndexSql()
{
    static const SqliteTextIndex t;
    return t;
}

} // namespace db::sqlite
