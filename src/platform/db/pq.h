#pragma once
// The PostgreSQL client library, loaded when the first server database is opened rather than
// at every start: libpq and what it pulls in (TLS, Kerberos, LDAP) cost each start of the
// program several milliseconds, and an office on a database file never needs them.
// Include this instead of <libpq-fe.h>: the PQ... names below then call the loaded library.
#include <libpq-fe.h>

namespace db::pq {

struct Api {
    decltype(&::PQbackendPID) PQbackendPID = nullptr;
    decltype(&::PQclear) PQclear = nullptr;
    decltype(&::PQcmdStatus) PQcmdStatus = nullptr;
    decltype(&::PQcmdTuples) PQcmdTuples = nullptr;
    decltype(&::PQconnectdb) PQconnectdb = nullptr;
    decltype(&::PQconnectdbParams) PQconnectdbParams = nullptr;
    decltype(&::PQconninfoFree) PQconninfoFree = nullptr;
    decltype(&::PQconninfoParse) PQconninfoParse = nullptr;
    decltype(&::PQconsumeInput) PQconsumeInput = nullptr;
    decltype(&::PQdescribePrepared) PQdescribePrepared = nullptr;
    decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
    decltype(&::PQexec) PQexec = nullptr;
    decltype(&::PQexecParams) PQexecParams = nullptr;
    decltype(&::PQexecPrepared) PQexecPrepared = nullptr;
    decltype(&::PQfinish) PQfinish = nullptr;
    decltype(&::PQfmod) PQfmod = nullptr;
    decltype(&::PQfname) PQfname = nullptr;
    decltype(&::PQfreemem) PQfreemem = nullptr;
    decltype(&::PQftable) PQftable = nullptr;
    decltype(&::PQftype) PQftype = nullptr;
    decltype(&::PQgetCopyData) PQgetCopyData = nullptr;
    decltype(&::PQgetResult) PQgetResult = nullptr;
    decltype(&::PQgetisnull) PQgetisnull = nullptr;
    decltype(&::PQgetlength) PQgetlength = nullptr;
    decltype(&::PQgetvalue) PQgetvalue = nullptr;
    decltype(&::PQnfields) PQnfields = nullptr;
    decltype(&::PQnotifies) PQnotifies = nullptr;
    decltype(&::PQntuples) PQntuples = nullptr;
    decltype(&::PQprepare) PQprepare = nullptr;
    decltype(&::PQputCopyData) PQputCopyData = nullptr;
    decltype(&::PQputCopyEnd) PQputCopyEnd = nullptr;
    decltype(&::PQreset) PQreset = nullptr;
    decltype(&::PQresetPoll) PQresetPoll = nullptr;
    decltype(&::PQresetStart) PQresetStart = nullptr;
    decltype(&::PQresultErrorField) PQresultErrorField = nullptr;
    decltype(&::PQresultStatus) PQresultStatus = nullptr;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor = nullptr;
    decltype(&::PQsocket) PQsocket = nullptr;
    decltype(&::PQstatus) PQstatus = nullptr;
    decltype(&::PQtransactionStatus) PQtransactionStatus = nullptr;
};

// The loaded library; throws DbError, saying what to install, when it cannot be loaded.
const Api& api();

} // namespace db::pq

#define PQbackendPID (::db::pq::api().PQbackendPID)
#define PQclear (::db::pq::api().PQclear)
#define PQcmdStatus (::db::pq::api().PQcmdStatus)
#define PQcmdTuples (::db::pq::api().PQcmdTuples)
#define PQconnectdb (::db::pq::api().PQconnectdb)
#define PQconnectdbParams (::db::pq::api().PQconnectdbParams)
#define PQconninfoFree (::db::pq::api().PQconninfoFree)
#define PQconninfoParse (::db::pq::api().PQconninfoParse)
#define PQconsumeInput (::db::pq::api().PQconsumeInput)
#define PQdescribePrepared (::db::pq::api().PQdescribePrepared)
#define PQerrorMessage (::db::pq::api().PQerrorMessage)
#define PQexec (::db::pq::api().PQexec)
#define PQexecParams (::db::pq::api().PQexecParams)
#define PQexecPrepared (::db::pq::api().PQexecPrepared)
#define PQfinish (::db::pq::api().PQfinish)
#define PQfmod (::db::pq::api().PQfmod)
#define PQfname (::db::pq::api().PQfname)
#define PQfreemem (::db::pq::api().PQfreemem)
#define PQftable (::db::pq::api().PQftable)
#define PQftype (::db::pq::api().PQftype)
#define PQgetCopyData (::db::pq::api().PQgetCopyData)
#define PQgetResult (::db::pq::api().PQgetResult)
#define PQgetisnull (::db::pq::api().PQgetisnull)
#define PQgetlength (::db::pq::api().PQgetlength)
#define PQgetvalue (::db::pq::api().PQgetvalue)
#define PQnfields (::db::pq::api().PQnfields)
#define PQnotifies (::db::pq::api().PQnotifies)
#define PQntuples (::db::pq::api().PQntuples)
#define PQprepare (::db::pq::api().PQprepare)
#define PQputCopyData (::db::pq::api().PQputCopyData)
#define PQputCopyEnd (::db::pq::api().PQputCopyEnd)
#define PQreset (::db::pq::api().PQreset)
#define PQresetPoll (::db::pq::api().PQresetPoll)
#define PQresetStart (::db::pq::api().PQresetStart)
#define PQresultErrorField (::db::pq::api().PQresultErrorField)
#define PQresultStatus (::db::pq::api().PQresultStatus)
#define PQsetNoticeProcessor (::db::pq::api().PQsetNoticeProcessor)
#define PQsocket (::db::pq::api().PQsocket)
#define PQstatus (::db::pq::api().PQstatus)
#define PQtransactionStatus (::db::pq::api().PQtransactionStatus)
