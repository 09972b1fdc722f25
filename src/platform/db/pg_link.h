#pragma once
// What the statements of one server connection share with it: the connection itself, the cache
// of statements prepared on the server, the counts of changes, the word of other connections'
// commits, and making the connection again when it broke.
#include "pq.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

namespace db::pg {

// a pending result is always cleared
struct Result {
    PGresult* r = nullptr;
    explicit Result(PGresult* p = nullptr) : r(p) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

// A statement prepared on the server, shared by every Statement of the same text: a table
// opened again finds its reads prepared already. What its rows look like is asked once.
struct Prepared {
    QByteArray name;
    bool described = false;
    QStringList names;
    QVector<Oid> types;
    QVector<int> mods;
    QVector<bool> fromTable;

    void describe(const PGresult* r);
};

// What statements and the connection share; statements may outlive the connection's use.
struct Link {
    PGconn* conn = nullptr;
    qint64 own = 0;      // rows changed through this connection
    qint64 others = 0;   // commits of other connections announced to us
    // The same by the table each named (the word's payload), and what counts for every table:
    // a word without a table's name, or a connection made again (what others committed
    // meanwhile was announced to no one).
    QHash<QByteArray, qint64> othersByTable;
    qint64 othersEverywhere = 0;
    // tables named by words taken since the watcher last asked (empty name: every table)
    QHash<QByteArray, bool> unseen;
    qint64 statements = 0;  // statements sent to the server, for the load figures
    qint64 changes = 0;  // rows changed by the last statement
    qint64 lastInsertId = 0;
    quint64 readBegun = 0;  // read epoch of the last statement run
    int statementNo = 0;
    QHash<QByteArray, std::shared_ptr<Prepared>> prepared;
    QByteArray setup;        // the session's settings, made again on a new connection
    bool reconnects = true;  // a connection holding one view of the data cannot have it back
    int generation = 0;      // connections made again: what was prepared before is prepared anew
    // whether a transaction was open at the last answer: a connection that broke inside one
    // took the transaction's work with it, and what follows must not run without it
    bool inTransaction = false;

    // A connection that broke under a statement is made again at once, so that the clerk is
    // told once and can repeat what failed; while the server is away every action says so.
    [[noreturn]] void lost(const PGresult* r);
    bool reconnect();
    // what a connection made again needs before it serves (both ways of making it)
    bool madeAgain();
    // before a statement: a connection found broken earlier is made again now; broken inside
    // a transaction, the action that began it is told to start over
    void ensureConnected();
    // notes whether the connection is inside a transaction now
    void noteTransaction();

    // Made again in the background (PQresetStart, then a step whenever its socket is ready):
    // while one is under way a statement makes the connection the usual way instead.
    bool resetting = false;
    qint64 resetBegan = 0;  // ms since the epoch; an attempt that hangs is started over
    struct Step {
        int state;  // Connection::ReconnectStep::State
        int socket;
    };
    Step waitingFor{0, -1};
    Step reconnectStep(bool socketReady);

    // notifications arrive with every answer; ours are counted in `own` already
    void takeNotifications();
    // what others committed, as far as it concerns these tables (lower case; none: all)
    qint64 othersIn(const QStringList& tables) const;
    // runs a statement's answer through the error mapping; counts its changes
    void finished(const PGresult* r);
    std::shared_ptr<Prepared> prepare(const QByteArray& sql, int params);
    // statements no Statement holds any more are dropped on the server, in one go
    void forgetUnused();
};

} // namespace db::pg
