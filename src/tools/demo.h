#pragma once
#include "db/sql.h"

#include <QDate>
#include <QPair>
#include <QString>
#include <QVector>

namespace tools {

// How much demo data to make. The same size, seed and day give the same data, row for row.
struct DemoSize {
    int incoming = 400;          // cards of the incoming register
    int outgoing = 300;          // cards of the outgoing register
    int incomingArchive = 6;     // cards of the incoming archive
    int outgoingArchive = 6;     // cards of the outgoing archive
    // (each archive also has a batch of a tenth as many cards, at least one, cleared a week ago)
    int authors = 60;            // reference rows; each is kept within 1..32767
    int types = 20;              // at most the number of document types the generator knows
    int executors = 30;
    int resolutionAuthors = 10;  // rows of each of the two tables of resolution authors
    int clients = 40;
    double onControl = 0.15;     // share of incoming cards on control
    int years = 3;               // the registers cover this many years up to `today` (not before 2000)
    QDate today;                 // the day the data is made for; invalid means the current date
    quint64 seed = 20240617;
    // Fast writes for big registers: no waiting for the disk while filling (a power failure
    // during the fill can damage the file). Meant for generated test databases only.
    bool bulk = false;

    // A big register for benchmarks: `incoming` cards (about 10 % on control), an outgoing
    // register a third of that, reference books of a few hundred rows, 25 years of dates.
    static DemoSize benchmark(int incoming);
};

// Rows written, per table, in the order of schema().
using DemoSummary = QVector<QPair<QString, int>>;

// Fills the database in dir with demo data: reference books, the organisation's constants,
// both registers and both archives. The database is created first when dir has none. Refuses
// (db::DbError) a database whose tables do not match the schema or that already holds data;
// everything is written in one transaction, so a failure leaves the database as it was.
DemoSummary fillDemo(const QString& dir, const DemoSize& size = {});
// The same on an open database of either engine whose tables exist (a server's database).
DemoSummary fillDemo(db::Connection& c, const DemoSize& size = {});

} // namespace tools
