#include "app/form11.h"
#include "app/infowindows.h"
#include "app/startup.h"
#include "common/testdb.h"
#include "data/dm1.h"
#include "ui/application.h"
#include "ui/dbtext.h"
#include "ui_form11.h"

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
    void launcherCountsAreReadWithTheirNumbers();
};

void TstAccessibility::everyControlHasAName()
{
    TestDb tdb;
    initApplication();
    ui::setErrorSink([](const QString&, const QString& t) { QFAIL(qPrintable(t)); });
    QCOMPARE(startProgram(), 0);
    finishStartup();
    QStringList nameless;
    const QList<QPair<const char*, QWidget*>> windows = {
        {"Form11", Form11}, {"Form1", Form1}, {"Form4", Form4},   {"Form5", Form5},   {"Form6", Form6},   {"Form7", Form7},   {"Form8", Form8},
        {"Form9", Form9},   {"Form16", Form16}, {"Form20", Form20}, {"Form22", Form22}, {"Form13", Form13}, {"AboutBox", AboutBox}};
    for (const auto& [name, top] : windows) {
        // a window that is missing is a window nobody can hear: that fails, it is not passed over
        QVERIFY2(top, qPrintable(QStringLiteral("the window %1 does not exist").arg(QString::fromLatin1(name))));
        top->show();
        const auto widgets = top->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w)
                || (qobject_cast<QAbstractScrollArea*>(w) && w->focusPolicy() != Qt::NoFocus);
            if (!control || (w->isHidden() && !w->parentWidget()->isVisible()))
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

void TstAccessibility::launcherCountsAreReadWithTheirNumbers()
{
    // a screen reader reads a label by its name alone: each count's caption with its number
    TestDb tdb;
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol) VALUES ('1', 'Контроль'), ('2', 'Контроль');"
                                 "INSERT INTO Doc_out (Date_isp) VALUES ('2004-03-05')"));
    initApplication();
    ui::setErrorSink([](const QString&, const QString& t) { QFAIL(qPrintable(t)); });
    QCOMPARE(startProgram(), 0);
    QAccessibleInterface* in = QAccessible::queryAccessibleInterface(Form11->ui->DBText1);
    QAccessibleInterface* out = QAccessible::queryAccessibleInterface(Form11->ui->DBText2);
    QVERIFY(in && out);
    QCOMPARE(in->text(QAccessible::Name), QStringLiteral("входящих: 2"));
    QCOMPARE(in->text(QAccessible::Value), QStringLiteral("2"));
    QCOMPARE(out->text(QAccessible::Name), QStringLiteral("исходящих: 1"));
    // a new card on control is heard at once
    DM1->T_in->insert();
    DM1->T_inRegnom->setValue(QStringLiteral("3"));
    DM1->T_inKontrol->setValue(TDM1::kOnControl);
    DM1->T_in->post();
    QCOMPARE(in->text(QAccessible::Name), QStringLiteral("входящих: 3"));
    ui::setErrorSink({});
    endProgram();
}

QTEST_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
