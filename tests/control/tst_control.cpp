#include "app/form11.h"
#include "app/startup.h"
#include "common/dialogsink.h"
#include "common/enginesuite.h"
#include "common/testdb.h"
#include "control/chart.h"
#include "control/disciplinereport.h"
#include "control/disciplinewindow.h"
#include "control/documentlist.h"
#include "control/duestate.h"
#include "control/figures.h"
#include "control/reminder.h"
#include "control/today.h"
#include "data/dm1.h"
#include "data/keptcounts.h"
#include "db/database.h"
#include "db/sql.h"
#include "incoming/form1.h"
#include "report/layout.h"
#include "schema/schema.h"
#include "schema/upgrade.h"
#include "ui/dbgrid.h"
#include "ui_form1.h"
#include "ui_form11.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

namespace {

// The day the tests live on: a Wednesday, so that "this week" runs to Sunday the 11th.
QDate today() { return QDate(2026, 1, 7); }

QString iso(const QDate& d) { return QStringLiteral("'%1'").arg(d.toString(Qt::ISODate)); }
QString sqlDate(int daysFromToday) { return iso(today().addDays(daysFromToday)); }

// The clock held at a moment of the test day (or the one given).
void holdClock(const QDateTime& at) { control::Today::instance().setClock([at] { return at; }); }
void holdToday() { holdClock(QDateTime(today(), QTime(10, 0))); }

void references(TestDb& tdb)
{
    tdb.execOther(QStringLiteral("INSERT INTO Isp_in (Id, Isp) VALUES (1, 'Иванов И.И.'), (2, 'Петров П.П.')"));
}

TForm1* form() { return static_cast<TForm1*>(Form1); }

// Runs f inside the next modal loop that opens, once the window is up.
void whenModal(std::function<void()> f)
{
    QTimer::singleShot(0, [f] {
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        f();
    });
}

} // namespace

class TstControl : public EngineSuite {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        initApplication();
        qputenv("XDG_STATE_HOME", (m_state.path()).toUtf8());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void cleanup()
    {
        endProgram();
        control::Today::instance().setClock({});
        m_db.reset();
    }

    // ---- the definitions ----------------------------------------------------------------
    void definitions_data();
    void definitions();
    void periodBoundsAreInclusive();

    // ---- today ----------------------------------------------------------------------------
    void midnightReadsTodayAgain();

    // ---- the launcher ---------------------------------------------------------------------
    void launcherCountTellsOverdueTodayAndWeek();
    void launcherTellsItsFiguresOnceOnTheScreen();

    // ---- the grids and the card -------------------------------------------------------------
    void overdueRowsAreBoldRedAndTipped();
    void cardSaysHowTheDueDateStands_data();
    void cardSaysHowTheDueDateStands();
    void dueLabelCatchesUpWithCardsSteppedInTheTable();

    // ---- the window and the report --------------------------------------------------------
    void windowTableAndChartAgree();
    void figureListsItsDocumentsAndEnterOpensTheCard();
    void reportPrintsTheTableAndBars();

    // ---- the reminder -----------------------------------------------------------------------
    void reminderIsGivenOnceADayOrNotAtAll();

    // ---- an earlier database ----------------------------------------------------------------
    void upgradeAddsTheKeptDueDates();

private:
    void startWith(const QString& sql)
    {
        m_db = std::make_unique<TestDb>();
        references(*m_db);
        if (!sql.isEmpty())
            m_db->execOther(sql);
        holdToday();
        m_sink = std::make_unique<DialogSink>();
        QCOMPARE(startProgram(), 0);
        finishStartup();
    }
    QTemporaryDir m_state;
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<DialogSink> m_sink;
};

