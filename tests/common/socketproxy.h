#pragma once
// A go-between on a Unix socket in front of the tests' PostgreSQL server, in a thread of its
// own, that can break one connection the way a network does: after the client's message holding
// a marker has gone to the server (the server then acts on it, its answer never arrives), or
// before it has (the server never sees it). Other connections, and those made afterwards, pass.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

class SocketProxy {
public:
    enum class Cut { AfterServerGotIt, BeforeServerGotIt };

    // towards the server listening in serverDir on port
    SocketProxy(const QString& serverDir, int port) : m_port(port)
    {
        m_target = serverDir + QStringLiteral("/.s.PGSQL.%1").arg(port);
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a = address(m_dir.path() + QStringLiteral("/.s.PGSQL.%1").arg(port));
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0) {
            ::close(m_listen);
            m_listen = -1;
            return;
        }
        m_thread = std::thread([this] { run(); });
    }
    ~SocketProxy()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (Pair& p : m_pairs)
            closePair(p);
        if (m_listen >= 0)
            ::close(m_listen);
    }
    bool listening() const { return m_listen >= 0; }
    // the host= of a connection string that goes through the proxy
    QString dir() const { return m_dir.path(); }
    // The next client message holding marker breaks its connection, once.
    void cutAt(const QByteArray& marker, Cut how)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_marker = marker;
        m_how = how;
        m_cuts = 0;
    }
    int cuts() const { return m_cuts; }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        bool deaf = false;  // the server's answers are no longer passed on
        std::chrono::steady_clock::time_point closeAt{};
    };

    static sockaddr_un address(const QString& path)
    {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        std::strncpy(a.sun_path, p.constData(), sizeof a.sun_path - 1);
        return a;
    }
    static void closePair(Pair& p)
    {
        if (p.client >= 0)
            ::close(p.client);
        if (p.server >= 0)
            ::close(p.server);
        p.client = p.server = -1;
    }
    static bool sendAll(int fd, const char* data, ssize_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            data += w;
            n -= w;
        }
        return true;
    }
    void accept()
    {
        const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a = address(m_target);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(s);
            ::close(c);
            return;
        }
        Pair p;
        p.client = c;
        p.server = s;
        m_pairs.push_back(p);
    }
    // what the client sent: passed on, or the connection broken at the marker
    bool fromClient(Pair& p, const char* data, ssize_t n)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_marker.isEmpty() && QByteArray::fromRawData(data, int(n)).contains(m_marker)) {
            m_marker.clear();
            ++m_cuts;
            if (m_how == Cut::BeforeServerGotIt)
                return false;
            // the server gets it and answers into the void; a moment later the line goes dead
            p.deaf = true;
            p.closeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        }
        return sendAll(p.server, data, n);
    }
    void run()
    {
        char buf[65536];
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const Pair& p : m_pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), 50);
            if (fds[0].revents & POLLIN)
                accept();
            const auto now = std::chrono::steady_clock::now();
            for (size_t i = 0; i < m_pairs.size() && 1 + 2 * i + 1 < fds.size(); ++i) {
                Pair& p = m_pairs[i];
                bool ok = true;
                if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(p.client, buf, sizeof buf, 0);
                    ok = n > 0 && fromClient(p, buf, n);
                }
                if (ok && (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(p.server, buf, sizeof buf, 0);
                    ok = n > 0 && (p.deaf || sendAll(p.client, buf, n));
                }
                if (p.deaf && now >= p.closeAt)
                    ok = false;
                if (!ok)
                    closePair(p);
            }
            std::erase_if(m_pairs, [](const Pair& p) { return p.client < 0; });
        }
    }

    QTemporaryDir m_dir;
    QString m_target;
    int m_port;
    int m_listen = -1;
    std::vector<Pair> m_pairs;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QByteArray m_marker;
    Cut m_how = Cut::AfterServerGotIt;
    std::atomic<int> m_cuts{0};
};
