#include "uitest.h"

#include "db/dberror.h"

#include <QAccessible>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <stdexcept>

namespace {

// An object whose event handler fails, as a command handler does when the engine refuses.
class Failing : public QObject {
public:
    QString message;
    bool dbError = true;
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        if (dbError)
            throw db::DbError(message);
        throw std::runtime_error(message.toStdString());
    }
};

} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void init() { uiHooks().clear(); }
    void errorBox_data();
    void errorBox();
    void showModalRunsUntilClosed();
    void showModalDialogReturnsResult();
    void questionHook();
    void windowsAreAnnouncedAsFramesAndDialogs();
};

void TestApplication::errorBox_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("dbError");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter gets a full stop") << "abc" << true << "abc.";
    QTest::newRow("full stop kept single") << "abc." << true << "abc.";
    QTest::newRow("'!' sorts before '.'") << "abc!" << true << "abc!";
    QTest::newRow("')' sorts before '.'") << "(x)" << true << "(x)";
    QTest::newRow("digit sorts after '.'") << "code 5" << true << "code 5.";
    QTest::newRow("Cyrillic") << "Ошибка" << true << "Ошибка.";
    QTest::newRow("quote sorts before '.'") << "'31.02.2004' is not a valid date" << true
                                            << "'31.02.2004' is not a valid date.";
    QTest::newRow("other exceptions too") << "disk full" << false << "disk full.";
    QTest::newRow("empty message") << "" << true << "";
}

void TestApplication::errorBox()
{
    QFETCH(QString, message);
    QFETCH(bool, dbError);
    QFETCH(QString, shown);
    auto* app = qobject_cast<ui::Application*>(QCoreApplication::instance());
    QVERIFY(app);
    app->setTitle(QStringLiteral("Регистрон"));
    Failing f;
    f.message = message;
    f.dbError = dbError;
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&f, &e);  // the error does not escape: the program goes on
    QCOMPARE(uiHooks().errors, QStringList{shown});
    QCOMPARE(uiHooks().captions, QStringList{QStringLiteral("Регистрон")});
    app->setTitle(QStringLiteral("Registron test"));
}

void TestApplication::showModalRunsUntilClosed()
{
    QWidget launcher;
    auto* button = new QPushButton(QStringLiteral("Входящие"), &launcher);
    int launcherClicks = 0;
    connect(button, &QPushButton::clicked, &launcher, [&] { ++launcherClicks; });
    launcher.show();
    QVERIFY(QTest::qWaitForWindowExposed(&launcher));

    QWidget window;  // not a dialog: a document window shown modally
    window.resize(100, 100);
    bool wasModal = false, inLoop = false;
    QTimer::singleShot(0, &window, [&] {
        inLoop = true;
        wasModal = QApplication::activeModalWidget() == &window;
        // the launcher takes no input meanwhile (a click through the window system)
        QTest::mouseClick(launcher.windowHandle(), Qt::LeftButton, {}, button->mapTo(&launcher, button->rect().center()));
        window.close();
    });
    ui::showModal(&window);
    QVERIFY(inLoop);
    QVERIFY(wasModal);
    QCOMPARE(launcherClicks, 0);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());

    // shown again later, hidden instead of closed
    QTimer::singleShot(0, &window, [&] { window.hide(); });
    ui::showModal(&window);
    QVERIFY(!window.isVisible());
    QTest::mouseClick(launcher.windowHandle(), Qt::LeftButton, {}, button->mapTo(&launcher, button->rect().center()));
    QCOMPARE(launcherClicks, 1);  // and takes it again afterwards
}

void TestApplication::showModalDialogReturnsResult()
{
    QDialog dlg;
    QTimer::singleShot(0, &dlg, [&] { dlg.accept(); });
    QCOMPARE(ui::showModal(&dlg), int(QDialog::Accepted));
    QTimer::singleShot(0, &dlg, [&] { dlg.reject(); });
    QCOMPARE(ui::showModal(&dlg), int(QDialog::Rejected));
}

void TestApplication::questionHook()
{
    uiHooks().answer = true;
    QVERIFY(ui::ask(QStringLiteral("Delete record?")));
    uiHooks().answer = false;
    QVERIFY(!ui::ask(QStringLiteral("Delete record?")));
    QCOMPARE(uiHooks().questions.size(), 2);
}

void TestApplication::windowsAreAnnouncedAsFramesAndDialogs()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Авторы"));
    auto* panel = new QWidget(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&window);
    QCOMPARE(a->role(), QAccessible::Window);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Авторы"));
    QVERIFY(QAccessible::queryAccessibleInterface(panel)->role() != QAccessible::Window);
    window.hide();

    QAccessible::Role whileModal = QAccessible::NoRole;
    QTimer::singleShot(0, &window, [&] {
        whileModal = a->role();
        window.close();
    });
    ui::showModal(&window);
    QCOMPARE(whileModal, QAccessible::Dialog);
    QCOMPARE(a->role(), QAccessible::Window);
}

UI_TEST_MAIN(TestApplication)
#include "tst_application.moc"
