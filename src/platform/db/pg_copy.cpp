#include "pg_copy.h"

#include "dberror.h"
#include "pg_backend.h"
#include "pg_errors.h"

namespace db {

void copyField(QByteArray& line, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        line += "\\N";
        return;
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        line += QByteArray::number(v.toLongLong());
        return;
    case QMetaType::Double:
        line += QByteArray::number(v.toDouble(), 'g', 17);
        return;
    default:
        break;
    }
    const QByteArray b = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
    // the text goes in by stretches between the few characters that need escaping
    const char* p = b.constData();
    const char* const end = p + b.size();
    for (const char* from = p; from <= end; ++p) {
        if (p < end && *p != '\\' && *p != '\t' && *p != '\n' && *p != '\r')
            continue;
        line.append(from, p - from);
        if (p == end)
            break;
        switch (*p) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        default: line += "\\r"; break;
        }
        from = p + 1;
    }
}

namespace pg {

void copyIn(Link& link, const QByteArray& sql, const std::function<bool(QByteArray& line)>& next)
{
    link.ensureConnected();
    PGconn* c = link.conn;
    {
        Result r(PQexec(c, sql.constData()));
        if (PQresultStatus(r.r) != PGRES_COPY_IN)
            link.finished(r.r);
    }
    QByteArray buf, line;
    buf.reserve(1 << 20);
    const auto flush = [&] {
        if (!buf.isEmpty() && PQputCopyData(c, buf.constData(), int(buf.size())) != 1) {
            PQputCopyEnd(c, "failed");
            throw DbError(QStringLiteral("The connection to the database server was lost: %1").arg(QString::fromUtf8(PQerrorMessage(c)).trimmed()),
                          DbError::Kind::Unreachable);
        }
        buf.truncate(0);  // keeps its room
    };
    try {
        for (;;) {
            line.truncate(0);
            if (!next(line))
                break;
            buf += line;
            buf += '\n';
            if (buf.size() > (1 << 20) - 4096)
                flush();
        }
        flush();
    } catch (const std::exception& e) {
        PQputCopyEnd(c, e.what());
        while (PGresult* r = PQgetResult(c))
            PQclear(r);
        throw;
    }
    if (PQputCopyEnd(c, nullptr) != 1)
        throw DbError(QStringLiteral("The connection to the database server was lost: %1").arg(QString::fromUtf8(PQerrorMessage(c)).trimmed()),
                          DbError::Kind::Unreachable);
    while (PGresult* r = PQgetResult(c)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            while (PGresult* more = PQgetResult(c))
                PQclear(more);
        }
        Result held(r);
        link.finished(held.r);
    }
}


namespace {
// one field of a COPY text line, its escapes undone
void uncopy(const char* p, const char* end, QByteArray& out)
{
    out.truncate(0);
    for (const char* from = p;; ++p) {
        if (p < end && *p != '\\')
            continue;
        out.append(from, p - from);
        if (p >= end - 1)
            return;
        ++p;
        switch (*p) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        default: out += *p; break;  // a backslash, or a character given as itself
        }
        from = p + 1;
    }
}
} // namespace


void copyOut(Link& link, const Translated& t, const std::function<void(const TextRow& row)>& each)
{
    link.ensureConnected();
    PGconn* c = link.conn;
    const QByteArray sql = "COPY (" + t.sql + ") TO STDOUT";
    {
        Result r(PQexec(c, sql.constData()));
        if (PQresultStatus(r.r) != PGRES_COPY_OUT) {
            const Spelling spelling(t.spelledNames);
            link.finished(r.r);
        }
    }
    TextRow row;
    const auto drain = [&] {
        while (PGresult* r = PQgetResult(c)) {
            Result held(r);
            link.finished(held.r);
        }
    };
    try {
        for (;;) {
            char* buf = nullptr;
            const int n = PQgetCopyData(c, &buf, 0);
            if (n < 0) {
                if (n == -2)
                    throw DbError(QStringLiteral("The connection to the database server was lost: %1").arg(QString::fromUtf8(PQerrorMessage(c)).trimmed()),
                              DbError::Kind::Unreachable);
                break;
            }
            const char* p = buf;
            const char* const end = buf + (n > 0 && buf[n - 1] == '\n' ? n - 1 : n);
            int k = 0;
            for (const char* from = p;; ++p) {
                if (p < end && *p != '\t')
                    continue;
                if (row.values.size() <= k) {
                    row.values.resize(k + 1);
                    row.null.resize(k + 1);
                }
                row.null[k] = p - from == 2 && from[0] == '\\' && from[1] == 'N';
                if (!row.null[k])
                    uncopy(from, p, row.values[k]);
                ++k;
                if (p >= end)
                    break;
                from = p + 1;
            }
            row.values.resize(k);
            row.null.resize(k);
            PQfreemem(buf);
            each(row);
        }
    } catch (...) {
        // the rest of the rows is read and dropped, so that the connection stays usable
        char* buf = nullptr;
        while (PQgetCopyData(c, &buf, 0) > 0)
            PQfreemem(buf);
        while (PGresult* r = PQgetResult(c))
            PQclear(r);
        throw;
    }
    drain();
}


} // namespace pg
} // namespace db
