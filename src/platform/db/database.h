#pragma once
#include "sql.h"

#include <QHash>
#include <QString>
#include <memory>

namespace db {

class ChangeWatch;

// A database reached by an alias name. All data sets of one alias share one connection.
class Database {
public:
    struct Alias {
        QString driver;     // "sqlite" or "postgresql"
        QString directory;  // sqlite: the directory that holds the database file
        QString service;    // postgresql: a libpq service name
        QString connection; // postgresql: a libpq connection string (never with a password)
        // postgresql: where long reads (reports, previews) may go instead, a standby that
        // replays the server's changes: a service name or a connection string
        QString reportService = {};
        QString reportConnection = {};

        bool server() const { return driver == serverDriver(); }
        bool file() const { return driver == fileDriver(); }
        // a server's: how to reach it (the service's connection string, or the string itself)
        QString connectionString() const;
        // the reports' server, empty when the alias names none
        QString reportConnectionString() const;
    };
    // the drivers' names as the alias file spells them
    static QString fileDriver();
    static QString serverDriver();

    // The files are named after the program that the engine is built into (its lower-case
    // project name, <name> below).
    static QString databaseFileName();              // <name>.sqlite
    static QString fileSuffix();                    // .sqlite, what a database file's name ends in
    static QString aliasFilePath();                 // $XDG_CONFIG_HOME/<name>/aliases.ini
    static QString defaultDirectory(const QString& alias);  // $XDG_DATA_HOME/<name>/<alias>
    // The one reader of the alias file.
    static Alias resolveAlias(const QString& alias);
    // A further setting of an alias in the alias file (a switch of the program's), or fallback.
    static QVariant aliasSetting(const QString& alias, const QString& key, const QVariant& fallback);
    // The aliases the file names, in its order.
    static QStringList aliasNames();
    static void writeAlias(const QString& alias, const Alias& a);

    // The shared database of an alias, opened on first use; throws DbError.
    static std::shared_ptr<Database> open(const QString& alias);
    // A connection of its own to the database of an alias, whatever its engine, shared with
    // nothing (a reader that must hold its own transaction); throws DbError.
    static std::unique_ptr<Connection> connect(const QString& alias);
    // The same for a long read of one view (a report): on the reports' standby where the alias
    // names one and it has caught up with what this program saved; otherwise as connect().
    static std::unique_ptr<Connection> connectForReports(const QString& alias);
    // A connection to a server's database; throws DbError, also for a string with a password.
    static std::unique_ptr<Connection> connectServer(const QString& connectionString);
    // Throws DbError when a server's connection string is malformed or carries a password.
    static void checkServerConnection(const QString& connectionString);
    // The files a database file keeps beside itself while open (its log), to be removed with it.
    static QStringList companionFiles(const QString& databaseFile);
    static void closeAll();  // drops the shared handles (tests, end of the program)

    Database(QString alias, std::unique_ptr<Connection> conn);
    ~Database();
    const QString& alias() const { return m_alias; }
    Connection& connection() { return *m_conn; }

    // Real table name of a name as programs write it ("Doc_in.db" -> "doc_in"); throws when missing.
    QString resolveTable(const QString& name);
    // What has been committed so far. Within one notification cascade (and the read that
    // started it) the commits of other program copies are seen as of one read transaction:
    // a commit that lands meanwhile counts with the next cascade.
    ChangeStamp changeStamp();
    // The same for reads of these tables (real names; none: every table).
    ChangeStamp changeStamp(const QStringList& tables);
    // The same as known since a read begun after epoch (see readEpoch()): what that read
    // brought in, without asking the engine again.
    ChangeStamp changeStampSince(quint64 epoch, const QStringList& tables) { return m_conn->changeStamp(epoch, tables); }
    // The tables of this database that an SQL text names (real names, lower case); none when
    // it names none that is known, which a caller takes for "any table".
    QStringList tablesNamedIn(const QString& sql);
    // Word of other copies' commits while idle; null where the engine gives none or no event
    // loop can run.
    ChangeWatch* changeWatch();

    // A transaction covering several writes; rolled back unless committed.
    class Transaction {
    public:
        explicit Transaction(Database& db);
        ~Transaction();
        void commit();
    private:
        Database& m_db;
        bool m_owner;
        bool m_done = false;
    };

private:
    QString m_alias;
    std::unique_ptr<Connection> m_conn;
    QHash<QString, QString> m_tableNames;  // lower-case name -> real name
    std::unique_ptr<ChangeWatch> m_watch;
    bool m_watchTried = false;
};

} // namespace db
