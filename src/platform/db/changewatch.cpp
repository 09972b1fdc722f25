#include "changewatch.h"

#include "dberror.h"
#include "sql.h"

#include <QSocketNotifier>

namespace db {

namespace {
int g_interval = 250;
}

int ChangeWatch::interval() { return g_interval; }
void ChangeWatch::setInterval(int ms) { g_interval = ms; }

ChangeWatch::ChangeWatch(Connection& connection, QObject* parent) : QObject(parent), m_c(connection)
{
    m_gather.setSingleShot(true);
    connect(&m_gather, &QTimer::timeout, this, &ChangeWatch::tell);
    // a connection made again has a socket of its own; nothing here connects by itself: the
    // clerk's next action does, and is told so
    m_recheck.setInterval(1000);
    connect(&m_recheck, &QTimer::timeout, this, &ChangeWatch::watchSocket);
    watchSocket();
}

ChangeWatch::~ChangeWatch() = default;

void ChangeWatch::watchSocket()
{
    const int fd = m_c.changeSocket();
    if (fd == m_fd && (m_notifier || fd < 0)) {
        if (fd < 0 && !m_recheck.isActive())
            m_recheck.start();
        return;
    }
    delete m_notifier;
    m_notifier = nullptr;
    m_fd = fd;
    if (fd < 0) {
        m_recheck.start();
        return;
    }
    m_recheck.stop();
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChangeWatch::poll);
}

void ChangeWatch::poll()
{
    QStringList tables;
    try {
        tables = m_c.takeChanges();
    } catch (const DbError&) {
        // a broken connection is the next action's to report
    }
    // the socket may have closed (the server went away) or been replaced
    watchSocket();
    if (tables.isEmpty())
        return;
    for (const QString& t : tables)
        m_pending.insert(t);
    if (!m_gather.isActive())
        m_gather.start(g_interval);
}

void ChangeWatch::tell()
{
    if (m_pending.isEmpty())
        return;
    QStringList tables(m_pending.cbegin(), m_pending.cend());
    m_pending.clear();
    tables.sort();
    emit othersCommitted(tables);
}

} // namespace db
