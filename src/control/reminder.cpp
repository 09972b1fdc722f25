#include "reminder.h"

#include "db/database.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace control {

namespace {
QString stateFile()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/registron/reminder.ini");
}

void markTold(const QString& alias, const QDate& day)
{
    QDir().mkpath(QFileInfo(stateFile()).absolutePath());
    QSettings s(stateFile(), QSettings::IniFormat);
    s.setValue(alias + QStringLiteral("/told"), day.toString(Qt::ISODate));
    s.sync();
}
} // namespace

QString reminderText(qint64 dueToday, qint64 overdue)
{
    return QStringLiteral("Сегодня срок у %1 документов, просрочено %2").arg(dueToday).arg(overdue);
}

bool reminderEnabled(const QString& alias)
{
    const QVariant v = db::Database::aliasSetting(alias, QStringLiteral("remind"), true);
    const QString t = v.toString().trimmed().toLower();
    return !(t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("off") || t == QLatin1String("0"));
}

QDate lastReminded(const QString& alias)
{
    QSettings s(stateFile(), QSettings::IniFormat);
    return QDate::fromString(s.value(alias + QStringLiteral("/told")).toString(), Qt::ISODate);
}

bool remindAtStart(const QString& alias, const QDate& today, qint64 dueToday, qint64 overdue, QObject* context, Fallback fallback)
{
    if (!reminderEnabled(alias) || (dueToday <= 0 && overdue <= 0) || lastReminded(alias) == today)
        return false;
    markTold(alias, today);
    const QString text = reminderText(dueToday, overdue);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (fallback)
            fallback(text);
        return true;
    }
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    m << QStringLiteral("Регистрон") << uint(0) << QStringLiteral("registron") << QStringLiteral("Контроль исполнения") << text << QStringList()
      << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}} << int(-1);
    // the watcher goes with the context: a launcher closed before the answer gets no text
    auto* w = new QDBusPendingCallWatcher(bus.asyncCall(m, 5000), context ? context : QCoreApplication::instance());
    QObject::connect(w, &QDBusPendingCallWatcher::finished, w, [w, fallback, text] {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError() && fallback)
            fallback(text);
        w->deleteLater();
    });
    return true;
}

} // namespace control
