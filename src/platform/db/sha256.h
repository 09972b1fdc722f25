#pragma once
#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

namespace db {

// The SHA-256 digest of a file in hex, as sha256sum prints it, read in large blocks. Throws
// DbError when the file cannot be read.
QByteArray sha256OfFile(const QString& path);

// A SHA-256 digest made of pieces as they come, with the same fast code as sha256OfFile.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const char* data, qint64 n);
    QByteArray hex();  // once, after the last piece

private:
    void* m_ctx = nullptr;  // libcrypto's, or null where the toolkit's hash is used
    QCryptographicHash m_slow{QCryptographicHash::Sha256};
};

} // namespace db
