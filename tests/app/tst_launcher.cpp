#include "app/form11.h"
#include "app/infowindows.h"
#include "app/startup.h"
#include "common/dialogsink.h"
#include "common/enginesuite.h"
#include "common/testdb.h"
#include "data/dm1.h"
#include "db/database.h"
#include "incoming/form1.h"
#include "ui/application.h"
#include "ui/dbtext.h"
#include "ui_form11.h"
#include "ui_form1.h"
#include "ui_form13.h"

#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QtTest>

namespace {

using Sink = DialogSink;

// Chooses a menu item the way the clerk does: a click on the menu bar, a click on the item.
void chooseFromMenu(QMenuBar* bar, QMenu* menu, QAction* item)
{
    QWidget* window = bar->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, bar->mapTo(window, bar->actionGeometry(menu->menuAction()).center()));
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// A click through the window system on the lower arrow of a text box's scroll bar.
void clickScrollDown(QPlainTextEdit* memo)
{
    QScrollBar* bar = memo->verticalScrollBar();
    QWidget* window = memo->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, bar->mapTo(window, QPoint(bar->width() / 2, bar->height() - 4)));
}

// Keys typed into whichever window the program shows as active.
void typeIntoActiveWindow(const QString& text)
{
    for (QChar c : text)
        QTest::keyClick(QGuiApplication::focusWindow(), c.toLatin1());
}

QString incomingCount() { return Form11->ui->DBText1->text(); }
QString outgoingCount() { return Form11->ui->DBText2->text(); }

} // namespace

class TstLauncher : public EngineSuite {
    Q_OBJECT
private slots:
    void initTestCase() { initApplication(); }
    void cleanup() { endProgram(); }
    void startsWithBothCounts();
    void incomingCountFollowsTheRegisterAtOnce();
    void outgoingCountFollowsItsRegisterToo();
    void countThatFailedStaysEmpty();
    void dataModuleFailureStopsWithExitCodeOne();
    void databaseOfAnotherLayoutStopsWithOneMessage_data();
    void databaseOfAnotherLayoutStopsWithOneMessage();
    void helpAndAboutAreShownOnceAndOnlyHidden();
    void incomingButtonShowsTheWindowModally();
    void buttonsOpenTheirWindowsFromTheKeyboard_data();
    void buttonsOpenTheirWindowsFromTheKeyboard();
    void helpAndAboutWorkBesideTheModalIncomingWindow();
    void helpScrollsWithTheKeysBesideTheModalWindow_data();
    void helpScrollsWithTheKeysBesideTheModalWindow();
    void windowOpenedFromTheIncomingWindowTakesInput();
    void windowsHaveTheirExactCaptionsAndPlaces_data();
    void windowsHaveTheirExactCaptionsAndPlaces();
    void closingSavesPendingCardsOrStaysOpen();
};

void TstLauncher::startsWithBothCounts()
{
    TestDb tdb;
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol) VALUES ('1', 'Контроль'), ('1', 'Контроль'), (NULL, 'Контроль'),"
                                 " ('2', 'Исполнено'), ('3', 'контроль');"
                                 "INSERT INTO Doc_out (Date_isp) VALUES ('2004-03-05'), ('2004-03-05'), ('2004-03-06'), (NULL)"));
    Sink sink;
    QCOMPARE(startProgram(), 0);
    QVERIFY(Form11->isVisible());
    QCOMPARE(Form11->windowTitle(), QStringLiteral("Регистрон"));
    QCOMPARE(incomingCount(), QStringLiteral("1"));  // shared number once, empty number never, other case never
    QCOMPARE(outgoingCount(), QStringLiteral("2"));  // distinct execution dates
    QVERIFY(sink.texts.isEmpty());
    QVERIFY(Form1 && !Form1->isVisible());
    // the other windows are made right after the launcher's first paint, in their order
    QVERIFY(!AboutBox && !Form22);
    QVERIFY(QTest::qWaitForWindowExposed(Form11));
    QTRY_VERIFY(Form22);
    QVERIFY(AboutBox && Form4 && Form5 && Form6 && Form7 && Form8 && Form9 && Form13);
    auto* form1 = static_cast<TForm1*>(Form1);
    QVERIFY(form1->isBuilt());
    QCOMPARE(form1->ui->DBGrid1->dataSource(), DM1->DS1);  // bound to the module
    QVERIFY(!Form1->isVisible());
}

