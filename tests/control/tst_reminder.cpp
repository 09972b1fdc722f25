// The day's reminder as the desktop gets it: a session bus of the test's own with a
// notification service made here (on a connection of its own, so every call goes through the
// bus daemon as from any other program), and the launcher started on a real database.
#include "app/form11.h"
#include "app/startup.h"
#include "common/dialogsink.h"
#include "common/enginesuite.h"
#include "common/testdb.h"
#include "control/reminder.h"
#include "control/today.h"
#include "db/database.h"
#include "ui_form11.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A Wednesday.
QDate today() { return QDate(2026, 1, 7); }
QString sqlDate(int daysFromToday) { return QStringLiteral("'%1'").arg(today().addDays(daysFromToday).toString(Qt::ISODate)); }
void holdDay(const QDate& d)
{
    control::Today::instance().setClock([d] { return QDateTime(d, QTime(8, 30)); });
}

// A session bus daemon of the test's own, started before the application object exists so
// that whatever reaches for the session bus finds this one; ended with the test.
struct PrivateSessionBus {
    pid_t pid = -1;
    PrivateSessionBus()
    {
        int out[2];
        if (pipe(out) != 0)
            std::abort();
        pid = fork();
        if (pid == 0) {
            // ends with the test, however it ends, and holds none of its output open
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string address;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        close(out[0]);
        if (address.empty()) {
            std::fprintf(stderr, "the private session bus did not start (dbus-daemon)\n");
            std::exit(1);
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~PrivateSessionBus()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

// The desktop's notification service, as far as the program uses it.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString app, icon, summary, body;
        QVariantMap hints;
        int timeout;
    };
    QVector<Notice> received;
    bool refuse = false;  // answers every notification with an error

public slots:
    uint Notify(const QString& app, uint replacesId, const QString& icon, const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(replacesId);
        Q_UNUSED(actions);
        received.push_back({app, icon, summary, body, hints, timeout});
        if (refuse) {
            sendErrorReply(QStringLiteral("org.freedesktop.Notifications.Error"), QStringLiteral("refused for the test"));
            return 0;
        }
        return uint(received.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

class TstReminder : public EngineSuite {
    Q_OBJECT
protected:
    void initEngine() override
    {
        m_fake.received.clear();
        m_fake.refuse = false;
        QSettings(m_state.path() + QStringLiteral("/registron/reminder.ini"), QSettings::IniFormat).clear();
        holdDay(today());
        serviceOnBus(true);
    }

private slots:
    void initTestCase()
    {
        initApplication();
        qputenv("XDG_STATE_HOME", m_state.path().toUtf8());
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the program's session bus");
        m_service = QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("notifications"));
        QVERIFY(m_service.isConnected());
        QVERIFY(m_service.registerObject(kPath, &m_fake, QDBusConnection::ExportAllSlots));
    }
    void cleanup()
    {
        endProgram();
        // what was on its way is let through before the next test counts
        roundTrip();
        m_db.reset();
        m_sink.reset();
    }
    void cleanupTestCase() { control::Today::instance().setClock({}); }

    void toldOnceADayThroughTheNotificationService();
    void nothingDueNothingSent_data();
    void nothingDueNothingSent();
    void switchedOffInTheAliasFile();
    void withoutAServiceTheLaunchersTipTellsIt_data();
    void withoutAServiceTheLaunchersTipTellsIt();
    void aLauncherClosedBeforeTheAnswerIsLeftAlone();

private:
    void startWith(const QString& sql)
    {
        m_db = std::make_unique<TestDb>();
        m_db->execOther(QStringLiteral("INSERT INTO Isp_in (Id, Isp) VALUES (1, 'Иванов И.И.')"));
        if (!sql.isEmpty())
            m_db->execOther(sql);
        startProgram_();
    }
    void startProgram_()
    {
        m_sink = std::make_unique<DialogSink>();
        QCOMPARE(startProgram(), 0);
        finishStartup();
    }
    // Cards due yesterday, eight days ago, today, on Saturday, without a due date, and one
    // executed late.
    static QString usualCards()
    {
        return QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp, Data_isp) VALUES ('1', 1, 'Контроль', %1, NULL),"
                              " ('2', 1, 'Контроль', %2, NULL), ('3', 1, 'Контроль', %3, NULL), ('4', 1, 'Контроль', %4, NULL),"
                              " ('5', 1, 'Контроль', NULL, NULL), ('6', 1, 'Исполнено', %2, %3)")
            .arg(sqlDate(-1), sqlDate(-8), sqlDate(0), sqlDate(3));
    }
    void serviceOnBus(bool on)
    {
        const bool there = m_service.interface()->isServiceRegistered(kService);
        if (on && !there)
            QVERIFY(m_service.registerService(kService));
        else if (!on && there)
            QVERIFY(m_service.unregisterService(kService));
        QTRY_COMPARE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value(), on);
    }
    // A call from the program's connection to the service answered: whatever the program sent
    // the service before it has arrived (a bus keeps one sender's messages in order).
    void roundTrip()
    {
        if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(kService))
            return;
        QDBusPendingCall call =
            QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities")));
        QTRY_VERIFY(call.isFinished());
        QVERIFY(!call.isError());
    }
    QString tip() const { return Form11->ui->DBText1->toolTip(); }
    int sent() const { return int(m_fake.received.size()); }

