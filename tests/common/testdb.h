#pragma once
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace db {
class Connection;
}

// A fresh database in a temporary directory, reached through the alias "Doc" of an alias
// file of its own (XDG_CONFIG_HOME points into the temporary directory). On PostgreSQL the
// database is a new one in the private cluster that the test command starts (PGHOST, PGPORT),
// dropped again at the end; without a server the test fails.
class TestDb {
public:
    static inline const QString sqlite = QStringLiteral("sqlite");
    static inline const QString postgresql = QStringLiteral("postgresql");

    explicit TestDb(bool create = true);  // on the engine chosen by useBackend()
    TestDb(const QString& backend, bool create);
    ~TestDb();

    // A column "backend" with a row per engine: for initTestCase_data() or a test's _data().
    static void addBackendRows();
    // The engine that TestDb() uses from now on (a test's init() passes its global row's).
    static void useBackend(const QString& backend);
    static QString currentBackend();

    const QString& backend() const { return m_backend; }
    bool postgres() const { return m_backend == postgresql; }
    QString dir() const { return m_dbDir; }
    QString root() const { return m_tmp.path(); }
    QString file() const;                   // sqlite: the database file
    QString connectionString() const;       // postgresql: the test database
    // A second connection, as another program copy would hold.
    std::unique_ptr<db::Connection> openOther() const;
    // Runs SQL through a second connection, as another program copy would.
    void execOther(const QString& sql);
    // SQL that drops the triggers with which a table writes the journal of changes: a column
    // they name cannot be dropped while they stand.
    static QString withoutJournal(const QString& table)
    {
        return QStringLiteral("DROP TRIGGER %1_journal_ins ON %1; DROP TRIGGER %1_journal_upd ON %1; DROP TRIGGER %1_journal_del ON %1; ").arg(table);
    }
    qint64 scalarOther(const QString& sql);

private:
    QTemporaryDir m_tmp;
    QString m_backend;
    QString m_dbDir;
    QString m_pgName;
};
