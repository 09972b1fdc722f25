#pragma once
// A table's text index: the words of some text columns found as parts of words, without
// regard to case and with ё taken as е. Each engine keeps it its own way, always changed in the
// transaction that changes the table (so rows written by any client are found at once); this
// is what the schema tools and a search need of it, written by the engine's builder.
#include "sql.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace db {

class TextIndexSql {
public:
    virtual ~TextIndexSql() = default;

    // Words shorter than this the index cannot find by itself: they are matched inside the
    // rows that the other conditions select.
    static constexpr int kShortest = 3;

    // The statements that make the index of a new (or filled) table and what keeps it.
    virtual QStringList create(const QString& table, const TextIndex& ix) const = 0;

    // Building the index of a table that has rows, in steps: `before`, then `fill` once per
    // stretch of row ids (parameters: the stretch's first and last row id, both included;
    // empty when the engine fills it in `before` or `after`), then `after`.
    struct Build {
        QStringList before;
        QString fill;
        QStringList after;
    };
    virtual Build build(const QString& table, const TextIndex& ix) const = 0;
    // Statements that leave an index filled in bulk (by its triggers or by build()) quick to
    // keep: its stretches merged into one. None where the server keeps it.
    virtual QStringList tidy(const QString& table, const TextIndex& ix) const = 0;
    // The same in steps, for a progress shown and a stop between them: `first` once, then
    // `step` again and again, each merging about kTidyPages pages, until a step changes fewer
    // than two rows; `pages` yields about how many pages the merging writes in all. All empty
    // where the server keeps the index.
    struct TidySteps {
        QStringList first;
        QString step;
        QString pages;
    };
    static constexpr int kTidyPages = 1000;
    virtual TidySteps tidySteps(const QString& table, const TextIndex& ix) const = 0;
    // The statements that remove the index (of an index that disagrees, before it is built again).
    virtual QStringList drop(const QString& table, const TextIndex& ix) const = 0;

    // The names of the objects the index is made of, and a query yielding how many of them
    // the database holds.
    virtual QStringList objects(const QString& table, const TextIndex& ix) const = 0;
    virtual QString present(const QString& table, const TextIndex& ix) const = 0;
    // A query yielding how many rows the index holds otherwise than the table (0: it agrees).
    virtual QString disagreements(const QString& table, const TextIndex& ix) const = 0;
    // Statements that fail when the index is damaged in itself; none where the server keeps it.
    virtual QStringList integrity(const QString& table, const TextIndex& ix) const = 0;

    // The rows of `table`, named `alias`, in whose indexed columns every one of `words` occurs:
    // those that one or more arms select, each row in one arm only (a search reads them as one
    // list, ordered by the row id, merged). The words are values, never query syntax: whatever
    // they hold is matched literally.
    struct Match {
        QString from;             // FROM clause: the table as alias, and what the engine joins
        QString where;            // the condition, with ? parameters; empty without words
        QVector<QVariant> values; // bound in order of the parameters
        QString rowId;            // the row id to order and page by (the index's where it streams)
    };
    virtual QVector<Match> match(const QString& table, const TextIndex& ix, const QString& alias, const QStringList& words) const = 0;

    // The words of a typed text: what whitespace separates.
    static QStringList wordsOf(const QString& text);
    // A text with % and _ (and the escape itself) escaped for LIKE ... ESCAPE '\'.
    static QString likeEscaped(const QString& text);
};

} // namespace db
