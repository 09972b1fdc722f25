#include "uitest.h"

#include "ui/datepicker.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// A picker on 06.05.2020 beside another box that has the focus.
struct Window {
    QWidget window;
    QLineEdit* other = new QLineEdit(&window);
    ui::DatePicker* picker = new ui::DatePicker(QDate(2020, 5, 6), &window);
    Window()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(other);
        layout->addWidget(picker);
        window.show();
        QApplication::setActiveWindow(&window);
        other->setFocus();
    }
    QLineEdit* edit() const { return picker->findChild<QLineEdit*>(); }
    // Where the character at pos stands in the box, found on a twin box so that the picker's
    // own cursor stays where it is.
    QPoint charAt(int pos) const
    {
        struct Twin : QLineEdit {
            using QLineEdit::cursorRect;
        } twin;
        QLineEdit* e = edit();
        twin.setText(e->text());
        twin.setFont(e->font());
        twin.setFrame(e->hasFrame());
        twin.setAlignment(e->alignment());
        twin.resize(e->size());
        twin.setCursorPosition(pos);
        const int left = twin.cursorRect().center().x();
        twin.setCursorPosition(pos + 1);
        return QPoint((left + twin.cursorRect().center().x()) / 2, e->height() / 2);
    }
};

} // namespace

class TestDatePicker : public QObject {
    Q_OBJECT
private slots:
    void init() { uiHooks().clear(); }
    void digitsAfterAClickOnAPartSetTheDate_data();
    void digitsAfterAClickOnAPartSetTheDate();
    void isOneStopOfTheTabOrder();
};

void TestDatePicker::digitsAfterAClickOnAPartSetTheDate_data()
{
    QTest::addColumn<QString>("how");  // click, double, tab
    QTest::addColumn<int>("at");       // the character clicked in "06.05.2020"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date");
    QTest::newRow("click on the day, a whole date") << "click" << 1 << "01012024" << QDate(2024, 1, 1);
    QTest::newRow("click on the day's first digit") << "click" << 0 << "17" << QDate(2020, 5, 17);
    QTest::newRow("click on the month") << "click" << 4 << "12" << QDate(2020, 12, 6);
    QTest::newRow("click on the month, on into the year") << "click" << 3 << "112019" << QDate(2019, 11, 6);
    QTest::newRow("click on the year") << "click" << 8 << "2031" << QDate(2031, 5, 6);
    QTest::newRow("double click on the day") << "double" << 1 << "01012024" << QDate(2024, 1, 1);
    QTest::newRow("tab into the box") << "tab" << 0 << "01012024" << QDate(2024, 1, 1);
}

void TestDatePicker::digitsAfterAClickOnAPartSetTheDate()
{
    QFETCH(QString, how);
    QFETCH(int, at);
    QFETCH(QString, typed);
    QFETCH(QDate, date);
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QLineEdit* e = w.edit();
    QVERIFY(e);
    const QPoint p = w.charAt(at);
    if (how == QLatin1String("click"))
        QTest::mouseClick(e, Qt::LeftButton, {}, p);
    else if (how == QLatin1String("double")) {
        QTest::mouseClick(e, Qt::LeftButton, {}, p);
        QTest::mouseDClick(e, Qt::LeftButton, {}, p);
    } else
        QTest::keyClick(w.other, Qt::Key_Tab);
    QVERIFY(w.picker->hasFocus());
    typeText(QApplication::focusWidget(), typed);
    QCOMPARE(w.picker->date(), date);
    QVERIFY(uiHooks().texts.isEmpty());
}

void TestDatePicker::isOneStopOfTheTabOrder()
{
    Window w;
    auto* next = new QLineEdit(&w.window);
    w.window.layout()->addWidget(next);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Tab);
    QVERIFY(w.picker->hasFocus());
    QCOMPARE(w.edit()->selectedText(), QStringLiteral("06"));  // the day, ready to be typed over
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Tab);
    QVERIFY(next->hasFocus());  // not the month, then the year
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Backtab);
    QVERIFY(w.picker->hasFocus());
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Backtab);
    QVERIFY(w.other->hasFocus());
    // within the box the arrows and typing move between the parts
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Tab);
    typeText(QApplication::focusWidget(), QStringLiteral("1507"));
    QCOMPARE(w.picker->date(), QDate(2020, 7, 15));
}

UI_TEST_MAIN(TestDatePicker)
#include "tst_datepicker.moc"