void TstLauncher::incomingCountFollowsTheRegisterAtOnce()
{
    TestDb tdb;
    Sink sink;
    QCOMPARE(startProgram(), 0);
    QCOMPARE(incomingCount(), QStringLiteral("0"));
    db::Table* t = DM1->T_in;
    t->insert();
    DM1->T_inRegnom->setValue(QStringLiteral("7"));
    DM1->T_inKontrol->setValue(TDM1::kOnControl);
    QCOMPARE(incomingCount(), QStringLiteral("0"));  // counted once posted
    t->post();
    QCOMPARE(incomingCount(), QStringLiteral("1"));
    t->edit();
    DM1->T_inKontrol->setValue(TDM1::kExecuted);
    t->post();
    QCOMPARE(incomingCount(), QStringLiteral("0"));
    t->edit();
    DM1->T_inKontrol->setValue(TDM1::kOnControl);
    t->post();
    QCOMPARE(incomingCount(), QStringLiteral("1"));
    DM1->transferIncoming();
    QCOMPARE(incomingCount(), QStringLiteral("0"));
    // another program copy's change shows with the next move
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol) VALUES ('8', 'Контроль')"));
    t->first();
    QCOMPARE(incomingCount(), QStringLiteral("1"));
}

void TstLauncher::outgoingCountFollowsItsRegisterToo()
{
    TestDb tdb;
    Sink sink;
    QCOMPARE(startProgram(), 0);
    QCOMPARE(outgoingCount(), QStringLiteral("0"));
    db::Table* t = DM1->T_out;
    t->insert();
    DM1->T_outDate_isp->setAsString(QStringLiteral("05.03.2004"));
    t->post();
    QCOMPARE(outgoingCount(), QStringLiteral("1"));
    t->insert();
    DM1->T_outDate_isp->setAsString(QStringLiteral("05.03.2004"));
    t->post();
    QCOMPARE(outgoingCount(), QStringLiteral("1"));  // the same date counts once
    t->deleteRecord();
    t->deleteRecord();
    QCOMPARE(outgoingCount(), QStringLiteral("0"));
}

void TstLauncher::countThatFailedStaysEmpty()
{
    TestDb tdb;
    tdb.execOther(QStringLiteral("ALTER TABLE Doc_in_OnControl RENAME TO Doc_in_OnControl_old"));
    Sink sink;
    auto* f = new TForm11;  // the counts run while the launcher is created
    QCOMPARE(sink.captions.size(), 1);
    QCOMPARE(sink.captions.first(), QStringLiteral("Регистрон"));
    QVERIFY(sink.texts.first().contains(QLatin1String("Doc_in")));
    QVERIFY(!f->Query1->active());
    QVERIFY(!f->Query2->active());  // the rest of the creation handler is skipped
    QVERIFY(f->ui->DBText1->text().isEmpty());
    QVERIFY(f->ui->DBText2->text().isEmpty());
    delete f;
}

void TstLauncher::dataModuleFailureStopsWithExitCodeOne()
{
    TestDb tdb;
    tdb.execOther(TestDb::withoutJournal(QStringLiteral("Doc_outA")) + QStringLiteral("ALTER TABLE Doc_outA DROP COLUMN Resh"));
    Sink sink;
    QCOMPARE(startProgram(), 1);
    QCOMPARE(sink.captions, QStringList{QStringLiteral("Application Error")});
    QCOMPARE(sink.texts.first(), QStringLiteral("EDatabaseError: T_outA: Field 'Resh' not found"));
    QVERIFY(!Form11);
    QVERIFY(!DM1);
}

void TstLauncher::databaseOfAnotherLayoutStopsWithOneMessage_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    QTest::newRow("kept count missing") << "DROP TABLE Doc_in_OnControl" << "Table 'Doc_in_OnControl'";
    QTest::newRow("trigger of a kept count missing") << "DROP TRIGGER Doc_in_Doc_in_OnControl_upd_old ON Doc_in" << "Trigger 'Doc_in_Doc_in_OnControl_upd_old'";
    QTest::newRow("archive of another layout") << TestDb::withoutJournal(QStringLiteral("Doc_inA")) + "ALTER TABLE Doc_inA DROP COLUMN Rez2; ALTER TABLE Doc_inA ADD COLUMN Rez2 TEXT"
                                               << "T_in_arx: Field 14";
}

void TstLauncher::databaseOfAnotherLayoutStopsWithOneMessage()
{
    QFETCH(QString, sql);
    QFETCH(QString, message);
    TestDb tdb;
    tdb.execOther(sql);
    Sink sink;
    QCOMPARE(startProgram(), 1);
    QCOMPARE(sink.captions, QStringList{QStringLiteral("Application Error")});
    QVERIFY2(sink.texts.first().startsWith(QLatin1String("EDatabaseError: ")) && sink.texts.first().contains(message), qPrintable(sink.texts.first()));
    QVERIFY(!Form11);
    QVERIFY(!DM1);
}

