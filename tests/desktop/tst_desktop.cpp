// The program among the desktop's programs: under a Russian locale the toolkit's own dialogs
// (file, print and page dialogs of the preview, message boxes) speak Russian, while the
// platform's "Delete record?" keeps its English buttons; the about window shows this version.
#include "app/desktop.h"
#include "app/infowindows.h"
#include "ui_aboutbox.h"
#include "report/layout.h"
#include "report/preview.h"
#include "ui/application.h"
#include "ui/translations.h"
#include "version/version.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <functional>

using namespace report;

namespace {

// One row of one field, enough for a page in the preview.
class OneRow : public RowSource {
public:
    int bind(const QString&, const QString&) override { return 0; }
    qint64 count() override { return 1; }
    QVector<db::Row> rows(qint64 first, int n) override
    {
        QVector<db::Row> out;
        if (first == 0 && n > 0)
            out.append({QVariant(QStringLiteral("строка"))});
        return out;
    }
    QString text(const db::Row& r, int b) const override { return r.value(b).toString(); }
};

PreviewWindow::Factory onePage()
{
    return [] {
        ReportDef d;
        d.name = QStringLiteral("one");
        d.dataSet = QStringLiteral("D");
        Item a;
        a.name = QStringLiteral("a");
        a.kind = ItemKind::DBText;
        a.box = {10, 0, 40, 5};
        a.dataSet = QStringLiteral("D");
        a.field = QStringLiteral("a");
        d.bands = {{QStringLiteral("B"), BandKind::Detail, 10, {a}}};
        ReportData data;
        data.rows = std::make_shared<OneRow>();
        return std::make_unique<Layout>(d, data);
    };
}

QString plain(QString s) { return s.remove(QLatin1Char('&')); }

// The texts of the buttons of the dialog's button box (or message box), in their order.
QStringList buttonTexts(QWidget* dialog)
{
    QStringList out;
    if (auto* box = dialog->findChild<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
            if (b->isVisibleTo(dialog))
                out << plain(b->text());
    return out;
}

// Runs `open`, which shows a modal dialog, and hands that dialog to `look` once it is up;
// `look` closes it. Fails the test if no dialog came.
bool withModalDialog(const std::function<void()>& open, const std::function<void(QWidget*)>& look)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || seen)
            return;
        seen = true;
        poll.stop();
        look(w);
        if (w->isVisible())
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
    });
    poll.start();
    QTimer::singleShot(15000, [&] {
        // a dialog that never came: end the wait rather than hang the run
        if (QWidget* w = QApplication::activeModalWidget())
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
    });
    open();
    return seen;
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QLocale::system().language(), QLocale::Russian);
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("registron"));
    }

    // The dialogs the clerk meets from the preview's tool bar, each with its buttons and a
    // label of its own in Russian.
    void previewDialogsInRussian_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("label");
        QTest::newRow("save") << QStringLiteral("save") << QStringList{QStringLiteral("Сохранить"), QStringLiteral("Отмена")}
                              << QStringLiteral("Имя файла:");
        QTest::newRow("load") << QStringLiteral("load") << QStringList{QStringLiteral("Открыть"), QStringLiteral("Отмена")}
                              << QStringLiteral("Имя файла:");
        QTest::newRow("print") << QStringLiteral("print") << QStringList{QStringLiteral("Печать"), QStringLiteral("Отмена")}
                               << QStringLiteral("Диапазон печати");
        QTest::newRow("page setup") << QStringLiteral("printerSetup") << QStringList{QStringLiteral("OK"), QStringLiteral("Отмена")}
                                    << QStringLiteral("Ориентация");
    }
    void previewDialogsInRussian()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, buttons);
        QFETCH(QString, label);
        PreviewWindow w(onePage());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QStringList shown, labels;
        QString kind;
        const bool came = withModalDialog([&] { w.action(action)->trigger(); },
                                          [&](QWidget* d) {
                                              kind = QString::fromLatin1(d->metaObject()->className());
                                              shown = buttonTexts(d);
                                              for (QLabel* l : d->findChildren<QLabel*>())
                                                  labels << plain(l->text());
                                              for (QGroupBox* g : d->findChildren<QGroupBox*>())
                                                  labels << plain(g->title());
                                          });
        QVERIFY2(came, "no dialog was shown");
        for (const QString& b : buttons)
            QVERIFY2(shown.contains(b), qPrintable(kind + QStringLiteral(": ") + shown.join(QStringLiteral(", "))));
        QVERIFY2(labels.contains(label), qPrintable(kind + QStringLiteral(": ") + labels.join(QStringLiteral(" | "))));
    }

    // A message box of the toolkit's own buttons: "Cancel" reads "Отмена".
    void messageBoxButtonsInRussian()
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Регистрон"), QStringLiteral("?"), QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
    }

    // The platform's question keeps the English "OK" and "Cancel" it is known by.
    void deleteQuestionKeepsItsButtons_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("answer");
        QTest::newRow("OK") << QStringLiteral("OK") << true;
        QTest::newRow("Cancel") << QStringLiteral("Cancel") << false;
    }
    void deleteQuestionKeepsItsButtons()
    {
        QFETCH(QString, press);
        QFETCH(bool, answer);
        const ui::QuestionHook old = ui::setQuestionHook({});
        QStringList shown;
        QString text;
        bool answered = !answer;
        const bool came = withModalDialog([&] { answered = ui::ask(QStringLiteral("Delete record?")); },
                                          [&](QWidget* d) {
                                              auto* box = qobject_cast<QMessageBox*>(d);
                                              QVERIFY(box);
                                              text = box->text();
                                              shown = buttonTexts(box);
                                              for (QAbstractButton* b : box->buttons())
                                                  if (b->text() == press)
                                                      QTest::mouseClick(b, Qt::LeftButton);
                                          });
        ui::setQuestionHook(old);
        QVERIFY(came);
        QCOMPARE(text, QStringLiteral("Delete record?"));
        shown.sort();
        QCOMPARE(shown, (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
        QCOMPARE(answered, answer);
    }

    // Without translations for a language the toolkit's own English stays, and nothing of
    // what was loaded goes.
    void otherLanguagesLeaveTheToolkitAlone()
    {
        QVERIFY(!ui::loadToolkitTranslations(QLocale(QLocale::Esperanto)));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    }

    // The about window: the form's words, with the number the commands print.
    void aboutWindowShowsTheVersion()
    {
        TAboutBox about;
        QCOMPARE(about.ui->Version->text(), QStringLiteral("Версия : %1").arg(version::number()));
        QCOMPARE(version::number(), QStringLiteral(EXPECTED_VERSION));
        // in its place and wide enough for it
        QCOMPARE(about.ui->Version->geometry(), QRect(144, 32, 120, 14));
        QVERIFY(about.ui->Version->fontMetrics().horizontalAdvance(about.ui->Version->text()) <= about.ui->Version->width());
        QCOMPARE(about.size(), QSize(298, 177));
    }
};

int main(int argc, char** argv)
{
    // as a clerk's session would have it, whatever the test command set
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        unsetenv(v);
    setenv("LANG", "ru_RU.UTF-8", 1);
    ui::Application app(argc, argv);
    joinDesktop();
    TestDesktop t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_desktop.moc"
