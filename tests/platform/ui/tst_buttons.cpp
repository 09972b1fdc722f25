#include "uitest.h"

#include "db/dberror.h"
#include "ui/speedbutton.h"

#include <QHBoxLayout>

namespace {

// A tool bar of three buttons in one group, plus one outside the group.
struct ToolBar {
    QWidget bar;
    ui::SpeedButton* b[3];
    ui::SpeedButton* loose;
    explicit ToolBar(bool allowAllUp)
    {
        auto* l = new QHBoxLayout(&bar);
        for (int i = 0; i < 3; ++i) {
            b[i] = new ui::SpeedButton(QStringLiteral("B%1").arg(i), &bar);
            b[i]->setGroupIndex(1);
            b[i]->setAllowAllUp(allowAllUp);
            l->addWidget(b[i]);
        }
        loose = new ui::SpeedButton(QStringLiteral("L"), &bar);
        l->addWidget(loose);
        bar.show();
    }
    QString latches() const
    {
        QString s;
        for (auto* x : b)
            s += x->isLatched() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
};

} // namespace

class TestButtons : public QObject {
    Q_OBJECT
private slots:
    void init() { uiHooks().clear(); }
    void groupLatching_data();
    void groupLatching();
    void releaseComesBeforeClick_data();
    void releaseComesBeforeClick();
    void hintAndCaption();
    void errorInClickHandlerIsShown();
    void focusedButtonIsPressedWithTheKeys_data();
    void focusedButtonIsPressedWithTheKeys();
    void tabReachesPushButtonsOnly();
};

void TestButtons::groupLatching_data()
{
    QTest::addColumn<bool>("allowAllUp");
    QTest::addColumn<QString>("presses");  // indexes of the buttons pressed, in order
    QTest::addColumn<QString>("latched");
    QTest::newRow("press latches") << true << "1" << "010";
    QTest::newRow("press on another releases the first") << true << "12" << "001";
    QTest::newRow("press on the latched one releases it") << true << "11" << "000";
    QTest::newRow("without all-up the latched one stays") << false << "11" << "010";
    QTest::newRow("without all-up another still takes over") << false << "102" << "001";
}

void TestButtons::groupLatching()
{
    QFETCH(bool, allowAllUp);
    QFETCH(QString, presses);
    QFETCH(QString, latched);
    ToolBar t(allowAllUp);
    QVERIFY(QTest::qWaitForWindowExposed(&t.bar));
    int clicks = 0;
    for (auto* x : t.b)
        connect(x, &QAbstractButton::clicked, &t.bar, [&] { ++clicks; });
    for (QChar c : presses)
        QTest::mouseClick(t.b[c.digitValue()], Qt::LeftButton);
    QCOMPARE(t.latches(), latched);
    QCOMPARE(clicks, presses.size());  // the latch is a look: every press runs the command

    // a button outside the group never latches and leaves the group alone
    QTest::mouseClick(t.loose, Qt::LeftButton);
    QVERIFY(!t.loose->isLatched());
    QCOMPARE(t.latches(), latched);
}

void TestButtons::releaseComesBeforeClick_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("releaseInside");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("left click") << int(Qt::LeftButton) << true << QStringList{"release 1", "click"};
    QTest::newRow("left released outside") << int(Qt::LeftButton) << false << QStringList{"release 1"};
    QTest::newRow("right click") << int(Qt::RightButton) << true << QStringList{"release 2"};
}

