#pragma once
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A fresh database in a temporary directory, reached through the alias "Doc" of an alias
// file of its own (XDG_CONFIG_HOME points into the temporary directory).
class TestDb {
public:
    explicit TestDb(bool create = true);
    ~TestDb();
    QString dir() const { return m_dbDir; }
    QString root() const { return m_tmp.path(); }
    QString file() const;
    // Runs SQL through a second connection, as another program copy would.
    void execOther(const QString& sql);
    qint64 scalarOther(const QString& sql);

private:
    QTemporaryDir m_tmp;
    QString m_dbDir;
};
