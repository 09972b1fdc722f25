#pragma once
#include <QByteArray>
#include <QString>

namespace db {

// The SHA-256 digest of a file in hex, as sha256sum prints it, read in large blocks. Throws
// DbError when the file cannot be read.
QByteArray sha256OfFile(const QString& path);

} // namespace db
