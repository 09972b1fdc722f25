#pragma once
// A private PostgreSQL cluster for the figures on a server when none is given: started by
// scripts/pg-cluster.sh (a Unix socket in a new directory under /tmp) and stopped again when
// this object goes.
#include <QString>

namespace bench {

class PrivateServer {
public:
    PrivateServer();  // throws std::runtime_error when the cluster does not start
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;
    // a libpq connection string of its superuser, to the database postgres
    const QString& connection() const { return m_conn; }

private:
    QString m_dir, m_conn;
};

// `server` (a connection string) with another database named.
QString withDatabase(const QString& server, const QString& name);

} // namespace bench
