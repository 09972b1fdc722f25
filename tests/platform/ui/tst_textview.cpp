// The read-only text view: text selected by the mouse and copied, the keys and the wheel
// scrolling it, a new text shown from its beginning, its context menu, the text laid out to
// its width, and what assistive tools read of it.
#include "uitest.h"

#include "ui/textview.h"

#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

const QString kTwoLines = QStringLiteral("Первая строка текста\nВторая строка текста");

QString longText(int lines)
{
    QStringList out;
    for (int i = 0; i < lines; ++i)
        out << QStringLiteral("Строка %1").arg(i);
    return out.join(QLatin1Char('\n'));
}

// a view in a window of its own, on the screen
struct Window {
    QWidget window;
    ui::TextView* view = new ui::TextView(&window);
    explicit Window(const QString& text, int height = 200)
    {
        auto* lay = new QVBoxLayout(&window);
        lay->addWidget(view);
        view->setPlainText(text);
        window.resize(360, height);
        window.show();
        QApplication::setActiveWindow(&window);
        view->setFocus();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window was not shown");
    }
    QPoint at(int position) const { return view->positionRect(position).center(); }
};

} // namespace

class TestTextView : public QObject {
    Q_OBJECT
private slots:
    void init() { uiHooks().clear(); }
    void theMouseSelectsAndTheKeysCopy();
    void keysAndTheWheelScroll_data();
    void keysAndTheWheelScroll();
    void aNewTextIsShownFromItsBeginning();
    void theContextMenuCopiesAndSelectsAll();
    void theTextIsLaidOutToTheViewsWidth();
    void assistiveToolsReadTheText();
};

void TestTextView::theMouseSelectsAndTheKeysCopy()
{
    Window w(kTwoLines);
    ui::TextView* v = w.view;
    QSignalSpy changed(v, &ui::TextView::selectionChanged);
    // dragged from the first character to the sixth's end
    const QPoint from = v->positionRect(0).topLeft() + QPoint(1, v->positionRect(0).height() / 2);
    QTest::mousePress(v, Qt::LeftButton, {}, from);
    QTest::mouseMove(v, w.at(6) - QPoint(v->positionRect(6).width() / 2, 0));
    QTest::mouseRelease(v, Qt::LeftButton, {}, w.at(6) - QPoint(v->positionRect(6).width() / 2, 0));
    QCOMPARE(v->selectedText(), QStringLiteral("Первая"));
    QVERIFY(changed.size() >= 1);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Первая"));
    // Shift extends it
    QTest::mouseClick(v, Qt::LeftButton, Qt::ShiftModifier, w.at(13) - QPoint(v->positionRect(13).width() / 2, 0));
    QCOMPARE(v->selectedText(), QStringLiteral("Первая строка"));
    // a double click takes a word, across the line break too
    QTest::mouseDClick(v, Qt::LeftButton, {}, w.at(int(kTwoLines.indexOf(QStringLiteral("Вторая"))) + 2));
    QCOMPARE(v->selectedText(), QStringLiteral("Вторая"));
    QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(v->selectedText(), kTwoLines);
    QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), kTwoLines);
    // a click alone leaves nothing selected
    QTest::mouseClick(v, Qt::LeftButton, {}, w.at(3));
    QCOMPARE(v->selectedText(), QString());
}

void TestTextView::keysAndTheWheelScroll_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("to");  // line, page, end, top
    QTest::newRow("down") << int(Qt::Key_Down) << "line";
    QTest::newRow("page down") << int(Qt::Key_PageDown) << "page";
    QTest::newRow("end") << int(Qt::Key_End) << "end";
    QTest::newRow("home after end") << int(Qt::Key_Home) << "top";
}

void TestTextView::keysAndTheWheelScroll()
{
    QFETCH(int, key);
    QFETCH(QString, to);
    Window w(longText(100));
    QScrollBar* bar = w.view->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > bar->pageStep());
    if (to == QLatin1String("top"))
        bar->setValue(bar->maximum());
    QTest::keyClick(w.view, Qt::Key(key));
    const int want = to == QLatin1String("line") ? bar->singleStep() : to == QLatin1String("page") ? bar->pageStep() : to == QLatin1String("end") ? bar->maximum() : 0;
    QCOMPARE(bar->value(), want);
    // what is at the top of the view is the line scrolled to; at the end, the last line is in view
    const int top = w.view->positionAt(w.view->textRect().topLeft() + QPoint(2, 2));
    const int line = int(w.view->toPlainText().left(top).count(QLatin1Char('\n')));
    if (to == QLatin1String("end"))
        QVERIFY(w.view->textRect().contains(w.view->positionRect(int(w.view->toPlainText().size()) - 1)));
    else
        QVERIFY2(qAbs(line - want / bar->singleStep()) <= 1, qPrintable(QString::number(line)));
    // the wheel
    bar->setValue(0);
    QWheelEvent down(w.at(0), w.view->mapToGlobal(w.at(0)), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.view, &down);
    QVERIFY(bar->value() > 0);
    // a text that fits has no scroll bar
    Window few(kTwoLines);
    QVERIFY(!few.view->verticalScrollBar()->isVisible());
    QCOMPARE(few.view->textRect(), few.view->contentsRect());
}

