#include "backups.h"

#include "db/backup.h"
#include "db/database.h"
#include "db/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace backups {

namespace {

const QString kPrefix = QStringLiteral("registron-");
const QString kSuffix = db::Database::fileSuffix();
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd-HHmmss");

const QRegularExpression& namePattern()
{
    static const QRegularExpression re(QStringLiteral("^registron-(\\d{4}-\\d{2}-\\d{2}-\\d{6})(?:-(\\d+))?%1$").arg(QRegularExpression::escape(kSuffix)));
    return re;
}

QString dataHome()
{
    const QString v = qEnvironmentVariable("XDG_DATA_HOME");
    return v.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : v;
}

} // namespace

QString folderOf(const QString& alias) { return dataHome() + QStringLiteral("/registron/backups/") + alias; }

QString aliasOf(const QString& dir)
{
    const QString want = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    for (const QString& alias : db::Database::aliasNames()) {
        const db::Database::Alias a = db::Database::resolveAlias(alias);
        if (a.file() && QDir::cleanPath(QFileInfo(a.directory).absoluteFilePath()) == want)
            return alias;
    }
    // an alias without an entry names the directory of its own name
    return QFileInfo(want).fileName();
}

QVector<Copy> copies(const QString& folder)
{
    QVector<Copy> out;
    const QStringList names = QDir(folder).entryList({kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files);
    for (const QString& n : names) {
        const auto m = namePattern().match(n);
        if (!m.hasMatch())
            continue;
        const QDateTime at = QDateTime::fromString(m.captured(1), kTimeFormat);
        if (at.isValid())
            out.push_back({QDir(folder).filePath(n), at});
    }
    // newest first; copies of the same second by their sequence number
    std::sort(out.begin(), out.end(), [](const Copy& a, const Copy& b) {
        if (a.at != b.at)
            return a.at > b.at;
        return a.path.size() != b.path.size() ? a.path.size() > b.path.size() : a.path > b.path;
    });
    return out;
}

bool takenOn(const QString& folder, const QDate& day)
{
    for (const Copy& c : copies(folder))
        if (c.at.date() == day)
            return true;
    return false;
}

QString take(const QString& databaseFile, const QString& folder, Kind kind, const QDateTime& now)
{
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            throw db::DbError(QStringLiteral("The folder for copies '%1' cannot be made").arg(folder));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString base = kPrefix + now.toString(kTimeFormat);
    const QString tag = kind == Kind::Manual ? QStringLiteral("-manual") : kind == Kind::BeforeRestore ? QStringLiteral("-before-restore") : QString();
    QString path = QDir(folder).filePath(base + tag + kSuffix);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(QStringLiteral("%1-%2%3%4").arg(base).arg(n).arg(tag, kSuffix));
    db::backupDatabaseFile(databaseFile, path);
    if (kind == Kind::Automatic)
        rotate(folder);
    return path;
}

QStringList rotate(const QString& folder)
{
    const QVector<Copy> all = copies(folder);
    QSet<QString> kept;
    QSet<QDate> days;
    QSet<int> weeks;
    for (const Copy& c : all) {
        const QDate d = c.at.date();
        if (!days.contains(d) && days.size() < kDailyCopies) {
            days.insert(d);
            kept.insert(c.path);
        }
        int year = 0;
        const int week = d.weekNumber(&year);
        const int key = year * 100 + week;
        if (!weeks.contains(key) && weeks.size() < kWeeklyCopies) {
            weeks.insert(key);
            kept.insert(c.path);
        }
    }
    QStringList removed;
    for (const Copy& c : all)
        if (!kept.contains(c.path) && QFile::remove(c.path))
            removed << c.path;
    // what a process killed while copying left behind
    const QDateTime stale = QDateTime::currentDateTime().addSecs(-3600);
    const QFileInfoList partial = QDir(folder).entryInfoList({QLatin1Char('*') + db::partialSuffix() + QLatin1Char('*')}, QDir::Files);
    for (const QFileInfo& fi : partial)
        if (fi.lastModified() < stale && QFile::remove(fi.absoluteFilePath()))
            removed << fi.absoluteFilePath();
    return removed;
}

} // namespace backups