// One card, and where the figures count it. Period: ten days either side of today.
void TstControl::definitions_data()
{
    QTest::addColumn<bool>("archived");
    QTest::addColumn<QString>("kontrol");
    QTest::addColumn<int>("due");   // days from today; 999: none
    QTest::addColumn<int>("done");  // days from today; 999: none
    QTest::addColumn<int>("isp");   // 0: none
    QTest::addColumn<int>("part");  // -1: not counted
    QTest::addColumn<QString>("executor");
    QTest::addColumn<bool>("overdue");
    QTest::addColumn<QString>("state");
    constexpr int N = 999;
    const QString k = QStringLiteral("Контроль"), x = QStringLiteral("Исполнено");
    const QString ivanov = QStringLiteral("Иванов И.И."), none = QStringLiteral("без исполнителя");
    using P = control::Part;
    QTest::newRow("on time in the register") << false << x << -2 << -2 << 1 << int(P::OnTime) << ivanov << false << QString();
    QTest::newRow("on time before the due date") << false << x << 3 << -1 << 1 << int(P::OnTime) << ivanov << false << QString();
    QTest::newRow("late in the archive") << true << x << -5 << -2 << 1 << int(P::Late) << ivanov << false << QString();
    QTest::newRow("executed but still marked on control") << false << k << -5 << -1 << 1 << int(P::Late) << ivanov << false << QString();
    QTest::newRow("overdue") << false << k << -3 << N << 1 << int(P::Overdue) << ivanov << true << QStringLiteral("просрочено на 3 дн.");
    QTest::newRow("due today") << false << k << 0 << N << 1 << int(P::Open) << ivanov << false << QStringLiteral("срок сегодня");
    QTest::newRow("due in three days") << false << k << 3 << N << 1 << int(P::Open) << ivanov << false << QStringLiteral("осталось 3 дн.");
    QTest::newRow("due in four days") << false << k << 4 << N << 1 << int(P::Open) << ivanov << false << QString();
    QTest::newRow("no due date") << false << k << N << N << 1 << -1 << ivanov << false << QString();
    QTest::newRow("status in lower case") << false << QStringLiteral("контроль") << -3 << N << 1 << -1 << ivanov << false << QString();
    QTest::newRow("unknown executor") << false << k << -1 << N << 99 << int(P::Overdue) << none << true << QStringLiteral("просрочено на 1 дн.");
    QTest::newRow("no executor") << true << x << -1 << -1 << 0 << int(P::OnTime) << none << false << QString();
    QTest::newRow("archived on control, not executed") << true << k << -3 << N << 1 << int(P::Overdue) << ivanov << true
                                                       << QStringLiteral("просрочено на 3 дн.");
    QTest::newRow("archived without execution or control") << true << QString() << -3 << N << 1 << -1 << ivanov << false << QString();
    QTest::newRow("marked executed without a date") << false << x << -3 << N << 1 << -1 << ivanov << false << QString();
}

void TstControl::definitions()
{
    QFETCH(bool, archived);
    QFETCH(QString, kontrol);
    QFETCH(int, due);
    QFETCH(int, done);
    QFETCH(int, isp);
    QFETCH(int, part);
    QFETCH(QString, executor);
    QFETCH(bool, overdue);
    QFETCH(QString, state);
    m_db = std::make_unique<TestDb>();
    references(*m_db);
    const QString dueSql = due == 999 ? QStringLiteral("NULL") : sqlDate(due);
    const QString doneSql = done == 999 ? QStringLiteral("NULL") : sqlDate(done);
    m_db->execOther(QStringLiteral("INSERT INTO %1 (Id, Regnom, Isp, Kontrol, Date_isp, Data_isp) VALUES (7, '7', %2, '%3', %4, %5)")
                        .arg(archived ? QStringLiteral("Doc_inA") : QStringLiteral("Doc_in"), isp ? QString::number(isp) : QStringLiteral("NULL"),
                             kontrol, dueSql, doneSql));

    // the rule of the grids and the card
    const QDate dueDate = due == 999 ? QDate() : today().addDays(due), doneDate = done == 999 ? QDate() : today().addDays(done);
    QCOMPARE(control::isOverdue(kontrol, dueDate, doneDate, today()), overdue);
    QCOMPARE(control::dueText(control::dueState(kontrol, dueDate, doneDate, today())), state);

    // the figures
    const control::Discipline d = control::readDiscipline(QStringLiteral("Doc"), today().addDays(-10), today().addDays(10), today());
    if (part < 0) {
        QCOMPARE(d.lines.size(), 0);
        QCOMPARE(d.total.due, 0);
    } else {
        QCOMPARE(d.lines.size(), 1);
        const control::ExecutorLine& l = d.lines[0];
        QCOMPARE(l.executor, executor);
        QCOMPARE(l.executorId.isNull(), executor == control::kNoExecutor);
        QCOMPARE(l.due, 1);
        for (control::Part p : {control::Part::OnTime, control::Part::Late, control::Part::Overdue, control::Part::Open})
            QCOMPARE(l.value(p), p == control::Part(part) ? 1 : 0);
        QCOMPARE(l.lateDays, control::Part(part) == control::Part::Late ? done - due : 0);
        // and the documents behind the figure are this card
        const auto docs = control::readDocuments(QStringLiteral("Doc"), d, l, false, control::Part(part));
        QCOMPARE(docs.size(), 1);
        QCOMPARE(docs[0].id, 7);
        QCOMPARE(docs[0].archived, archived);
    }

    // the kept due dates count the register's open cards on control by due date, nothing else
    const qint64 keptOverdue = m_db->scalarOther(QStringLiteral("SELECT coalesce(sum(n), 0) FROM Doc_in_Due WHERE Date_isp < %1").arg(iso(today())));
    QCOMPARE(keptOverdue, overdue && !archived ? 1 : 0);
}

