#include "pg_link.h"

#include "dberror.h"
#include "pg_errors.h"
#include "sql.h"

#include <QDateTime>
#include <cstdlib>
#include <cstring>

namespace db::pg {

void Prepared::describe(const PGresult* r)
{
    names.clear();
    types.clear();
    mods.clear();
    fromTable.clear();
    for (int i = 0; i < PQnfields(r); ++i) {
        names << QString::fromUtf8(PQfname(r, i));
        types << PQftype(r, i);
        mods << PQfmod(r, i);
        fromTable << (PQftable(r, i) != InvalidOid);
    }
    described = true;
}
namespace {
// While the server is away (stopped, restarting, a standby not yet promoted) every action says
// so in the clerk's words; the edit in hand stays, and the action may be repeated later.
QString unreachable(const QString& why)
{
    return QStringLiteral("Нет связи с сервером базы данных (%1). Повторите действие через несколько секунд.").arg(why);
}
const char* const kRestored = "Связь с сервером базы данных была потеряна и восстановлена. Повторите действие.";
} // namespace

void Link::lost(const PGresult* r)
{
    const QString why = resultMessage(r, conn);
    if (reconnect())
        throw DbError(QString::fromUtf8(kRestored), DbError::Kind::ConnectionLost);
    throw DbError(unreachable(why), DbError::Kind::Unreachable);
}

bool Link::reconnect()
{
    if (!reconnects || !conn)
        return false;
    resetting = false;
    PQreset(conn);
    return PQstatus(conn) == CONNECTION_OK && madeAgain();
}

bool Link::madeAgain()
{
    prepared.clear();
    inTransaction = false;
    ++generation;
    ++others;  // what others committed meanwhile was announced to no one
    ++othersEverywhere;
    unseen.insert(QByteArray(), true);
    ++statements;
    Result r(PQexec(conn, setup.constData()));
    return PQresultStatus(r.r) == PGRES_COMMAND_OK;
}

Link::Step Link::reconnectStep(bool socketReady)
{
    using S = Connection::ReconnectStep;
    if (!conn || !reconnects)
        return {S::None, -1};
    if (!resetting && PQstatus(conn) == CONNECTION_OK)
        return {S::Connected, -1};
    // a transaction broken midway is the next action's to tell
    if (!resetting && (PQstatus(conn) != CONNECTION_BAD || inTransaction))
        return {S::None, -1};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // libpq bounds no attempt made this way: one that hangs (a server that does not answer) is
    // started over, as connect_timeout would
    if (!resetting || now - resetBegan > 10000) {
        if (!PQresetStart(conn)) {
            resetting = false;
            return {S::Failed, -1};
        }
        resetting = true;
        resetBegan = now;
        return waitingFor = {S::WaitWrite, PQsocket(conn)};
    }
    if (!socketReady)
        return waitingFor;
    switch (PQresetPoll(conn)) {
    case PGRES_POLLING_READING:
        return waitingFor = {S::WaitRead, PQsocket(conn)};
    case PGRES_POLLING_WRITING:
        return waitingFor = {S::WaitWrite, PQsocket(conn)};
    case PGRES_POLLING_OK:
        resetting = false;
        return {madeAgain() ? S::Connected : S::Failed, -1};
    default:
        resetting = false;
        return {S::Failed, -1};
    }
}

void Link::ensureConnected()
{
    // one being made in the background is made now, the usual way
    if (resetting) {
        if (!reconnect())
            throw DbError(unreachable(QString::fromUtf8(PQerrorMessage(conn)).trimmed()), DbError::Kind::Unreachable);
        return;
    }
    if (!conn || PQstatus(conn) != CONNECTION_BAD)
        return;
    // Found broken between two statements (the word of others' commits taken in while a window
    // waited): the server undid what the transaction had done, so its rest would run alone.
    const bool midway = inTransaction;
    const QString why = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (!reconnect())
        throw DbError(unreachable(why), DbError::Kind::Unreachable);
    if (midway)
        throw DbError(QString::fromUtf8(kRestored), DbError::Kind::ConnectionLost);
}

void Link::noteTransaction()
{
    const PGTransactionStatusType s = conn ? PQtransactionStatus(conn) : PQTRANS_UNKNOWN;
    if (s != PQTRANS_UNKNOWN)
        inTransaction = s != PQTRANS_IDLE;
}

void Link::takeNotifications()
{
    // a connection being made in the background reads its own answers
    if (!conn || resetting)
        return;
    PQconsumeInput(conn);
    const int me = PQbackendPID(conn);
    while (PGnotify* n = PQnotifies(conn)) {
        if (n->be_pid != me) {
            ++others;
            // the payload names the table changed: only what reads it need be read again
            const QByteArray table = QByteArray(n->extra ? n->extra : "").toLower();
            if (table.isEmpty())
                ++othersEverywhere;
            else
                ++othersByTable[table];
            unseen.insert(table, true);
        }
        PQfreemem(n);
    }
}

qint64 Link::othersIn(const QStringList& tables) const
{
    if (tables.isEmpty())
        return others;
    qint64 n = othersEverywhere;
    for (const QString& t : tables)
        n += othersByTable.value(t.toLower().toUtf8());
    return n;
}

void Link::finished(const PGresult* r)
{
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY && st != PGRES_COPY_IN) {
        noteTransaction();
        takeNotifications();
        if (connectionBroke(r, conn))
            lost(r);
        failResult(r, conn);
    }
    const char* tag = PQcmdStatus(const_cast<PGresult*>(r));
    if (std::strncmp(tag, "INSERT", 6) == 0 || std::strncmp(tag, "UPDATE", 6) == 0 || std::strncmp(tag, "DELETE", 6) == 0
        || std::strncmp(tag, "COPY", 4) == 0) {
        changes = std::atoll(PQcmdTuples(const_cast<PGresult*>(r)));
        own += changes;
    }
    noteTransaction();
    takeNotifications();
}

std::shared_ptr<Prepared> Link::prepare(const QByteArray& sql, int params)
{
    if (auto it = prepared.constFind(sql); it != prepared.cend())
        return *it;
    ensureConnected();
    if (prepared.size() >= 1000)
        forgetUnused();
    auto p = std::make_shared<Prepared>();
    p->name = "s" + QByteArray::number(++statementNo);
    ++statements;
    Result prep(PQprepare(conn, p->name.constData(), sql.constData(), params, nullptr));
    finished(prep.r);
    prepared.insert(sql, p);
    return p;
}

void Link::forgetUnused()
{
    if (PQtransactionStatus(conn) == PQTRANS_INERROR)
        return;
    QByteArray sql;
    for (auto it = prepared.begin(); it != prepared.end();) {
        if (it.value().use_count() == 1) {
            sql += "DEALLOCATE " + it.value()->name + ";";
            it = prepared.erase(it);
        } else
            ++it;
    }
    if (!sql.isEmpty())
        PQclear(PQexec(conn, sql.constData()));
}
} // namespace db::pg