void TestButtons::releaseComesBeforeClick()
{
    QFETCH(int, button);
    QFETCH(bool, releaseInside);
    QFETCH(QStringList, log);
    QWidget w;
    auto* b = new ui::SpeedButton(QStringLiteral("В архив"), &w);
    b->resize(73, 22);
    w.resize(200, 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList seen;
    // like "В архив": every release hides the button; the click still runs
    connect(b, &ui::SpeedButton::mouseReleased, &w, [&](Qt::MouseButton mb, QPoint) {
        seen << QStringLiteral("release %1").arg(int(mb));
        b->hide();
    });
    connect(b, &QAbstractButton::clicked, &w, [&] { seen << QStringLiteral("click"); });
    const auto mb = Qt::MouseButton(button);
    QTest::mousePress(b, mb, {}, QPoint(10, 10));
    QTest::mouseRelease(b, mb, {}, releaseInside ? QPoint(12, 12) : QPoint(150, 80));
    QCOMPARE(seen, log);
    QVERIFY(b->isHidden());
}

void TestButtons::hintAndCaption()
{
    ui::SpeedButton icon;
    icon.setIcon(QIcon(QPixmap(16, 16)));
    icon.setHint(QStringLiteral("Карточка"));
    QCOMPARE(icon.toolTip(), QStringLiteral("Карточка"));
    QCOMPARE(icon.accessibleName(), QStringLiteral("Карточка"));  // no caption: the hint names it
    QCOMPARE(icon.toolButtonStyle(), Qt::ToolButtonIconOnly);
    icon.setCaption(QStringLiteral("Печать"));
    QCOMPARE(icon.accessibleName(), QStringLiteral("Печать"));
    QCOMPARE(icon.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    icon.setFlat(true);
    QVERIFY(icon.autoRaise());
    QCOMPARE(icon.focusPolicy(), Qt::NoFocus);
}

void TestButtons::errorInClickHandlerIsShown()
{
    QWidget w;
    auto* b = new ui::SpeedButton(QStringLiteral("X"), &w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    int runs = 0;
    connect(b, &QAbstractButton::clicked, &w, [&] {
        ++runs;
        throw db::DbError(QStringLiteral("Key violation"));
    });
    QTest::mouseClick(b, Qt::LeftButton);
    QTest::mouseClick(b, Qt::LeftButton);  // the program goes on
    QCOMPARE(runs, 2);
    QCOMPARE(uiHooks().errors, (QStringList{QStringLiteral("Key violation."), QStringLiteral("Key violation.")}));
    QVERIFY(!b->isDown());
}

void TestButtons::focusedButtonIsPressedWithTheKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("leaveBeforeRelease");
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<int>("clicks");
    QTest::newRow("Space") << int(Qt::Key_Space) << 0 << false << false << 1;
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << false << false << 1;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << false << 1;
    QTest::newRow("Space let go elsewhere") << int(Qt::Key_Space) << 0 << true << false << 0;
    QTest::newRow("Ctrl+Enter is not for the button") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << false << 0;
    QTest::newRow("Space on a group's button latches it") << int(Qt::Key_Space) << 0 << false << true << 1;
}

void TestButtons::focusedButtonIsPressedWithTheKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, leaveBeforeRelease);
    QFETCH(bool, grouped);
    QFETCH(int, clicks);
    QWidget w;
    auto* l = new QHBoxLayout(&w);
    auto* b = new ui::SpeedButton(QStringLiteral("Входящие"), &w);
    auto* other = new ui::SpeedButton(QStringLiteral("Исходящие"), &w);
    for (auto* x : {b, other}) {
        x->setFocusPolicy(Qt::StrongFocus);
        l->addWidget(x);
    }
    if (grouped) {
        b->setGroupIndex(1);
        b->setAllowAllUp(true);
    }
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    b->setFocus();
    int seen = 0;
    connect(b, &QAbstractButton::clicked, &w, [&] { ++seen; });
    const auto mods = Qt::KeyboardModifiers(modifiers);
    QTest::keyPress(w.windowHandle(), Qt::Key(key), mods);
    if (leaveBeforeRelease) {
        QVERIFY(b->isDown());
        other->setFocus();
        QVERIFY(!b->isDown());
    }
    QTest::keyRelease(w.windowHandle(), Qt::Key(key), mods);
    QCOMPARE(seen, clicks);
    QCOMPARE(b->isLatched(), grouped);
    QVERIFY(!b->isDown());
}

void TestButtons::tabReachesPushButtonsOnly()
{
    QWidget w;
    auto* l = new QHBoxLayout(&w);
    auto* tool = new ui::SpeedButton(QStringLiteral("карточка"), &w);
    auto* first = new ui::SpeedButton(QStringLiteral("Печать"), &w);
    auto* second = new ui::SpeedButton(QStringLiteral("В архив"), &w);
    for (auto* x : {tool, first, second})
        l->addWidget(x);
    first->setFocusPolicy(Qt::StrongFocus);
    second->setFocusPolicy(Qt::StrongFocus);
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    first->setFocus();
    QTest::keyClick(w.windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), second);
    QTest::keyClick(w.windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), first);  // round again, past the tool-bar button
}

UI_TEST_MAIN(TestButtons)
#include "tst_buttons.moc"