void TstLauncher::helpAndAboutAreShownOnceAndOnlyHidden()
{
    TestDb tdb;
    Sink sink;
    QCOMPARE(startProgram(), 0);
    finishStartup();
    auto* form1 = static_cast<TForm1*>(Form1);
    const int before = QApplication::topLevelWidgets().size();
    form1->ui->N21->trigger();
    form1->ui->N21->trigger();
    QVERIFY(Form13->isVisible());
    QCOMPARE(QApplication::topLevelWidgets().size(), before);
    auto* memo = Form13->ui->Memo1;
    QCOMPARE(memo->toPlainText().split(QLatin1Char('\n')).size(), 31);
    QVERIFY(memo->toPlainText().startsWith(QStringLiteral("   * Программа выполнена для регистрации, учета, \n")));
    QVERIFY(memo->toPlainText().endsWith(QStringLiteral("          Приятной Вам работы! \n")));
    QVERIFY(memo->isReadOnly());
    const QRect g = memo->geometry();
    Form13->resize(600, 500);
    QCOMPARE(memo->geometry(), g);
    Form13->close();
    QVERIFY(!Form13->isVisible());
    QVERIFY(Form13);  // only hidden
    form1->ui->N22->trigger();
    QVERIFY(AboutBox->isVisible());
    AboutBox->close();
    QVERIFY(!AboutBox->isVisible());
}

void TstLauncher::incomingButtonShowsTheWindowModally()
{
    TestDb tdb;
    Sink sink;
    QCOMPARE(startProgram(), 0);  // clicked at once, before the start-up is complete
    bool wasModal = false, launcherDisabled = false;
    QTimer::singleShot(0, [&] {
        wasModal = Form1->isVisible() && Form1->isModal();
        launcherDisabled = !Form11->isActiveWindow() || QApplication::activeModalWidget() == Form1;
        Form1->close();
    });
    QTest::mouseClick(Form11->ui->SpeedButton1, Qt::LeftButton);
    QVERIFY(wasModal);
    QVERIFY(launcherDisabled);
    QVERIFY(!Form1->isVisible());
    QVERIFY(Form1);  // hidden, not destroyed
}

void TstLauncher::buttonsOpenTheirWindowsFromTheKeyboard_data()
{
    QTest::addColumn<int>("tabs");  // Tab presses after the launcher appears
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("opened");
    QTest::newRow("Space on the first button") << 0 << int(Qt::Key_Space) << "Form1";
    QTest::newRow("Enter on the first button") << 0 << int(Qt::Key_Return) << "Form1";
    QTest::newRow("Tab, Space") << 1 << int(Qt::Key_Space) << "Form20";
    QTest::newRow("Tab, Enter") << 1 << int(Qt::Key_Return) << "Form20";
    QTest::newRow("Tab twice comes round") << 2 << int(Qt::Key_Return) << "Form1";
}

void TstLauncher::buttonsOpenTheirWindowsFromTheKeyboard()
{
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(QString, opened);
    TestDb tdb;
    Sink sink;
    QCOMPARE(startProgram(), 0);
    finishStartup();
    QApplication::setActiveWindow(Form11);
    QVERIFY(QTest::qWaitForWindowActive(Form11));
    QCOMPARE(QApplication::focusWidget(), Form11->ui->SpeedButton1);
    for (int i = 0; i < tabs; ++i)
        QTest::keyClick(Form11->windowHandle(), Qt::Key_Tab);
    // the window opened is looked at and closed inside its modal loop
    QString shown;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            shown = w->objectName();
            w->close();
        }
    });
    closer.start(10);
    QTest::keyClick(Form11->windowHandle(), Qt::Key(key));
    closer.stop();
    QCOMPARE(shown, opened);
    QVERIFY(!Form1->isVisible() && !Form20->isVisible());
    QVERIFY(sink.texts.isEmpty());
}