void TstControl::periodBoundsAreInclusive()
{
    m_db = std::make_unique<TestDb>();
    references(*m_db);
    m_db->execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp) VALUES ('a', 1, 'Контроль', %1), ('b', 1, 'Контроль', %2),"
                                   " ('c', 1, 'Контроль', %3), ('d', 2, 'Контроль', %4)")
                        .arg(sqlDate(-6), sqlDate(-5), sqlDate(5), sqlDate(6)));
    const control::Discipline d = control::readDiscipline(QStringLiteral("Doc"), today().addDays(-5), today().addDays(5), today());
    QCOMPARE(d.lines.size(), 1);
    QCOMPARE(d.lines[0].due, 2);
    QCOMPARE(d.lines[0].overdue, 1);
    QCOMPARE(d.lines[0].open, 1);
    QCOMPARE(d.total.due, 2);
}

void TstControl::midnightReadsTodayAgain()
{
    startWith(QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp) VALUES ('1', 1, 'Контроль', %1)").arg(sqlDate(0)));
    // a clock running from 300 ms before midnight
    const QDateTime start(today(), QTime(23, 59, 59, 700));
    QElapsedTimer run;
    run.start();
    control::Today::instance().setClock([start, run] { return start.addMSecs(run.elapsed()); });
    form()->show();
    form()->N3Click();
    QCOMPARE(form()->DueLabel->text(), QStringLiteral("срок сегодня"));
    QVERIFY(form()->DueLabel->isVisible());
    QCOMPARE(Form11->dueFigures().today, 1);
    QSignalSpy changed(&control::Today::instance(), &control::Today::changed);
    QVERIFY(changed.wait(3000));
    QCOMPARE(control::today(), today().addDays(1));
    // the card, the grid's tip and the launcher's figures now call it overdue
    QCOMPARE(form()->DueLabel->text(), QStringLiteral("просрочено на 1 дн."));
    QVERIFY(form()->ui->DBGrid1->rowToolTip(0).startsWith(QStringLiteral("просрочено на 1 дн.")));
    QCOMPARE(Form11->dueFigures().overdue, 1);
    QCOMPARE(Form11->dueFigures().today, 0);
}

void TstControl::launcherCountTellsOverdueTodayAndWeek()
{
    // Wednesday: two overdue (one a repeated number), one due today, two more by Sunday, one
    // next week, one executed late, one without a due date
    startWith(QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp, Data_isp) VALUES "
                             "('1', 1, 'Контроль', %1, NULL), ('1', 1, 'Контроль', %2, NULL), ('2', 1, 'Контроль', %3, NULL),"
                             "('3', 1, 'Контроль', %4, NULL), ('4', 2, 'Контроль', %5, NULL), ('5', 2, 'Контроль', %6, NULL),"
                             "('6', 2, 'Контроль', %1, %3), ('7', 2, 'Контроль', NULL, NULL)")
                  .arg(sqlDate(-3), sqlDate(-1), sqlDate(0), sqlDate(1), sqlDate(4), sqlDate(5)));
    const QString want = QStringLiteral("на контроле 7, из них просрочено 2, срок сегодня 1, на этой неделе 3");
    QCOMPARE(Form11->ui->DBText1->text(), QStringLiteral("7"));
    QCOMPARE(Form11->ui->DBText1->toolTip(), want);
    QCOMPARE(Form11->ui->DBText1->accessibleDescription(), want);
    // the launcher keeps its two counts and their places
    QCOMPARE(Form11->ui->DBText1->pos(), QPoint(96, 40));
    QCOMPARE(Form11->size(), QSize(323, 164));
    // executing the card due today is told at once, as the count is
    QVERIFY(DM1->T_in->locate(QStringLiteral("Regnom"), QStringLiteral("2")));
    DM1->T_in->edit();
    DM1->T_inData_isp->setValue(today());
    DM1->T_in->post();
    QCOMPARE(Form11->ui->DBText1->toolTip(), QStringLiteral("на контроле 7, из них просрочено 2, срок сегодня 0, на этой неделе 2"));
    // another copy's commit is seen with the next notification
    m_db->execOther(QStringLiteral("UPDATE Doc_in SET Date_isp = %1 WHERE Regnom = '4'").arg(sqlDate(-2)));
    DM1->T_in->first();
    QCOMPARE(Form11->ui->DBText1->accessibleDescription(), QStringLiteral("на контроле 7, из них просрочено 3, срок сегодня 0, на этой неделе 1"));
}

