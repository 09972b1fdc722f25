#include "pq.h"

#include "dberror.h"

#include <QString>
#include <dlfcn.h>
#include <mutex>

namespace db::pq {

namespace {
// the names as the library exports them, without the redirecting macros of pq.h
const char* const kNames[] = {
    "PQbackendPID",
    "PQclear",
    "PQcmdStatus",
    "PQcmdTuples",
    "PQconnectdb",
    "PQconnectdbParams",
    "PQconninfoFree",
    "PQconninfoParse",
    "PQconsumeInput",
    "PQdescribePrepared",
    "PQerrorMessage",
    "PQexec",
    "PQexecParams",
    "PQexecPrepared",
    "PQfinish",
    "PQfmod",
    "PQfname",
    "PQfreemem",
    "PQftable",
    "PQftype",
    "PQgetCopyData",
    "PQgetResult",
    "PQgetisnull",
    "PQgetlength",
    "PQgetvalue",
    "PQnfields",
    "PQnotifies",
    "PQntuples",
    "PQprepare",
    "PQputCopyData",
    "PQputCopyEnd",
    "PQreset",
    "PQresetPoll",
    "PQresetStart",
    "PQresultErrorField",
    "PQresultStatus",
    "PQsetNoticeProcessor",
    "PQsocket",
    "PQstatus",
    "PQtransactionStatus",
};
} // namespace

const Api& api()
{
    static Api loaded;
    static QString failure;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            failure = QStringLiteral("The PostgreSQL client library cannot be loaded (%1); install the package libpq5")
                          .arg(QString::fromLocal8Bit(::dlerror()));
            return;
        }
        // the members in the order of kNames, each a function pointer
        void** slot = reinterpret_cast<void**>(&loaded);
        static_assert(sizeof(Api) == sizeof(kNames) / sizeof(kNames[0]) * sizeof(void*));
        for (const char* name : kNames) {
            *slot = ::dlsym(lib, name);
            if (!*slot) {
                failure = QStringLiteral("The PostgreSQL client library lacks %1; install a newer libpq5").arg(QLatin1String(name));
                return;
            }
            ++slot;
        }
    });
    if (!failure.isEmpty())
        throw DbError(failure);
    return loaded;
}

} // namespace db::pq
