// The file engine's text index: an FTS5 table with the trigram tokenizer (any substring of
// three letters or more, case folded by the engine) holding the indexed columns with ё written
// as е, kept by triggers of the table, so that every client's writes keep it.
//
// An FTS5 index written one row per transaction costs several times the row itself (each
// commit writes a segment of its own, which the index then merges), so the triggers only note
// the row ids of the rows written in a small table of their own, in the writer's transaction,
// and every kPending rows noted the index takes them in one go. A search reads the rows the
// index holds and are not noted, and matches the noted ones (a few dozen at most) by their
// texts, folded as the index folds them: a change is found at once by any client.
#include "sqlite_builder.h"
#include "textindex.h"

#include <QSet>

#include <sqlite3.h>

namespace db::sqlite {

namespace {

// rows noted before the index takes them in
constexpr int kPending = 64;

QString q(const QString& id) { return builder().quote(id); }

// ё and е are one letter to a search
QString folded(const QString& expression) { return QStringLiteral("replace(replace(%1, 'ё', 'е'), 'Ё', 'Е')").arg(expression); }
QString foldedWord(const QString& w)
{
    QString out = w.toLower();
    out.replace(QStringLiteral("ё"), QStringLiteral("е"));
    return out;
}

// the SQL function fold_text(x): x in small letters with ё as е, as the index holds words
void foldText(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const QByteArray out = foldedWord(QString::fromUtf8(text, sqlite3_value_bytes(argv[0]))).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

QString pendingOf(const TextIndex& ix) { return ix.name + QStringLiteral("_pending"); }

// Notes a row id as not (or no longer) held by the index as the table has it, once.
QString note(const QString& pending, const QString& rowId)
{
    return QStringLiteral("INSERT INTO %1 (\"id\") SELECT %2 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE \"id\" = %2);").arg(q(pending), rowId);
}

// The noted rows into the index as the table holds them now (those gone, out of it), and the
// notes cleared: in the transaction that runs them.
QStringList takeIn(const QString& table, const TextIndex& ix)
{
    const QString ft = q(ix.name), t = q(table), p = q(pendingOf(ix));
    QStringList cols, news;
    for (const QString& c : ix.columns) {
        cols << q(c);
        news << folded(q(c));
    }
    return {QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT \"id\" FROM %2)").arg(ft, p),
            QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT rowid, %3 FROM %4 WHERE rowid IN (SELECT \"id\" FROM %5)")
                .arg(ft, cols.join(QStringLiteral(", ")), news.join(QStringLiteral(", ")), t, p),
            QStringLiteral("DELETE FROM %1").arg(p)};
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
        // nothing to take in or merge in a new table
        return objectsOf(table, ix) + triggerStatements(table, ix);
    }
    Build build(const QString& table, const TextIndex& ix) const override
    {
        const QString ft = q(ix.name), t = q(table);
        QStringList cols, news;
        for (const QString& c : ix.columns) {
            cols << q(c);
            news << folded(q(c));
        }
        Build b;
        b.before = objectsOf(table, ix);
        b.fill = QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT rowid, %3 FROM %4 WHERE rowid BETWEEN ? AND ?")
                     .arg(ft, cols.join(QStringLiteral(", ")), news.join(QStringLiteral(", ")), t);
        // the index built in one go holds many stretches; merged, each later change costs little
        b.after << tidy(table, ix);
        b.after << triggerStatements(table, ix);
        return b;
    }
    QStringList tidy(const QString& table, const TextIndex& ix) const override
    {
        return takeIn(table, ix) << QStringLiteral("INSERT INTO %1 (%1) VALUES ('optimize')").arg(q(ix.name));
    }
    TidySteps tidySteps(const QString& table, const TextIndex& ix) const override
    {
        // a negative merge takes every stretch of every level, as the optimize does, a part at a time
        return {takeIn(table, ix), QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('merge', %2)").arg(q(ix.name)).arg(-kTidyPages),
                QStringLiteral("SELECT count(*) FROM %1").arg(q(ix.name + QStringLiteral("_data")))};
    }
    QStringList drop(const QString&, const TextIndex& ix) const override
    {
        QStringList out;
        for (const QString& tr : triggers(ix))
            out << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(q(tr));
        out << QStringLiteral("DROP TABLE IF EXISTS %1").arg(q(pendingOf(ix)));
        out << QStringLiteral("DROP TABLE IF EXISTS %1").arg(q(ix.name));
        return out;
    }
    static QStringList triggers(const TextIndex& ix)
    {
        return {ix.name + QStringLiteral("_ins"), ix.name + QStringLiteral("_del"), ix.name + QStringLiteral("_upd"),
                ix.name + QStringLiteral("_take")};
    }
    QStringList objects(const QString&, const TextIndex& ix) const override { return QStringList{ix.name, pendingOf(ix)} + triggers(ix); }
    QString present(const QString& table, const TextIndex& ix) const override
    {
        const QStringList o = objects(table, ix);
        QStringList names;
        for (const QString& n : o)
            names << builder().literal(n);
        // the tables, and the triggers on this table and on its notes
        return QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name IN (%1) AND (type = 'table' OR tbl_name IN (%2, %3))")
            .arg(names.join(QStringLiteral(", ")), builder().literal(table), builder().literal(pendingOf(ix)));
    }
    QString disagreements(const QString& table, const TextIndex& ix) const override
    {
        // every row of the table noted, or held by the index as the table has it; every row of
        // the index noted, or in the table
        const QString ft = q(ix.name), t = q(table), p = q(pendingOf(ix));
        QStringList differs{QStringLiteral("w.rowid IS NULL")};
        for (const QString& c : ix.columns)
            differs << QStringLiteral("w.%1 IS NOT %2").arg(q(c), folded(QStringLiteral("t.") + q(c)));
        return QStringLiteral("SELECT (SELECT count(*) FROM %1 t LEFT JOIN %2 w ON w.rowid = t.rowid "
                              "WHERE t.rowid NOT IN (SELECT \"id\" FROM %3) AND (%4)) + "
                              "(SELECT count(*) FROM %2 w WHERE w.rowid NOT IN (SELECT \"id\" FROM %3) AND NOT EXISTS (SELECT 1 FROM %1 t WHERE t.rowid = w.rowid))")
            .arg(t, ft, p, differs.join(QStringLiteral(" OR ")));
    }
    QStringList integrity(const QString&, const TextIndex& ix) const override
    {
        return {QStringLiteral("INSERT INTO %1 (%1) VALUES ('integrity-check')").arg(q(ix.name))};
    }
    QVector<Match> match(const QString& table, const TextIndex& ix, const QString& alias, const QStringList& words) const override
    {
        const QString ft = q(ix.name), a = q(alias), p = q(pendingOf(ix));
        QStringList phrases, shortConditions, noted;
        QVector<QVariant> shortValues, notedValues;
        for (const QString& w : words) {
            if (w.size() >= kShortest) {
                // a phrase in double quotes is matched as written: no operator, column or
                // prefix mark inside it acts as one
                QString ph = w;
                ph.replace(QStringLiteral("ё"), QStringLiteral("е")).replace(QStringLiteral("Ё"), QStringLiteral("Е"));
                ph.replace(QLatin1Char('"'), QStringLiteral("\"\""));
                phrases << QLatin1Char('"') + ph + QLatin1Char('"');
                // the same word in the texts of the noted rows, folded as the index folds
                QStringList any;
                for (const QString& c : ix.columns) {
                    any << QStringLiteral("instr(fold_text(%1.%2), ?) > 0").arg(a, q(c));
                    notedValues << QVariant(foldedWord(w).toUtf8());
                }
                noted << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
                continue;
            }
            QStringList any;
            for (const QString& c : ix.columns)
                for (const QString& s : spellings(w)) {
                    any << QStringLiteral("%1.%2 LIKE ? ESCAPE '\\'").arg(a, q(c));
                    shortValues << QVariant((QLatin1Char('%') + likeEscaped(s) + QLatin1Char('%')).toUtf8());
                }
            shortConditions << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        }
        if (phrases.isEmpty()) {
            // short words alone: matched in every row the other conditions select
            Match m;
            m.from = QStringLiteral("%1 %2").arg(q(table), a);
            m.rowId = a + QStringLiteral(".rowid");
            m.where = shortConditions.join(QStringLiteral(" AND "));
            m.values = shortValues;
            return {m};
        }
        // the rows the index holds as the table has them
        Match held;
        held.from = QStringLiteral("%1 JOIN %2 %3 ON %3.rowid = %1.rowid").arg(ft, q(table), a);
        held.where = (QStringList{QStringLiteral("%1 MATCH ?").arg(ft), QStringLiteral("%1.rowid NOT IN (SELECT \"id\" FROM %2)").arg(ft, p)}
                      + shortConditions)
                         .join(QStringLiteral(" AND "));
        held.values << QVariant(phrases.join(QStringLiteral(" AND ")).toUtf8()) << shortValues;
        held.rowId = ft + QStringLiteral(".rowid");
        // the rows noted since: the notes first, so that they are read in the order of their ids
        Match fresh;
        fresh.from = QStringLiteral("%1 CROSS JOIN %2 %3 ON %3.rowid = %1.\"id\"").arg(p, q(table), a);
        fresh.where = (noted + shortConditions).join(QStringLiteral(" AND "));
        fresh.values << notedValues << shortValues;
        fresh.rowId = p + QStringLiteral(".\"id\"");
        return {held, fresh};
    }

private:
    static QStringList objectsOf(const QString&, const TextIndex& ix)
    {
        QStringList cols;
        for (const QString& c : ix.columns)
            cols << q(c);
        // the index needs no sizes of columns (they rank results, which a search does not)
        return {QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, tokenize = 'trigram', columnsize = 0)").arg(q(ix.name), cols.join(QStringLiteral(", "))),
                QStringLiteral("CREATE TABLE %1 (\"id\" INTEGER PRIMARY KEY)").arg(q(pendingOf(ix)))};
    }
    static QStringList triggerStatements(const QString& table, const TextIndex& ix)
    {
        const QString t = q(table), p = q(pendingOf(ix));
        const QStringList o = triggers(ix);
        QStringList changed;
        for (const QString& c : ix.columns)
            changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(q(c));
        return {QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END").arg(q(o[0]), t, note(pendingOf(ix), QStringLiteral("NEW.rowid"))),
                QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END").arg(q(o[1]), t, note(pendingOf(ix), QStringLiteral("OLD.rowid"))),
                // an edit that leaves the texts as they were costs the index nothing
                QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2 WHEN OLD.rowid IS NOT NEW.rowid OR %3 BEGIN %4 %5 END")
                    .arg(q(o[2]), t, changed.join(QStringLiteral(" OR ")), note(pendingOf(ix), QStringLiteral("OLD.rowid")),
                         note(pendingOf(ix), QStringLiteral("NEW.rowid"))),
                QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN (SELECT count(*) FROM %2) >= %3 BEGIN %4; END")
                    .arg(q(o[3]), p)
                    .arg(kPending)
                    .arg(takeIn(table, ix).join(QStringLiteral("; ")))};
    }
};

} // namespace

const TextIndexSql& textIndexSql()
{
    static const SqliteTextIndex t;
    return t;
}

void addTextIndexFunctions(sqlite3* h)
{
    sqlite3_create_function_v2(h, "fold_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, &foldText, nullptr, nullptr, nullptr);
}

} // namespace db::sqlite
