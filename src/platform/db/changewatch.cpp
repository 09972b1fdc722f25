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
    // a connection made again has a socket of its own; a broken one is made again from here
    // while the program waits (or by the clerk's next action, which is then told so)
    m_recheck.setInterval(1000);
    connect(&m_recheck, &QTimer::timeout, this, &ChangeWatch::watchSocket);
    watchSocket();
}

ChangeWatch::~ChangeWatch() = default;

void ChangeWatch::watchSocket()
{
    const int fd = m_c.changeSocket();
    if (fd < 0)
        reconnect(false);  // a connection broken while the program waits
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
    delete m_connecting;
    m_connecting = nullptr;
    m_connectingFd = -1;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChangeWatch::poll);
}

void ChangeWatch::reconnect(bool socketReady)
{
    Connection::ReconnectStep step;
    try {
        step = m_c.reconnectStep(socketReady);
    } catch (const DbError&) {
        step.state = Connection::ReconnectStep::Failed;  // tried again at the next check
    }
    using S = Connection::ReconnectStep;
    const bool wait = (step.state == S::WaitRead || step.state == S::WaitWrite) && step.socket >= 0;
    const bool write = step.state == S::WaitWrite;
    if (wait && m_connecting && step.socket == m_connectingFd && write == m_connectingWrite) {
        // the same wait as before: after a step, for the next readiness; a check leaves it be
        if (socketReady)
            m_connecting->setEnabled(true);
        return;
    }
    delete m_connecting;
    m_connecting = nullptr;
    m_connectingFd = -1;
    if (wait) {
        m_connectingFd = step.socket;
        m_connectingWrite = write;
        m_connecting = new QSocketNotifier(step.socket, write ? QSocketNotifier::Write : QSocketNotifier::Read, this);
        connect(m_connecting, &QSocketNotifier::activated, this, [this] {
            m_connecting->setEnabled(false);  // one step per readiness, taken outside the notifier
            QTimer::singleShot(0, this, [this] { reconnect(true); });
        });
        return;
    }
    // connected: what the others committed meanwhile is told now; else tried again later
    if (step.state == S::Connected)
        QTimer::singleShot(0, this, &ChangeWatch::poll);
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
