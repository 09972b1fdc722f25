#include "sha256.h"

#include "dberror.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace db {

namespace {

// libcrypto hashes with the processor's SHA instructions, about three times as fast as the
// toolkit's own code on a copy of several hundred megabytes. It is loaded at the first digest,
// not at start, and where it is missing the toolkit's hash gives the same digest.
struct Crypto {
    using NewCtx = void* (*)();
    using FreeCtx = void (*)(void*);
    using Md = const void* (*)();
    using Init = int (*)(void*, const void*, void*);
    using Update = int (*)(void*, const void*, size_t);
    using Final = int (*)(void*, unsigned char*, unsigned int*);
    NewCtx newCtx = nullptr;
    FreeCtx freeCtx = nullptr;
    Md sha256 = nullptr;
    Init init = nullptr;
    Update update = nullptr;
    Final final = nullptr;
    bool ok = false;

    Crypto()
    {
        void* h = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!h)
            return;
        newCtx = reinterpret_cast<NewCtx>(dlsym(h, "EVP_MD_CTX_new"));
        freeCtx = reinterpret_cast<FreeCtx>(dlsym(h, "EVP_MD_CTX_free"));
        sha256 = reinterpret_cast<Md>(dlsym(h, "EVP_sha256"));
        init = reinterpret_cast<Init>(dlsym(h, "EVP_DigestInit_ex"));
        update = reinterpret_cast<Update>(dlsym(h, "EVP_DigestUpdate"));
        final = reinterpret_cast<Final>(dlsym(h, "EVP_DigestFinal_ex"));
        ok = newCtx && freeCtx && sha256 && init && update && final;
    }
};

const Crypto& crypto()
{
    static const Crypto c;
    return c;
}

[[noreturn]] void unreadable(const QString& path, int e)
{
    throw DbError(QStringLiteral("'%1' cannot be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(e))));
}

} // namespace

Sha256::Sha256()
{
    const Crypto& c = crypto();
    if (!c.ok)
        return;
    m_ctx = c.newCtx();
    if (m_ctx && c.init(m_ctx, c.sha256(), nullptr) != 1) {
        c.freeCtx(m_ctx);
        m_ctx = nullptr;
    }
}

Sha256::~Sha256()
{
    if (m_ctx)
        crypto().freeCtx(m_ctx);
}

void Sha256::add(const char* data, qint64 n)
{
    if (m_ctx)
        crypto().update(m_ctx, data, size_t(n));
    else
        m_slow.addData(QByteArrayView(data, n));
}

QByteArray Sha256::hex()
{
    if (!m_ctx)
        return m_slow.result().toHex();
    unsigned char md[32];
    unsigned int len = 0;
    crypto().final(m_ctx, md, &len);
    return QByteArray(reinterpret_cast<const char*>(md), int(len)).toHex();
}

QByteArray sha256OfFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        unreadable(path, errno);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const Crypto& c = crypto();
    std::unique_ptr<void, void (*)(void*)> ctx(c.ok ? c.newCtx() : nullptr, c.ok ? c.freeCtx : [](void*) {});
    const bool fast = ctx && c.init(ctx.get(), c.sha256(), nullptr) == 1;
    QCryptographicHash slow(QCryptographicHash::Sha256);
    constexpr size_t kBlock = 4 << 20;
    std::unique_ptr<char[]> buf(new char[kBlock]);
    for (;;) {
        const ssize_t n = ::read(fd, buf.get(), kBlock);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            ::close(fd);
            unreadable(path, e);
        }
        if (n == 0)
            break;
        if (fast)
            c.update(ctx.get(), buf.get(), size_t(n));
        else
            slow.addData(QByteArrayView(buf.get(), n));
    }
    ::close(fd);
    if (!fast)
        return slow.result().toHex();
    unsigned char md[32];
    unsigned int len = 0;
    c.final(ctx.get(), md, &len);
    return QByteArray(reinterpret_cast<const char*>(md), int(len)).toHex();
}

} // namespace db