// The program's own start: the figures come right after the launcher's first paint, with
// nobody completing the start-up by hand.
void TstControl::launcherTellsItsFiguresOnceOnTheScreen()
{
    m_db = std::make_unique<TestDb>();
    references(*m_db);
    m_db->execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp) VALUES ('1', 1, 'Контроль', %1), ('2', 1, 'Контроль', %2)")
                        .arg(sqlDate(-1), sqlDate(0)));
    holdToday();
    m_sink = std::make_unique<DialogSink>();
    QCOMPARE(startProgram(), 0);
    QCOMPARE(Form11->ui->DBText1->text(), QStringLiteral("2"));
    QVERIFY(QTest::qWaitForWindowExposed(Form11));
    const QString want = QStringLiteral("на контроле 2, из них просрочено 1, срок сегодня 1, на этой неделе 1");
    QTRY_COMPARE(Form11->ui->DBText1->accessibleDescription(), want);
    QVERIFY(Form11->ui->DBText1->toolTip().endsWith(want));
    QVERIFY2(m_sink->texts.isEmpty(), qPrintable(m_sink->texts.join(QLatin1Char('\n'))));
}

void TstControl::overdueRowsAreBoldRedAndTipped()
{
    // two cards with the same texts but their due date: one overdue, one on control in time
    startWith(QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp) VALUES ('55', 1, 'Контроль', %1), ('55', 1, 'Контроль', %2),"
                             " ('56', 1, NULL, %1)")
                  .arg(sqlDate(-4), sqlDate(9)));
    m_db->execOther(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom, Isp, Kontrol, Date_isp) VALUES (50, '55', 1, 'Контроль', %1), (51, '55', 1, NULL, %1)")
                        .arg(sqlDate(-4)));
    DM1->T_in_arx->refresh();
    form()->resize(479, 620);
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    form()->SpeedButton2Click();
    ui::DBGrid* g = form()->ui->DBGrid1;
    g->clearFocus();
    QTRY_VERIFY(g->isVisible());
    const QString hint = QStringLiteral("Двойной щелчек - карточка");
    QCOMPARE(g->rowToolTip(0), QStringLiteral("просрочено на 4 дн.\n") + hint);
    QCOMPARE(g->rowToolTip(1), hint);
    QCOMPARE(g->rowToolTip(2), hint);
    // the overdue row's registration number takes more red pixels: the same text in bold
    const QImage img = g->viewport()->grab().toImage();
    const auto red = [&](qint64 row) {
        const QRect r = g->cellRect(row, 1);
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.red() > 180 && c.green() < 110 && c.blue() < 110;
            }
        return n;
    };
    QVERIFY2(red(1) > 0, "a card on control is red");
    QVERIFY2(red(0) > red(1) * 11 / 10, qPrintable(QStringLiteral("bold %1, regular %2").arg(red(0)).arg(red(1))));
    // the archive: an overdue card in bold, in the archive's own colours (no red)
    form()->SpeedButton6Click();
    ui::DBGrid* a = form()->ui->DBGrid2;
    QTRY_VERIFY(a->isVisible());
    QCOMPARE(a->rowToolTip(0), QStringLiteral("просрочено на 4 дн.\n") + hint);
    const QImage arch = a->viewport()->grab().toImage();
    const auto dark = [&](qint64 row) {
        const QRect r = a->cellRect(row, 1);
        int n = 0, reds = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = arch.pixelColor(x, y);
                n += c.lightness() < 100;
                reds += c.red() > 180 && c.green() < 110;
            }
        return std::pair{n, reds};
    };
    QVERIFY2(dark(0).first > dark(1).first * 11 / 10, qPrintable(QStringLiteral("bold %1, regular %2").arg(dark(0).first).arg(dark(1).first)));
    QCOMPARE(dark(0).second, 0);
}

