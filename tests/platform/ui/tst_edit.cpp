#include "uitest.h"

#include "ui/edit.h"

#include <QAction>
#include <QVBoxLayout>

namespace {

void press(QWidget* w, QChar c, Qt::KeyboardModifiers mods = Qt::NoModifier) { typeChar(w, c, mods); }

struct Window {
    QWidget window;
    ui::Edit* box = new ui::Edit(&window);
    Window()
    {
        (new QVBoxLayout(&window))->addWidget(box);
        window.show();
        QApplication::setActiveWindow(&window);
        box->setFocus();
    }
};

} // namespace

class TestEdit : public QObject {
    Q_OBJECT
private slots:
    void init() { uiHooks().clear(); }
    void typing_data();
    void typing();
    void typedTextIsNotTakenByShortcuts();
};

void TestEdit::typing_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::newRow("digits") << "" << false << false << 32767 << "12/3" << "12/3";
    QTest::newRow("cyrillic") << "" << false << false << 32767 << "Вх-5" << "Вх-5";
    QTest::newRow("after the text") << "12" << false << false << 32767 << "3" << "123";
    QTest::newRow("over the selection") << "12" << true << false << 32767 << "7" << "7";
    QTest::newRow("length limit") << "" << false << false << 3 << "12345" << "123";
    QTest::newRow("read-only") << "12" << false << true << 32767 << "3" << "12";
}

void TestEdit::typing()
{
    QFETCH(QString, before);
    QFETCH(bool, selectAll);
    QFETCH(bool, readOnly);
    QFETCH(int, maxLength);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    Window w;
    w.box->setText(before);
    w.box->setMaxLength(maxLength);
    w.box->setReadOnly(readOnly);
    if (selectAll)
        w.box->selectAll();
    QStringList seen;
    connect(w.box, &QLineEdit::textChanged, w.box, [&](const QString& t) { seen << t; });
    for (QChar c : typed)
        press(w.box, c);
    QCOMPARE(w.box->text(), after);
    // every keystroke that changed the text was told, as it happened
    if (!readOnly && maxLength > typed.size())
        QCOMPARE(seen.size(), typed.size());
    QCOMPARE(w.box->cursorPosition(), after.size());
}

void TestEdit::typedTextIsNotTakenByShortcuts()
{
    Window w;
    int fired = 0;
    auto* plain = new QAction(&w.window);
    plain->setShortcut(QKeySequence(QStringLiteral("1")));
    connect(plain, &QAction::triggered, &w.window, [&] { ++fired; });
    w.window.addAction(plain);
    press(w.box, QLatin1Char('1'));
    QCOMPARE(w.box->text(), QStringLiteral("1"));
    QCOMPARE(fired, 0);
    // commands keep their keys
    press(w.box, QLatin1Char('a'), Qt::ControlModifier);
    QCOMPARE(w.box->selectedText(), QStringLiteral("1"));
    QTest::keyClick(w.box, Qt::Key_Backspace);
    QCOMPARE(w.box->text(), QString());
}

UI_TEST_MAIN(TestEdit)
#include "tst_edit.moc"
