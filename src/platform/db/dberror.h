#pragma once
#include <QByteArray>
#include <QString>
#include <exception>

namespace db {

// The one error type of the data layer: its message is what the user is to see.
class DbError : public std::exception {
public:
    explicit DbError(QString message, QString className = QStringLiteral("EDatabaseError"))
        : m_message(std::move(message)), m_className(std::move(className)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const QString& className() const { return m_className; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QString m_className;
    QByteArray m_utf8;
};

} // namespace db
