#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A TCP listener on 127.0.0.1 that carries each connection to the test server's Unix socket, as
// the network between a clerk's machine and the server would, and cuts what it carries: at once,
// or at the statement that carries a marker, before the server has it or after the server has
// answered it (the change made, its answer lost). Silent, it takes new connections and never
// answers them: a server that is there and does not respond.
class CuttingProxy {
public:
    enum class Cut { BeforeServer, AfterServer };
    // to the server whose socket is in that directory (on the port the tests' servers use)
    explicit CuttingProxy(const QString& socketDir = qEnvironmentVariable("PGHOST"))
    {
        m_server = socketDir + QStringLiteral("/.s.PGSQL.") + qEnvironmentVariable("PGPORT", QStringLiteral("5432"));
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~CuttingProxy()
    {
        m_stop = true;
        m_thread.join();
        for (const Pair& p : m_pairs)
            closePair(p);
        for (int fd : m_silent)
            ::close(fd);
        ::close(m_fd);
    }
    // a connection string of the server's (its database, its user) through this proxy
    QString connectionString(const QString& database) const
    {
        return database + QStringLiteral(" host=127.0.0.1 port=%1 sslmode=disable gssencmode=disable").arg(m_port);
    }
    void cutAt(const QByteArray& marker, Cut how)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_marker = marker;
        m_how = how;
        m_done = false;
    }
    bool cutDone() const { return m_done; }
    void cutNow() { m_cutAll = true; }
    void setSilent(bool on) { m_silentMode = on; }

private:
    struct Pair {
        int client = -1, server = -1;
        QByteArray tail;       // the client's last bytes, for a marker split between reads
        bool cutAtAnswer = false;
        QByteArray answer;     // what the server said since the marked statement
    };
    static void closePair(const Pair& p)
    {
        ::close(p.client);
        ::close(p.server);
    }
    static bool sendAll(int fd, const char* p, ssize_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, p, size_t(n), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            p += w;
            n -= w;
        }
        return true;
    }
    void take()
    {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return;
        if (m_silentMode) {
            m_silent.push_back(c);
            return;
        }
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un u{};
        u.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_server);
        std::memcpy(u.sun_path, path.constData(), size_t(qMin<qsizetype>(path.size(), sizeof u.sun_path - 1)));
        if (::connect(s, reinterpret_cast<sockaddr*>(&u), sizeof u) != 0) {
            ::close(s);
            ::close(c);
            return;
        }
        m_pairs.push_back({c, s, {}, false, {}});
    }
    // false: the pair is done with
    bool fromClient(Pair& p)
    {
        char buf[65536];
        const ssize_t n = ::read(p.client, buf, sizeof buf);
        if (n <= 0)
            return false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_marker.isEmpty() && (p.tail + QByteArray::fromRawData(buf, n)).contains(m_marker)) {
                m_marker.clear();
                if (m_how == Cut::BeforeServer) {
                    m_done = true;
                    return false;
                }
                p.cutAtAnswer = true;
            }
        }
        p.tail = QByteArray(buf + qMax<ssize_t>(0, n - 64), int(qMin<ssize_t>(n, 64)));
        return sendAll(p.server, buf, n);
    }
    bool fromServer(Pair& p)
    {
        char buf[65536];
        const ssize_t n = ::read(p.server, buf, sizeof buf);
        if (n <= 0)
            return false;
        if (p.cutAtAnswer) {
            // held back up to the server's "ready for the next statement", which follows the
            // statement's commit; then the connection goes without it
            p.answer.append(buf, n);
            if (p.answer.contains(QByteArray("Z\0\0\0\x05", 5))) {
                m_done = true;
                return false;
            }
            return true;
        }
        return sendAll(p.client, buf, n);
    }
    void serve()
    {
        while (!m_stop) {
            if (m_cutAll.exchange(false)) {
                for (const Pair& p : m_pairs)
                    closePair(p);
                m_pairs.clear();
            }
            if (!m_silentMode && !m_silent.empty()) {
                for (int fd : m_silent)
                    ::close(fd);
                m_silent.clear();
            }
            std::vector<pollfd> fds{{m_fd, POLLIN, 0}};
            for (const Pair& p : m_pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), nfds_t(fds.size()), 20) <= 0)
                continue;
            std::vector<Pair> kept;
            for (size_t i = 0; i < m_pairs.size(); ++i) {
                Pair& p = m_pairs[i];
                const short c = fds[1 + 2 * i].revents, s = fds[2 + 2 * i].revents;
                const bool ok = (!(c & (POLLIN | POLLHUP | POLLERR)) || fromClient(p)) && (!(s & (POLLIN | POLLHUP | POLLERR)) || fromServer(p));
                if (ok)
                    kept.push_back(p);
                else
                    closePair(p);
            }
            m_pairs = std::move(kept);
            if (fds[0].revents & POLLIN)
                take();
        }
    }

    QString m_server;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false}, m_cutAll{false}, m_silentMode{false}, m_done{false};
    std::mutex m_mutex;
    QByteArray m_marker;
    Cut m_how = Cut::BeforeServer;
    std::vector<Pair> m_pairs;  // the serving thread's own
    std::vector<int> m_silent;
};