    QTemporaryDir m_state;
    QDBusConnection m_service{QString()};
    FakeNotifications m_fake;
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<DialogSink> m_sink;
};

void TstReminder::toldOnceADayThroughTheNotificationService()
{
    startWith(usualCards());
    Form11->remindOfTheDay();
    QTRY_COMPARE(sent(), 1);
    const FakeNotifications::Notice n = m_fake.received.first();
    QCOMPARE(n.app, QStringLiteral("Регистрон"));
    QCOMPARE(n.summary, QStringLiteral("Контроль исполнения"));
    QCOMPARE(n.body, QStringLiteral("Сегодня срок у 1 документов, просрочено 2"));
    QCOMPARE(n.hints.value(QStringLiteral("urgency")).toInt(), 1);
    QCOMPARE(n.timeout, -1);
    // given on the desktop: nothing added to the launcher's tip
    roundTrip();
    QCOMPARE(Form11->reminderLine(), QString());
    QVERIFY2(tip().startsWith(QStringLiteral("на контроле 5, из них просрочено 2, срок сегодня 1")), qPrintable(tip()));
    QCOMPARE(control::lastReminded(QStringLiteral("Doc")), today());

    // a second start the same day tells nothing
    endProgram();
    startProgram_();
    Form11->remindOfTheDay();
    roundTrip();
    QCOMPARE(sent(), 1);

    // the first start of the next day tells again, with what is overdue by then
    endProgram();
    holdDay(today().addDays(1));
    startProgram_();
    Form11->remindOfTheDay();
    QTRY_COMPARE(sent(), 2);
    QCOMPARE(m_fake.received.last().body, QStringLiteral("Сегодня срок у 0 документов, просрочено 3"));
    roundTrip();
    QCOMPARE(sent(), 2);
    QCOMPARE(control::lastReminded(QStringLiteral("Doc")), today().addDays(1));
}

void TstReminder::nothingDueNothingSent_data()
{
    QTest::addColumn<QString>("cards");
    QTest::newRow("an empty register") << QString();
    QTest::newRow("due later, without a due date, executed, not on control")
        << QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp, Data_isp) VALUES ('1', 1, 'Контроль', %1, NULL),"
                          " ('2', 1, 'Контроль', NULL, NULL), ('3', 1, 'Исполнено', %2, %3), ('4', 1, 'Контроль', %2, %3),"
                          " ('5', 1, NULL, %2, NULL)")
               .arg(sqlDate(1), sqlDate(-5), sqlDate(-1));
}