void TstControl::cardSaysHowTheDueDateStands_data()
{
    QTest::addColumn<QString>("kontrol");
    QTest::addColumn<int>("due");
    QTest::addColumn<bool>("executed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("red");
    QTest::newRow("overdue") << QStringLiteral("Контроль") << -12 << false << QStringLiteral("просрочено на 12 дн.") << true;
    QTest::newRow("due today") << QStringLiteral("Контроль") << 0 << false << QStringLiteral("срок сегодня") << false;
    QTest::newRow("two days left") << QStringLiteral("Контроль") << 2 << false << QStringLiteral("осталось 2 дн.") << false;
    QTest::newRow("a week left") << QStringLiteral("Контроль") << 7 << false << QString() << false;
    QTest::newRow("executed") << QStringLiteral("Контроль") << -12 << true << QString() << false;
    QTest::newRow("not on control") << QString() << -12 << false << QString() << false;
}

void TstControl::cardSaysHowTheDueDateStands()
{
    QFETCH(QString, kontrol);
    QFETCH(int, due);
    QFETCH(bool, executed);
    QFETCH(QString, text);
    QFETCH(bool, red);
    startWith(QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp) VALUES ('1', 1, 'Контроль', %1);"
                             "INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp, Data_isp) VALUES ('2', 1, %2, %3, %4)")
                  .arg(sqlDate(9), kontrol.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(kontrol), sqlDate(due),
                       executed ? sqlDate(-1) : QStringLiteral("NULL")));
    form()->show();
    form()->N3Click();
    QVERIFY(DM1->T_in->locate(QStringLiteral("Regnom"), QStringLiteral("2")));
    QLabel* l = form()->DueLabel;
    QCOMPARE(l->isVisible(), !text.isEmpty());
    QCOMPARE(l->text(), text);
    QCOMPARE(l->palette().color(QPalette::WindowText) == QColor(255, 0, 0), red);
    if (!text.isEmpty()) {
        // as drawn: red letters, or navy ones
        const QImage img = l->grab().toImage();
        int reds = 0, navies = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                reds += c.red() > 180 && c.green() < 110 && c.blue() < 110;
                navies += c.red() < 110 && c.green() < 110 && c.blue() > 90 && c.blue() < 200;
            }
        QVERIFY2(red ? reds > 0 && navies == 0 : navies > 0 && reds == 0, qPrintable(QStringLiteral("red %1, navy %2").arg(reds).arg(navies)));
    }
    // beside "Исполнить до", in room of its own: it covers no control of the form
    for (QWidget* w : form()->ui->Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != l && w->isVisible())
            QVERIFY2(!w->geometry().intersects(l->geometry()), qPrintable(w->objectName()));
    QVERIFY(l->geometry().left() > form()->ui->DBEdit4->geometry().right());
    // typing an execution date into the card ends the warning at once
    if (!text.isEmpty()) {
        DM1->T_in->edit();
        DM1->T_inData_isp->setValue(today());
        QVERIFY(!l->isVisible());
        DM1->T_in->cancel();
        QCOMPARE(l->text(), text);
    }
}

