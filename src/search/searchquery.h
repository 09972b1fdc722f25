#pragma once
// What a search of the documents asks: the criteria, and the statements that read the cards
// matching them from each register and archive, in pages by key. Every value the clerk gave
// is bound, never written into the text.
#include "db/sql.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <array>
#include <functional>

namespace search {

// Where a card is kept, in the order the results list them.
enum class Place { Incoming, IncomingArchive, Outgoing, OutgoingArchive };
constexpr int kPlaces = 4;
QString placeTable(Place p);  // the table: Doc_in, Doc_inA, Doc_out, Doc_outA
QString placeTitle(Place p);  // as the results show it
bool isIncoming(Place p);
bool isArchive(Place p);

enum class State { Any, OnControl, Overdue, Executed };

struct Criteria {
    QString words;     // every word must occur in the card's texts, as a part of a word
    QString number;    // registration, outgoing or document number beginning so
    QDate dateFrom, dateTo;  // the document's date
    QDate dueFrom, dueTo;    // the due date of an incoming card, the dispatch date of an outgoing one
    // codes of the reference books; null: any
    QVariant type, author, executor, resolutionAuthor;  // incoming cards only
    QVariant signer, addressee;                         // outgoing cards only
    State state = State::Any;
    bool withFiles = false;  // only cards with files attached (and not removed)
    std::array<bool, kPlaces> places{true, true, true, true};
    QDate today = QDate::currentDate();  // from which a due date is overdue

    QStringList wordList() const;
    // Whether some words are shorter than the index finds by itself, and none is long enough:
    // those words then narrow nothing until another criterion does.
    bool onlyShortWords() const;
    bool shortWords() const;
    // The criteria in words, for the printed list's subtitle.
    QString describe(const std::function<QString(const char* book, const QVariant& code)>& nameOf = {}) const;
    // Whether the cards of a place can match at all (a criterion of incoming cards leaves out
    // the outgoing ones, and the other way round).
    bool covers(Place p) const;
};

// The columns of a result row, in order; the row ends with its id (place and card id).
enum Column { Where, Number, Date, Type, Party, Title, Due, StateText, Columns };
QStringList columnNames();

// A result's id: the place and the card's own row id in one number.
qint64 resultId(Place p, qint64 rowId);
Place placeOf(qint64 resultId);
qint64 cardOf(qint64 resultId);

// The statements of one place: the rows of one or more arms (each card in one of them), read
// as one list in the results' order.
struct PartQuery {
    Place place = Place::Incoming;
    bool active = false;  // false: the criteria leave this place out
    QString select;       // the result columns after Where (then each arm's row id)
    QVector<QVariant> selectValues;
    struct Arm {
        QString from, where, rowId;
        QVector<QVariant> whereValues;
    };
    QVector<Arm> arms;

    // Rows in the results' order (newest card first) after a row id (none: from the start),
    // or before it, nearest first. Parameters: pageValues().
    QString page(bool before, bool bounded, bool offset = false) const;
    QVector<QVariant> pageValues(const QVariant& bound, int limit, qint64 offset = -1) const;
    // How many rows match [, after a row id in the results' order]. Parameters: countValues().
    QString count(bool bounded) const;
    QVector<QVariant> countValues(const QVariant& bound = {}) const;
    void bindPage(db::Statement& st, const QVariant& bound, int limit, qint64 offset = -1) const;
    void bindCount(db::Statement& st, const QVariant& bound) const;
};

// The statements of every place for the criteria, written for the engine of `sql`.
std::array<PartQuery, kPlaces> partQueries(const db::SqlBuilder& sql, const Criteria& c);

// A row as the page statement reads it, made a result row of its place.
db::Row resultRow(Place p, const db::Row& read);

} // namespace search