void TstReminder::nothingDueNothingSent()
{
    QFETCH(QString, cards);
    startWith(cards);
    Form11->remindOfTheDay();
    roundTrip();
    QCOMPARE(sent(), 0);
    QCOMPARE(Form11->reminderLine(), QString());
    QVERIFY(!tip().startsWith(QStringLiteral("Сегодня")));
    // not marked as told: cards falling due later in the day are told at a later start
    QCOMPARE(control::lastReminded(QStringLiteral("Doc")), QDate());
}

void TstReminder::switchedOffInTheAliasFile()
{
    startWith(usualCards());
    endProgram();
    {
        QSettings s(db::Database::aliasFilePath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Doc/remind"), QStringLiteral("off"));
    }
    startProgram_();
    Form11->remindOfTheDay();
    roundTrip();
    QCOMPARE(sent(), 0);
    QCOMPARE(Form11->reminderLine(), QString());
    QVERIFY(!tip().startsWith(QStringLiteral("Сегодня")));
    QCOMPARE(control::lastReminded(QStringLiteral("Doc")), QDate());
}

void TstReminder::withoutAServiceTheLaunchersTipTellsIt_data()
{
    QTest::addColumn<bool>("onBus");  // false: no service; true: one that refuses
    QTest::newRow("no notification service on the bus") << false;
    QTest::newRow("a service that refuses the notification") << true;
}

void TstReminder::withoutAServiceTheLaunchersTipTellsIt()
{
    QFETCH(bool, onBus);
    serviceOnBus(onBus);
    m_fake.refuse = true;
    startWith(usualCards());
    Form11->remindOfTheDay();
    const QString line = QStringLiteral("Сегодня срок у 1 документов, просрочено 2");
    QTRY_COMPARE(Form11->reminderLine(), line);
    QCOMPARE(sent(), onBus ? 1 : 0);
    QVERIFY2(tip().startsWith(line + QStringLiteral("\nна контроле 5, из них просрочено 2")), qPrintable(tip()));
    // the accessible description keeps the figures alone
    QCOMPARE(Form11->ui->DBText1->accessibleDescription(), QStringLiteral("на контроле 5, из них просрочено 2, срок сегодня 1, на этой неделе 2"));
    // the same day's next start neither sends nor tips it again
    endProgram();
    startProgram_();
    Form11->remindOfTheDay();
    roundTrip();
    QCOMPARE(sent(), onBus ? 1 : 0);
    QCOMPARE(Form11->reminderLine(), QString());
    // the line stays the day's only: at midnight it goes from the tip
    endProgram();
    startWith(usualCards());
    QSettings(m_state.path() + QStringLiteral("/registron/reminder.ini"), QSettings::IniFormat).clear();
    Form11->remindOfTheDay();
    QTRY_COMPARE(Form11->reminderLine(), line);
    holdDay(today().addDays(1));
    QCOMPARE(Form11->reminderLine(), QString());
    QVERIFY(!tip().startsWith(QStringLiteral("Сегодня")));
}

void TstReminder::aLauncherClosedBeforeTheAnswerIsLeftAlone()
{
    // the program ends while the bus still owes the answer (here an error, which would send
    // the line to a launcher no longer there)
    m_fake.refuse = true;
    startWith(usualCards());
    Form11->remindOfTheDay();
    endProgram();
    QTRY_COMPARE(sent(), 1);
    roundTrip();
    QTest::qWait(50);
    // and the next start the same day is quiet
    startProgram_();
    Form11->remindOfTheDay();
    roundTrip();
    QCOMPARE(sent(), 1);
    QCOMPARE(Form11->reminderLine(), QString());
}

int main(int argc, char** argv)
{
    PrivateSessionBus bus;
    QApplication app(argc, argv);
    TstReminder t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_reminder.moc"