// The card view's label is left alone while the table view pages (it cannot be seen then);
// the card view shown again, by a command or with its window, tells of the card current then.
void TstControl::dueLabelCatchesUpWithCardsSteppedInTheTable()
{
    startWith(QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp) VALUES ('1', 1, 'Контроль', %1), ('2', 1, 'Контроль', %2),"
                             " ('3', 1, NULL, %1)")
                  .arg(sqlDate(-2), sqlDate(0)));
    QLabel* l = form()->DueLabel;
    form()->show();
    form()->N3Click();
    DM1->T_in->first();
    QCOMPARE(l->text(), QStringLiteral("просрочено на 2 дн."));
    QCOMPARE(l->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    form()->SpeedButton2Click();
    ui::DBGrid* g = form()->ui->DBGrid1;
    g->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(g, Qt::Key_Down);
    QCOMPARE(DM1->T_inRegnom->asString(), QStringLiteral("2"));
    form()->N3Click();
    QCOMPARE(l->text(), QStringLiteral("срок сегодня"));
    QVERIFY(l->isVisible());
    QCOMPARE(l->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    // a card not on control, reached in the table view of a window then hidden and shown again
    form()->SpeedButton2Click();
    g->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(g, Qt::Key_Down);
    QCOMPARE(DM1->T_inRegnom->asString(), QStringLiteral("3"));
    form()->hide();
    form()->N3Click();
    QVERIFY(!l->isVisibleTo(form()));
    DM1->T_in->first();
    form()->show();
    QVERIFY(l->isVisible());
    QCOMPARE(l->text(), QStringLiteral("просрочено на 2 дн."));
}

void TstControl::windowTableAndChartAgree()
{
    startWith(QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp, Data_isp) VALUES "
                             "('1', 1, 'Контроль', %1, NULL), ('2', 1, 'Контроль', %2, NULL), ('3', 1, 'Исполнено', %1, %2),"
                             "('4', 2, 'Исполнено', %1, %3), ('5', 2, 'Исполнено', %2, %1), ('6', NULL, 'Контроль', %1, NULL);"
                             "INSERT INTO Doc_inA (Id, Regnom, Isp, Kontrol, Date_isp, Data_isp) VALUES (90, '9', 2, 'Исполнено', %1, %2)")
                  .arg(sqlDate(-4), sqlDate(3), sqlDate(-6)));
    form()->show();
    bool seen = false;
    whenModal([&] {
        auto* w = qobject_cast<control::DisciplineWindow*>(form()->controlWindow());
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Контроль исполнения"));
        // the period is this year by default; narrowed to a fortnight around today
        w->fromBox()->setDate(today().addDays(-7));
        w->toBox()->setDate(today().addDays(7));
        QTest::mouseClick(w->showButton(), Qt::LeftButton);
        QTableWidget* t = w->table();
        QCOMPARE(t->rowCount(), 4);  // two executors, "без исполнителя", the total
        const auto row = [t](int r) {
            QStringList s;
            for (int c = 0; c < t->columnCount(); ++c)
                s << t->item(r, c)->text();
            return s.join(QLatin1Char('|'));
        };
        QCOMPARE(row(0), QStringLiteral("Иванов И.И.|3|0|1|7,0|1|1|0 %"));
        QCOMPARE(row(1), QStringLiteral("Петров П.П.|3|2|1|7,0|0|0|67 %"));
        QCOMPARE(row(2), QStringLiteral("без исполнителя|1|0|0|—|1|0|0 %"));
        QCOMPARE(row(3), QStringLiteral("Всего|7|2|2|7,0|2|1|33 %"));
        // every part of every bar is as long as its figure on one scale, end to end
        control::DisciplineChart* ch = w->chart();
        const qint64 scale = ch->figures().largest();
        QCOMPARE(scale, 3);
        for (int i = 0; i < 3; ++i) {
            const QRect first = ch->partRect(i, control::Part::OnTime);
            int x = -1, width = 0, sum = 0;
            for (const control::BarPart& bp : control::kBarParts) {
                const QRect r = ch->partRect(i, bp.part);
                const qint64 v = w->table()->item(i, control::DisciplineWindow::columnOf(bp.part))->text().toLongLong();
                QCOMPARE(r.isEmpty(), v == 0);
                if (r.isEmpty())
                    continue;
                if (x >= 0)
                    QCOMPARE(r.left(), x);
                x = r.right() + 1;
                width += r.width();
                sum += int(v);
            }
            Q_UNUSED(first);
            const int full = ch->partRect(1, control::Part::OnTime).width() + ch->partRect(1, control::Part::Late).width();
            QVERIFY2(qAbs(width * 3 - full * sum) <= 3 * 2, qPrintable(QStringLiteral("line %1: %2 of %3").arg(i).arg(width).arg(full)));
        }
        seen = true;
        w->reject();
    });
    form()->ControlAction->trigger();
    QVERIFY(seen);
    QCOMPARE(m_sink->errors, QStringList());
}

void TstControl::figureListsItsDocumentsAndEnterOpensTheCard()
{
    startWith(QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp) VALUES "
                             "('1', 1, 'Контроль', %1), ('2', 1, 'Контроль', %2), ('3', 2, 'Контроль', %2), ('4', 1, 'Контроль', %3)")
                  .arg(sqlDate(5), sqlDate(-2), sqlDate(-1)));
    const qint64 wanted = m_db->scalarOther(QStringLiteral("SELECT Id FROM Doc_in WHERE Regnom = '4'"));
    form()->show();
    form()->SpeedButton2Click();
    QStringList listed;
    whenModal([&] {
        auto* w = qobject_cast<control::DisciplineWindow*>(form()->controlWindow());
        QTableWidget* t = w->table();
        QCOMPARE(t->item(0, 0)->text(), QStringLiteral("Иванов И.И."));
        // a click on Иванов's overdue figure lists his two overdue cards
        whenModal([&] {
            control::DocumentList* l = w->documentList();
            QVERIFY(l->isVisible());
            for (int r = 0; r < l->table()->rowCount(); ++r)
                listed << l->table()->item(r, 0)->text();
            // Enter on the second (the latest due) opens its card
            l->table()->setFocus();
            l->table()->setCurrentCell(1, 0);
            QTest::keyClick(l->table(), Qt::Key_Return);
        });
        const QRect cell = t->visualItemRect(t->item(0, control::DisciplineWindow::columnOf(control::Part::Overdue)));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
    });
    form()->ControlAction->trigger();
    QCOMPARE(listed, (QStringList{QStringLiteral("2"), QStringLiteral("4")}));
    // both windows closed, the card view shows the card
    QVERIFY(!form()->controlWindow()->isVisible());
    QCOMPARE(DM1->T_inId->value().toLongLong(), wanted);
    QCOMPARE(form()->visibleView(), TForm1::View::Card);
    QCOMPARE(form()->DueLabel->text(), QStringLiteral("просрочено на 1 дн."));
    QCOMPARE(m_sink->errors, QStringList());
}