void TstLauncher::helpAndAboutWorkBesideTheModalIncomingWindow()
{
    TestDb tdb;
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Nazvan) VALUES ('1', 'О поставке')"));
    Sink sink;
    QCOMPARE(startProgram(), 0);
    finishStartup();
    auto* form1 = static_cast<TForm1*>(Form1);
    auto* memo = Form13->ui->Memo1;
    bool helpActive = false, aboutActive = false, helpClosed = false, aboutClosed = false;
    int scrolledByKey = 0, scrolledByMouse = 0, scrollBeforeClose = -1, scrollAfterReopen = -2;
    QTimer::singleShot(0, [&] {
        auto closeAtEnd = qScopeGuard([] { Form1->close(); });  // a failed check here still ends the modal loop
        chooseFromMenu(form1->ui->MainMenu1, form1->ui->N20, form1->ui->N21);
        QTRY_VERIFY(Form13->isVisible());
        helpActive = QTest::qWaitForWindowActive(Form13);
        QTest::keyClick(Form13->windowHandle(), Qt::Key_PageDown);
        scrolledByKey = memo->verticalScrollBar()->value();
        memo->verticalScrollBar()->setValue(0);
        for (int i = 0; i < 5; ++i)
            clickScrollDown(memo);
        scrolledByMouse = memo->verticalScrollBar()->value();
        typeIntoActiveWindow(QStringLiteral("abc"));  // meant for help, never for the card underneath
        scrollBeforeClose = memo->verticalScrollBar()->value();
        Form13->windowHandle()->close();
        helpClosed = !Form13->isVisible();

        chooseFromMenu(form1->ui->MainMenu1, form1->ui->N20, form1->ui->N22);
        QTRY_VERIFY(AboutBox->isVisible());
        aboutActive = QTest::qWaitForWindowActive(AboutBox);
        AboutBox->windowHandle()->close();
        aboutClosed = !AboutBox->isVisible();

        chooseFromMenu(form1->ui->MainMenu1, form1->ui->N20, form1->ui->N21);  // left open
        QTRY_VERIFY(Form13->isVisible());
        scrollAfterReopen = memo->verticalScrollBar()->value();
    });
    QTest::mouseClick(Form11->ui->SpeedButton1, Qt::LeftButton);
    QVERIFY(helpActive);
    QVERIFY(scrolledByKey > 0);
    QVERIFY(scrolledByMouse > 0);
    QCOMPARE(form1->ui->DBMemo1->toPlainText(), QStringLiteral("О поставке"));
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Browse);
    QVERIFY(helpClosed);
    QVERIFY(aboutActive);
    QVERIFY(aboutClosed);
    QVERIFY(Form13->isVisible());  // stays open once the incoming window is closed
    QCOMPARE(scrollAfterReopen, scrollBeforeClose);  // the same window, scrolled where it was left

    // shown before the incoming window opens, help waits like every other window until it closes
    int scrolledWhileWaiting = -1;
    QTimer::singleShot(0, [&] {
        memo->verticalScrollBar()->setValue(0);
        clickScrollDown(memo);
        scrolledWhileWaiting = memo->verticalScrollBar()->value();
        Form1->close();
    });
    QTest::mouseClick(Form11->ui->SpeedButton1, Qt::LeftButton);
    QCOMPARE(scrolledWhileWaiting, 0);
    QVERIFY(sink.texts.isEmpty());
}

void TstLauncher::helpScrollsWithTheKeysBesideTheModalWindow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("from");  // where the text stands first: -1 its top, 0 its middle, 1 its bottom
    QTest::addColumn<int>("moves");  // 1 down, -1 up
    QTest::addColumn<bool>("toTheEnd");
    QTest::newRow("PgDn") << int(Qt::Key_PageDown) << 0 << -1 << 1 << false;
    QTest::newRow("PgUp") << int(Qt::Key_PageUp) << 0 << 1 << -1 << false;
    QTest::newRow("Down") << int(Qt::Key_Down) << 0 << -1 << 1 << false;
    QTest::newRow("Up") << int(Qt::Key_Up) << 0 << 1 << -1 << false;
    QTest::newRow("Space") << int(Qt::Key_Space) << 0 << -1 << 1 << false;
    QTest::newRow("Shift+Space") << int(Qt::Key_Space) << int(Qt::ShiftModifier) << 1 << -1 << false;
    QTest::newRow("Home") << int(Qt::Key_Home) << 0 << 0 << -1 << true;
    QTest::newRow("End") << int(Qt::Key_End) << 0 << 0 << 1 << true;
    QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << 0 << -1 << true;
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << 0 << 1 << true;
}

