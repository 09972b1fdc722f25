#include "database.h"

#include "changewatch.h"
#include "dataset.h"
#include "dberror.h"
#include "pg_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <atomic>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <map>

namespace db {

namespace {
// The open databases by lower-case alias; held until closeAll().
std::map<QString, std::shared_ptr<Database>>& registry()
{
    static std::map<QString, std::shared_ptr<Database>> r;
    return r;
}
QString xdg(const char* var, const QString& fallback)
{
    const QString v = qEnvironmentVariable(var);
    return v.isEmpty() ? QDir::homePath() + fallback : v;
}

QString filesName() { return QStringLiteral(DB_FILES_NAME); }
} // namespace

QString Database::fileSuffix() { return QStringLiteral(".sqlite"); }
QString Database::databaseFileName() { return filesName() + fileSuffix(); }

QString Database::aliasFilePath() { return xdg("XDG_CONFIG_HOME", QStringLiteral("/.config")) + QLatin1Char('/') + filesName() + QStringLiteral("/aliases.ini"); }

QString Database::defaultDirectory(const QString& alias)
{
    return xdg("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QLatin1Char('/') + filesName() + QLatin1Char('/') + alias;
}

QString Database::fileDriver() { return QStringLiteral("sqlite"); }
QString Database::serverDriver() { return QStringLiteral("postgresql"); }

QString Database::Alias::connectionString() const { return connection.isEmpty() ? serviceConnectionString(service) : connection; }
QString Database::Alias::reportConnectionString() const
{
    if (!server())
        return {};
    return !reportConnection.isEmpty() ? reportConnection : !reportService.isEmpty() ? serviceConnectionString(reportService) : QString();
}

QStringList Database::aliasNames()
{
    const QString file = aliasFilePath();
    if (!QFileInfo::exists(file))
        return {};
    QSettings s(file, QSettings::IniFormat);
    return s.childGroups();
}

std::unique_ptr<Connection> Database::connectServer(const QString& connectionString) { return openPostgres(connectionString); }
void Database::checkServerConnection(const QString& connectionString) { checkConnectionString(connectionString); }
QStringList Database::companionFiles(const QString& databaseFile)
{
    return {databaseFile + QStringLiteral("-wal"), databaseFile + QStringLiteral("-shm")};
}

Database::Alias Database::resolveAlias(const QString& alias)
{
    Alias a;
    const QString file = aliasFilePath();
    if (QFileInfo::exists(file)) {
        QSettings s(file, QSettings::IniFormat);
        if (s.childGroups().contains(alias)) {
            s.beginGroup(alias);
            a.driver = s.value(QStringLiteral("driver"), fileDriver()).toString();
            a.directory = s.value(QStringLiteral("path")).toString();
            a.service = s.value(QStringLiteral("service")).toString();
            a.connection = s.value(QStringLiteral("connection")).toString();
            a.reportService = s.value(QStringLiteral("report_service")).toString();
            a.reportConnection = s.value(QStringLiteral("report_connection")).toString();
            return a;
        }
    }
    a.driver = fileDriver();
    a.directory = defaultDirectory(alias);
    return a;
}

QVariant Database::aliasSetting(const QString& alias, const QString& key, const QVariant& fallback)
{
    const QString file = aliasFilePath();
    if (!QFileInfo::exists(file))
        return fallback;
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(alias);
    return s.value(key, fallback);
}

void Database::writeAlias(const QString& alias, const Alias& a)
{
    if (!a.connection.isEmpty())
        checkConnectionString(a.connection);  // no password ever reaches the alias file
    if (!a.reportConnection.isEmpty())
        checkConnectionString(a.reportConnection);
    QDir().mkpath(QFileInfo(aliasFilePath()).absolutePath());
    QSettings s(aliasFilePath(), QSettings::IniFormat);
    s.beginGroup(alias);
    s.setValue(QStringLiteral("driver"), a.driver);
    if (!a.directory.isEmpty())
        s.setValue(QStringLiteral("path"), a.directory);
    if (!a.service.isEmpty())
        s.setValue(QStringLiteral("service"), a.service);
    else
        s.remove(QStringLiteral("service"));
    if (!a.connection.isEmpty())
        s.setValue(QStringLiteral("connection"), a.connection);
    else
        s.remove(QStringLiteral("connection"));
    if (a.directory.isEmpty())
        s.remove(QStringLiteral("path"));
    // the reports' standby is the administrator's to name (by hand): kept unless given here
    if (!a.reportService.isEmpty())
        s.setValue(QStringLiteral("report_service"), a.reportService);
    if (!a.reportConnection.isEmpty())
        s.setValue(QStringLiteral("report_connection"), a.reportConnection);
    s.endGroup();
    s.sync();
    if (s.status() != QSettings::NoError)
        throw DbError(QStringLiteral("The alias file '%1' cannot be written").arg(aliasFilePath()));
}

std::shared_ptr<Database> Database::open(const QString& alias)
{
    const QString key = alias.toLower();
    if (auto it = registry().find(key); it != registry().end())
        return it->second;
    auto dbp = std::make_shared<Database>(alias, connect(alias));
    registry()[key] = dbp;
    return dbp;
}

std::unique_ptr<Connection> Database::connect(const QString& alias)
{
    const Alias a = resolveAlias(alias);
    if (a.server()) {
        if (a.connection.isEmpty() && a.service.isEmpty())
            throw DbError(QStringLiteral("Database '%1': the alias names no service and no connection").arg(alias));
        try {
            return openPostgres(a.connectionString());
        } catch (const DbError& e) {
            throw DbError(QStringLiteral("Database '%1': %2").arg(alias, e.message()), e);
        }
    }
    if (!a.file())
        throw DbError(QStringLiteral("Database '%1': driver '%2' is not supported by this build").arg(alias, a.driver));
    if (a.directory.isEmpty() || !QFileInfo(a.directory).isDir())
        throw DbError(QStringLiteral("Database '%1': directory '%2' not found").arg(alias, a.directory));
    return openSqlite(QDir(a.directory).filePath(databaseFileName()));
}

std::unique_ptr<Connection> Database::connectForReports(const QString& alias)
{
    const Alias a = resolveAlias(alias);
    const QString standby = a.reportConnectionString();
    if (standby.isEmpty())
        return connect(alias);
    // the standby must show what this copy saved: it is asked to catch up with the server's
    // present position first, for a moment; a standby away or behind leaves the report to
    // the server itself
    try {
        return openPostgresReplica(standby, open(alias)->connection());
    } catch (const DbError&) {
        return connect(alias);
    }
}

void Database::closeAll()
{
    registry().clear();
}

Database::Database(QString alias, std::unique_ptr<Connection> conn) : m_alias(std::move(alias)), m_conn(std::move(conn))
{
    for (const QString& t : m_conn->tables())
        m_tableNames.insert(t.toLower(), t);
}

Database::~Database()
{
    m_watch.reset();  // before the connection it watches
}

ChangeStamp Database::changeStamp() { return changeStamp(QStringList()); }

ChangeStamp Database::changeStamp(const QStringList& tables)
{
    // outside a cascade nothing earlier counts: the stamp reads the file now
    return m_conn->changeStamp(NotificationScope::serial() != 0 ? NotificationScope::startEpoch() : readEpoch(), tables);
}

QStringList Database::tablesNamedIn(const QString& sql)
{
    // every word that is a table's name counts: a column of the same name only makes the
    // reader read again once more than it had to
    static const QRegularExpression word(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
    QStringList out;
    for (auto it = word.globalMatch(sql); it.hasNext();) {
        const QString w = it.next().captured().toLower();
        if (m_tableNames.contains(w) && !out.contains(w))
            out << w;
    }
    return out;
}

ChangeWatch* Database::changeWatch()
{
    if (!m_watchTried && QCoreApplication::instance()) {
        m_watchTried = true;
        if (m_conn->changeSocket() >= 0)
            m_watch = std::make_unique<ChangeWatch>(*m_conn);
    }
    return m_watch.get();
}

namespace {
// atomic: a search counts its results on a connection of its own, in a thread of its own
std::atomic<quint64> g_readEpoch{0};
}

quint64 readEpoch() { return g_readEpoch; }
quint64 nextReadEpoch() { return ++g_readEpoch; }

QString Database::resolveTable(const QString& name)
{
    QString n = name.trimmed();
    const int dot = n.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        n = n.left(dot);
    auto it = m_tableNames.constFind(n.toLower());
    if (it == m_tableNames.cend()) {
        // another program copy may have created it meanwhile
        for (const QString& t : m_conn->tables())
            m_tableNames.insert(t.toLower(), t);
        it = m_tableNames.constFind(n.toLower());
        if (it == m_tableNames.cend())
            throw DbError(QStringLiteral("Table '%1' does not exist in database '%2'").arg(name, m_alias));
    }
    return *it;
}

Database::Transaction::Transaction(Database& db) : m_db(db), m_owner(!db.connection().inTransaction())
{
    if (m_owner)
        m_db.connection().begin(true);
}

Database::Transaction::~Transaction()
{
    if (m_owner && !m_done)
        m_db.connection().rollback();
}

void Database::Transaction::commit()
{
    if (m_owner && !m_done) {
        m_db.connection().commit();
        m_done = true;
    }
}

} // namespace db