void TstControl::reportPrintsTheTableAndBars()
{
    startWith(QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp, Data_isp) VALUES "
                             "('1', 1, 'Контроль', %1, NULL), ('2', 1, 'Исполнено', %1, %1), ('3', 2, 'Исполнено', %1, %2)")
                  .arg(sqlDate(-3), sqlDate(-1)));
    control::DisciplineReport* r = control::disciplineReport();
    r->setPeriod(today().addDays(-30), today(), today());
    auto layout = r->makeLayout();
    QCOMPARE(layout->pageCount(), 1);
    const report::Page p = layout->page(0);
    QCOMPARE(p.width, 297.0);
    QCOMPARE(p.texts(QStringLiteral("Title1")), QStringList{QStringLiteral("ИСПОЛНИТЕЛЬСКАЯ ДИСЦИПЛИНА")});
    QCOMPARE(p.texts(QStringLiteral("Period")),
             QStringList{QStringLiteral("за период с %1 по %2 (срок исполнения)")
                             .arg(today().addDays(-30).toString(QStringLiteral("dd.MM.yyyy")), today().toString(QStringLiteral("dd.MM.yyyy")))});
    QCOMPARE(p.texts(QStringLiteral("Today")), QStringList{QStringLiteral("по состоянию на 07.01.2026")});
    QCOMPARE(p.texts(QStringLiteral("RowExecutor")), (QStringList{QStringLiteral("Иванов И.И."), QStringLiteral("Петров П.П."), QStringLiteral("Всего")}));
    QCOMPARE(p.texts(QStringLiteral("RowDue")), (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3")}));
    QCOMPARE(p.texts(QStringLiteral("RowOverdue")), (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")}));
    QCOMPARE(p.texts(QStringLiteral("RowLateAvg")), (QStringList{QStringLiteral("—"), QStringLiteral("2,0"), QStringLiteral("2,0")}));
    QCOMPARE(p.texts(QStringLiteral("RowShare")), (QStringList{QStringLiteral("50 %"), QStringLiteral("0 %"), QStringLiteral("33 %")}));
    // the bars: Иванов's on time and overdue halves of the full width, Петров's late half; none for the total
    QVector<const report::Primitive*> fills;
    for (const report::Primitive& x : p.primitives)
        if (x.kind == report::Primitive::Fill && x.item.startsWith(QLatin1String("Bar.")))
            fills << &x;
    QCOMPARE(fills.size(), 3);
    QCOMPARE(fills[0]->item, QStringLiteral("Bar.On_time"));
    QCOMPARE(fills[0]->fill, control::kOnTimeColour);
    QCOMPARE(fills[1]->item, QStringLiteral("Bar.Overdue"));
    QCOMPARE(fills[1]->fill, control::kOverdueColour);
    QVERIFY(qAbs(fills[1]->rect.left() - fills[0]->rect.right()) < 1e-9);
    QVERIFY(qAbs(fills[0]->rect.width() - fills[1]->rect.width()) < 1e-9);
    QCOMPARE(fills[2]->item, QStringLiteral("Bar.Late"));
    QVERIFY(qAbs(fills[2]->rect.width() - fills[0]->rect.width() / 2 * 2 / 2) < 1e-9 || qAbs(fills[2]->rect.width() * 2 - fills[0]->rect.width() * 2) < 1e-9);
    // the legend's four boxes
    int legend = 0;
    for (const report::Primitive& x : p.primitives)
        legend += x.kind == report::Primitive::Fill && x.item.startsWith(QLatin1String("Legend"));
    QCOMPARE(legend, 4);
}

void TstControl::reminderIsGivenOnceADayOrNotAtAll()
{
    startWith(QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp) VALUES ('1', 1, 'Контроль', %1), ('2', 1, 'Контроль', %2),"
                             " ('3', 1, 'Контроль', %3)")
                  .arg(sqlDate(0), sqlDate(-1), sqlDate(-8)));
    QSettings(m_state.path() + QStringLiteral("/registron/reminder.ini"), QSettings::IniFormat).clear();
    QStringList fallback;
    const auto remember = [&](const QString& t) { fallback << t; };
    // no session bus here: the launcher's tip carries the line, once on the day
    Form11->remindOfTheDay();
    QCOMPARE(Form11->reminderLine(), QStringLiteral("Сегодня срок у 1 документов, просрочено 2"));
    QVERIFY(Form11->ui->DBText1->toolTip().startsWith(QStringLiteral("Сегодня срок у 1 документов, просрочено 2\nна контроле 3")));
    QCOMPARE(control::lastReminded(QStringLiteral("Doc")), today());
    QVERIFY(!control::remindAtStart(QStringLiteral("Doc"), today(), 1, 2, nullptr, remember));
    // the next day it is given again; with nothing due or overdue, never
    QVERIFY(control::remindAtStart(QStringLiteral("Doc"), today().addDays(1), 0, 3, nullptr, remember));
    QCOMPARE(fallback, QStringList{QStringLiteral("Сегодня срок у 0 документов, просрочено 3")});
    QVERIFY(!control::remindAtStart(QStringLiteral("Doc"), today().addDays(2), 0, 0, nullptr, remember));
    // the alias file switches it off
    {
        QSettings s(db::Database::aliasFilePath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Doc/remind"), QStringLiteral("false"));
    }
    QVERIFY(!control::reminderEnabled(QStringLiteral("Doc")));
    QVERIFY(!control::remindAtStart(QStringLiteral("Doc"), today().addDays(3), 4, 4, nullptr, remember));
    QCOMPARE(fallback.size(), 1);
}

void TstControl::upgradeAddsTheKeptDueDates()
{
    // a database file of the earlier version (the upgrade is of files, whatever the row's engine)
    m_db = std::make_unique<TestDb>(TestDb::sqlite, true);
    references(*m_db);
    m_db->execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Isp, Kontrol, Date_isp) VALUES ('1', 1, 'Контроль', %1), ('2', 1, 'Контроль', %1),"
                                   " ('3', 1, 'Контроль', %2), ('4', 1, NULL, %2)")
                        .arg(sqlDate(-2), sqlDate(0)));
    {
        auto c = m_db->openOther();
        for (const QString& t : c->sql().keptCountTriggerNames(keptcounts::dueDates))
            c->exec(QStringLiteral("DROP TRIGGER %1").arg(c->quote(t)));
        c->exec(QStringLiteral("DROP TABLE Doc_in_Due"));
        c->exec(QStringLiteral("DROP INDEX Doc_in_Date_isp"));
        c->exec(QStringLiteral("DROP INDEX Doc_inA_Date_isp"));
    }
    db::Database::closeAll();
    QVERIFY(!tools::checkDatabase(m_db->dir()).isEmpty());
    // the program starts on it and says where the due figures come from
    holdToday();
    m_sink = std::make_unique<DialogSink>();
    QCOMPARE(startProgram(), 0);
    finishStartup();
    QCOMPARE(m_sink->errors, QStringList());
    QVERIFY2(Form11->ui->DBText1->toolTip().contains(QStringLiteral("registron-db upgrade")), qPrintable(Form11->ui->DBText1->toolTip()));
    endProgram();
    db::Database::closeAll();
    const QStringList added = tools::upgradeDatabase(m_db->dir());
    QVERIFY2(added.contains(QStringLiteral("Added table Doc_in_Due, kept from Doc_in")), qPrintable(added.join('\n')));
    QVERIFY(added.contains(QStringLiteral("Added index Doc_in_Date_isp of table Doc_in")));
    QCOMPARE(tools::checkDatabase(m_db->dir()), QStringList());
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT sum(n) FROM Doc_in_Due")), 3);
    // and its triggers keep it from now on
    m_db->execOther(QStringLiteral("UPDATE Doc_in SET Data_isp = %1 WHERE Regnom = '1'").arg(sqlDate(0)));
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT sum(n) FROM Doc_in_Due")), 2);
    QCOMPARE(tools::upgradeDatabase(m_db->dir()), QStringList());
}

QTEST_MAIN(TstControl)
#include "tst_control.moc"