void TstLauncher::helpScrollsWithTheKeysBesideTheModalWindow()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, from);
    QFETCH(int, moves);
    QFETCH(bool, toTheEnd);
    TestDb tdb;
    Sink sink;
    QCOMPARE(startProgram(), 0);
    finishStartup();
    auto* form1 = static_cast<TForm1*>(Form1);
    QScrollBar* bar = Form13->ui->Memo1->verticalScrollBar();
    int start = -1, after = -1;
    QTimer::singleShot(0, [&] {
        auto closeAtEnd = qScopeGuard([] { Form1->close(); });
        chooseFromMenu(form1->ui->MainMenu1, form1->ui->N20, form1->ui->N21);
        QTRY_VERIFY(Form13->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(Form13));
        clickScrollDown(Form13->ui->Memo1);  // the clerk has used the mouse on the text first
        bar->setValue(from < 0 ? bar->minimum() : from > 0 ? bar->maximum() : (bar->minimum() + bar->maximum()) / 2);
        start = bar->value();
        QTest::keyClick(Form13->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        after = bar->value();
    });
    QTest::mouseClick(Form11->ui->SpeedButton1, Qt::LeftButton);
    QVERIFY(bar->maximum() > bar->minimum());
    if (toTheEnd)
        QCOMPARE(after, moves > 0 ? bar->maximum() : bar->minimum());
    else
        QVERIFY2(moves > 0 ? after > start : after < start, qPrintable(QStringLiteral("%1 -> %2").arg(start).arg(after)));
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Browse);  // nothing reached the card underneath
    QVERIFY(sink.texts.isEmpty());
}

void TstLauncher::windowOpenedFromTheIncomingWindowTakesInput()
{
    TestDb tdb;
    Sink sink;
    QCOMPARE(startProgram(), 0);
    finishStartup();
    // a window that a command of the modally shown incoming window opens without a modal loop,
    // as a report preview is
    QWidget preview;
    auto* box = new QLineEdit(&preview);
    QString typed;
    bool typedIntoCard = true;
    QTimer::singleShot(0, [&] {
        auto closeAtEnd = qScopeGuard([&] {
            preview.close();
            Form1->close();
        });
        preview.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        QTest::mouseClick(preview.windowHandle(), Qt::LeftButton, {}, box->geometry().center());
        for (char c : QByteArray("42"))
            QTest::keyClick(preview.windowHandle(), c);
        typed = box->text();
        typedIntoCard = DM1->T_in->state() != db::DataSetState::Browse;
    });
    QTest::mouseClick(Form11->ui->SpeedButton1, Qt::LeftButton);
    QCOMPARE(typed, QStringLiteral("42"));
    QVERIFY(!typedIntoCard);
    QVERIFY(sink.texts.isEmpty());
}

void TstLauncher::windowsHaveTheirExactCaptionsAndPlaces_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QPoint>("place");
    QTest::newRow("launcher") << "Form11" << "Регистрон" << QPoint(0, 0);
    QTest::newRow("incoming") << "Form1" << "Регистрон (входящие)" << QPoint(1, 1);
    QTest::newRow("help") << "Form13" << "Справка" << QPoint(56, 3);
    QTest::newRow("about") << "AboutBox" << "Об авторе" << QPoint(2, 2);
}

void TstLauncher::windowsHaveTheirExactCaptionsAndPlaces()
{
    QFETCH(QString, window);
    QFETCH(QString, caption);
    QFETCH(QPoint, place);
    TestDb tdb;
    Sink sink;
    QCOMPARE(startProgram(), 0);
    finishStartup();
    QWidget* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == window)
            w = top;
    QVERIFY(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->windowTitle(), caption);
    QCOMPARE(w->windowHandle()->title(), caption);
    // no display name of the program's own: the window system would append it to every caption
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    QCOMPARE(w->frameGeometry().topLeft(), place);
    w->hide();
    // the error box keeps the program's title
    ui::showError(QStringLiteral("x"));
    QCOMPARE(sink.captions, QStringList{QStringLiteral("Регистрон")});
}

void TstLauncher::closingSavesPendingCardsOrStaysOpen()
{
    TestDb tdb;
    Sink sink;
    QCOMPARE(startProgram(), 0);
    DM1->T_in->insert();
    DM1->T_inRegnom->setValue(QStringLiteral("42"));
    QVERIFY(Form11->close());
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = '42'")), 1);
    // a save that is refused keeps the program open, nothing lost
    Form11->show();
    DM1->T_in->edit();
    DM1->T_inNom->setValue(QStringLiteral("mine"));
    tdb.execOther(QStringLiteral("UPDATE Doc_in SET Nom = 'theirs'"));
    QVERIFY(!Form11->close());
    QVERIFY(Form11->isVisible());
    QCOMPARE(sink.texts.size(), 1);
    QVERIFY(sink.texts.first().contains(QLatin1String("changed by another user")));
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Edit);
}

QTEST_MAIN(TstLauncher)
#include "tst_launcher.moc"
