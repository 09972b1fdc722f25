#pragma once
// The journal of changes as the clerk reads it: entries newest first, page by page, a card's
// history across its register and its archive, and the words that tell them.
#include "db/sql.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class QTimeZone;

namespace history {

struct Change {
    QString field;
    QString before, after;  // as the clerk reads them (dates dd.mm.yyyy); empty when none
    bool hadBefore = false, hasAfter = false;
};

struct Entry {
    qint64 seq = 0;
    QDateTime at;  // UTC
    QString table;
    qint64 rowKey = 0;
    bool hasRow = false;
    QString label;  // the registration or outgoing number of a card
    QString kind;   // as stored: insert, update, delete, or an event
    QString who;
    qint64 event = 0;
    QString eventKind;  // the kind of the event the row change belongs to
    QString changesText;
    QString eventDetails;  // of that event, JSON

    bool isEvent() const { return !hasRow || (kind != QLatin1String("insert") && kind != QLatin1String("update") && kind != QLatin1String("delete")); }
    QVector<Change> changes() const;
    QStringList changedFields() const;  // the names alone, as a line lists them
    QJsonObject details() const;  // an event's own
};

// An entry's number and that of the event it belongs to (0: none).
struct EntryKey {
    qint64 seq = 0;
    qint64 event = 0;
};

// What the journal window shows; empty parts take everything.
struct Filter {
    QDate from, to;      // local dates, both included
    QString user;        // part of who, without regard to case
    QStringList tables;  // any of these
    QStringList kinds;   // any of these stored kinds
    QString label;       // the card's number, exactly
};

class Reader {
public:
    explicit Reader(db::Connection& c);
    // The entries older than beforeSeq (0: from the newest), newest first, at most limit.
    QVector<Entry> page(const Filter& f, qint64 beforeSeq, int limit) const;
    // How many entries the filter takes.
    qint64 count(const Filter& f) const;
    // Every entry of the row key in any of the tables (a card in its register and its archive),
    // newest first.
    QVector<Entry> rowHistory(const QStringList& tables, qint64 rowKey) const;
    // The same, each only its number and the event it belongs to: what a window needs to
    // know its lines before it reads the entries of those it shows with readEntries().
    QVector<EntryKey> rowEntries(const QStringList& tables, qint64 rowKey) const;
    // Reads whole those of `entries` (of that row, newest first, their numbers known) from
    // `from` to `to` (indexes, both included).
    void readEntries(const QStringList& tables, qint64 rowKey, QVector<Entry>& entries, int from, int to) const;
    // The entries of one card by its number (the command line's --card and --ish).
    QVector<Entry> byLabel(const QStringList& tables, const QString& label) const;

private:
    QString selectSql(const QString& where) const;
    QVector<Entry> read(const QString& where, const QVariantList& args, int limit) const;
    QString rowWhere(const QStringList& tables, QVariantList& args, qint64 rowKey) const;
    QString filterWhere(const Filter& f, qint64 beforeSeq, QVariantList& args) const;
    db::Connection& m_c;
    // prepared once for the lines as they are shown
    mutable std::shared_ptr<db::Statement> m_stretch;
    mutable QStringList m_stretchTables;
};

// An entry's moment as the clerk reads it, in the zone given (the system's, taken once for
// many lines: asking for local time anew costs more than the rest of a line).
QString localText(const QDateTime& utc, const QTimeZone& zone);
QString localText(const QDateTime& utc);

// The words of the window and the command line.
QString kindCaption(const Entry& e);        // "создана", "изменена", "перенесена в архив", ...
QString tableCaption(const QString& table); // "Входящие", "Архив входящих", ...
QString fieldCaption(const QString& table, const QString& field);
QStringList journalledTables();
// The kinds a clerk filters by, with their captions.
QVector<QPair<QString, QString>> kindChoices();
// The table pair a card lives in ("Doc_in" or "Doc_inA" -> both).
QStringList cardTables(const QString& table);

// A long text's change, one side of it word by word: the pieces of the text before (or after),
// each marked when it is what went (or what came).
struct Piece {
    QString text;
    bool changed = false;
    bool operator==(const Piece&) const = default;
};
QVector<Piece> differencePieces(const QString& before, const QString& after, bool afterSide);

} // namespace history
