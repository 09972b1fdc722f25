#include "app/form11.h"
#include "app/infowindows.h"
#include "app/startup.h"
#include "common/testdb.h"
#include "ui/application.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

// Every control a clerk can reach is announced by a name: its label's caption, its hint or
// its own caption.
class TstAccessibility : public QObject {
    Q_OBJECT
private slots:
    void everyControlHasAName();
};

void TstAccessibility::everyControlHasAName()
{
    TestDb tdb;
    initApplication();
    ui::setErrorSink([](const QString&, const QString& t) { QFAIL(qPrintable(t)); });
    QCOMPARE(startProgram(), 0);
    finishStartup();
    QStringList nameless;
    for (QWidget* top : {static_cast<QWidget*>(Form11), Form1, Form4, Form5, Form6, Form7, Form8, Form9, Form16, Form20, Form22,
                         static_cast<QWidget*>(Form13), static_cast<QWidget*>(AboutBox)}) {
        if (!top)
            continue;
        top->show();
        const auto widgets = top->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w)
                || (qobject_cast<QAbstractScrollArea*>(w) && w->focusPolicy() != Qt::NoFocus);
            if (!control || w->isHidden() && !w->parentWidget()->isVisible())
                continue;
            if (w->objectName().startsWith(QLatin1String("qt_")))
                continue;  // the toolkit's own parts (a date box's editor) speak through their owner
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
                nameless << top->objectName() + QLatin1Char('.') + w->objectName() + QLatin1Char(' ') + QString::fromLatin1(w->metaObject()->className());
        }
        top->hide();
    }
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QLatin1String(", "))));
    ui::setErrorSink({});
    endProgram();
}

QTEST_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
