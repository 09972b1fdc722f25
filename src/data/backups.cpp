#include "backups.h"

#include "db/backup.h"
#include "db/database.h"
#include "db/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace backups {

namespace {

const QString kPrefix = QStringLiteral("registron-");
const QString kSuffix = db::Database::fileSuffix();
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd-HHmmss");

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
    const QDir d(folder);
    const QString mark = markerOf(QString());
    for (const QString& n : d.entryList({QLatin1Char('*') + mark}, QDir::Files)) {
        const QString copy = d.filePath(n.chopped(mark.size()));
        QFile f(d.filePath(n));
        if (!QFileInfo(copy).isFile() || !f.open(QIODevice::ReadOnly))
            continue;
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(f.readLine(100).trimmed()), Qt::ISODate);
        if (at.isValid())
            out.push_back({copy, at.toLocalTime()});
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

void markAutomatic(const QString& copy, const QDateTime& at)
{
    QFile f(markerOf(copy));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(at.toUTC().toString(Qt::ISODate).toLatin1() + '\n') < 0 || !f.flush())
        throw db::DbError(QStringLiteral("The copy '%1' cannot be marked as automatic: %2").arg(copy, f.errorString()));
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
    if (kind == Kind::Automatic) {
        markAutomatic(path, now);
        rotate(folder, now);
    }
    return path;
}

QStringList rotate(const QString& folder, const QDateTime& now)
{
    const QVector<Copy> all = copies(folder);
    QSet<QString> kept;
    QSet<QDate> days;
    QSet<int> weeks;
    for (const Copy& c : all) {
        // taken while the clock was set ahead: not a copy of any day to come
        if (c.at > now.addSecs(60)) {
            kept.insert(c.path);
            continue;
        }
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
        if (!kept.contains(c.path) && QFile::remove(c.path)) {
            removed << c.path;
            QFile::remove(db::checksumFileOf(c.path));
            QFile::remove(markerOf(c.path));
        }
    removed << db::removeAbandonedPartials(folder);
    return removed;
}

QStringList removeLeftovers(const QString& databaseFile, const QString& folder)
{
    QStringList removed = db::removeAbandonedPartials(folder);
    const QFileInfo db(databaseFile);
    QDir dir = db.absoluteDir();
    const QString prefix = restoreWorkPattern().section(QLatin1Char('X'), 0, 0);
    for (const QString& n : dir.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QDir work(dir.filePath(n));
        if (work.removeRecursively())
            removed << work.path();
    }
    return removed;
}

} // namespace backups
