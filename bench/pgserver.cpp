#include "pgserver.h"

#include <QProcess>
#include <QRegularExpression>

#include <iostream>
#include <stdexcept>

namespace bench {

PrivateServer::PrivateServer()
{
    QProcess p;
    p.start(QStringLiteral(REGISTRON_PG_CLUSTER_SCRIPT), {QStringLiteral("start")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        throw std::runtime_error("pg-cluster.sh start failed: " + p.readAllStandardError().toStdString());
    const QString env = QString::fromLocal8Bit(p.readAllStandardOutput());
    const auto value = [&](const char* name) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("%1='([^']*)'").arg(QLatin1String(name))).match(env);
        return m.captured(1);
    };
    m_dir = value("REGISTRON_PG_CLUSTER");
    m_conn = QStringLiteral("host=%1 port=%2 user=%3 dbname=postgres").arg(value("PGHOST"), value("PGPORT").isEmpty() ? QStringLiteral("5432") : value("PGPORT"), value("PGUSER"));
    if (m_dir.isEmpty())
        throw std::runtime_error("pg-cluster.sh start printed no cluster: " + env.toStdString());
    std::cout << "# started a private PostgreSQL cluster in " << m_dir.toStdString() << std::endl;
}

PrivateServer::~PrivateServer() { QProcess::execute(QStringLiteral(REGISTRON_PG_CLUSTER_SCRIPT), {QStringLiteral("stop"), m_dir}); }

QString withDatabase(const QString& server, const QString& name) { return server + QStringLiteral(" dbname=") + name; }

} // namespace bench
