#pragma once
// Word of other connections' commits while the program waits for the clerk. A copy that only
// shows its data must still take in what the server announces (left unread, the server holds
// up its queue for every listener), and should show others' work without reading again for
// every commit: what arrives within one short interval is told once, with the tables named.
// A connection that broke (a server restarted, a standby promoted) is made again in the
// background, without holding up the window, so that such a copy hears of others' work again.
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;

namespace db {

class Connection;

class ChangeWatch : public QObject {
    Q_OBJECT
public:
    explicit ChangeWatch(Connection& connection, QObject* parent = nullptr);
    ~ChangeWatch() override;

    // How long word is gathered before it is told (milliseconds).
    static int interval();
    static void setInterval(int ms);

    // Takes in what arrived now (also what came with the last answers) without waiting.
    void poll();

signals:
    // Other connections committed to these tables (lower case; an empty name: any table).
    // At most once per interval, however many commits arrived in it.
    void othersCommitted(const QStringList& tables);

private:
    void watchSocket();
    void tell();
    // the next step of making the connection again (socketReady: its socket turned ready)
    void reconnect(bool socketReady);

    Connection& m_c;
    QSocketNotifier* m_notifier = nullptr;
    int m_fd = -1;
    QTimer m_gather;   // the interval after the first word
    QTimer m_recheck;  // while disconnected: whether a new connection has a socket to watch
    QSocketNotifier* m_connecting = nullptr;  // the socket of the connection being made
    int m_connectingFd = -1;
    bool m_connectingWrite = false;
    QSet<QString> m_pending;
};

} // namespace db