void TestTextView::aNewTextIsShownFromItsBeginning()
{
    Window w(longText(100));
    w.view->verticalScrollBar()->setValue(w.view->verticalScrollBar()->maximum());
    w.view->selectAll();
    w.view->setPlainText(longText(80));
    QCOMPARE(w.view->verticalScrollBar()->value(), 0);
    QCOMPARE(w.view->selectedText(), QString());
    QCOMPARE(w.view->positionAt(w.view->textRect().topLeft() + QPoint(2, 2)), 0);
    w.view->setPlainText(QStringLiteral("Коротко"));
    QVERIFY(!w.view->verticalScrollBar()->isVisible());
}

void TestTextView::theContextMenuCopiesAndSelectsAll()
{
    Window w(kTwoLines);
    std::unique_ptr<QMenu> menu(w.view->createContextMenu(nullptr));
    const QList<QAction*> acts = menu->actions();
    QCOMPARE(acts.size(), 2);
    QCOMPARE(acts[0]->text(), QStringLiteral("Копировать"));
    QCOMPARE(acts[1]->text(), QStringLiteral("Выделить всё"));
    QVERIFY(!acts[0]->isEnabled());  // nothing selected
    acts[1]->trigger();
    QCOMPARE(w.view->selectedText(), kTwoLines);
    menu.reset(w.view->createContextMenu(nullptr));
    QVERIFY(menu->actions()[0]->isEnabled());
    QGuiApplication::clipboard()->clear();
    menu->actions()[0]->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), kTwoLines);
    // a right click shows it without waiting on it
    QContextMenuEvent click(QContextMenuEvent::Mouse, w.at(2), w.view->mapToGlobal(w.at(2)));
    QApplication::sendEvent(w.view, &click);
    QMenu* shown = nullptr;
    QTRY_VERIFY((shown = w.view->findChild<QMenu*>()) && shown->isVisible());
    QCOMPARE(shown->actions().value(1)->text(), QStringLiteral("Выделить всё"));
    shown->close();
}

void TestTextView::theTextIsLaidOutToTheViewsWidth()
{
    const QString paragraph = QStringLiteral("Слово ").repeated(60).trimmed();
    Window w(paragraph, 400);
    QCOMPARE(qRound(w.view->document()->textWidth()), w.view->textRect().width());
    const qreal tall = w.view->document()->size().height();
    QVERIFY(tall > 2 * w.view->fontMetrics().lineSpacing());  // wrapped
    w.window.resize(220, 400);
    QTRY_VERIFY(w.view->document()->size().height() > tall);
    QCOMPARE(qRound(w.view->document()->textWidth()), w.view->textRect().width());
    // the last word is reached on its line
    const int last = int(paragraph.size()) - 1;
    QVERIFY(w.view->textRect().contains(w.view->positionRect(last)));
    QCOMPARE(w.view->positionAt(w.at(last)), last);
}

void TestTextView::assistiveToolsReadTheText()
{
    Window w(kTwoLines);
    w.view->setAccessibleName(QStringLiteral("Поля события"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w.view);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::EditableText);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Поля события"));
    QCOMPARE(a->text(QAccessible::Value), kTwoLines);
    QVERIFY(a->state().readOnly);
    QVERIFY(a->state().multiLine);
    QAccessibleTextInterface* t = a->textInterface();
    QVERIFY(t);
    QCOMPARE(t->characterCount(), int(kTwoLines.size()));
    QCOMPARE(t->text(0, 6), QStringLiteral("Первая"));
    QCOMPARE(t->text(0, t->characterCount()), kTwoLines);
    int start = -1, end = -1;
    const QString word = t->textAtOffset(int(kTwoLines.indexOf(QStringLiteral("Вторая"))) + 1, QAccessible::WordBoundary, &start, &end);
    QCOMPARE(word.trimmed(), QStringLiteral("Вторая"));
    // a tool selects, the view shows it
    t->setSelection(0, 7, 13);
    QCOMPARE(w.view->selectedText(), QStringLiteral("строка"));
    QCOMPARE(t->selectionCount(), 1);
    t->selection(0, &start, &end);
    QCOMPARE(start, 7);
    QCOMPARE(end, 13);
    t->removeSelection(0);
    QCOMPARE(t->selectionCount(), 0);
    // where a character is, and which is at a point
    const QRect r = t->characterRect(9);
    QVERIFY(!r.isEmpty());
    QCOMPARE(t->offsetAtPoint(r.center() - QPoint(r.width() / 4, 0)), 9);
}

UI_TEST_MAIN(TestTextView)
#include "tst_textview.moc"
