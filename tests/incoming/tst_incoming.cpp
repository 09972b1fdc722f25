#include "app/form11.h"
#include "app/startup.h"
#include "common/dialogsink.h"
#include "common/enginesuite.h"
#include "common/testdb.h"
#include "data/dm1.h"
#include "incoming/form1.h"
#include "report/page.h"
#include "report/preview.h"
#include "report/quickrep.h"
#include "ui/application.h"
#include "ui/dbnavigator.h"
#include "ui/dbtext.h"
#include "ui_form1.h"
#include "ui_form11.h"

#include <QAbstractItemView>
#include <QtTest>

namespace {

using Sink = DialogSink;

// Cards with registration numbers 1, 12, 15, 2 (in that order of entry) and reference rows.
void fill(TestDb& tdb)
{
    tdb.execOther(QStringLiteral(
        "INSERT INTO Avtor (Id, Avtor) VALUES (1, 'Минфин'), (2, 'Прокуратура');"
        "INSERT INTO Tip (Id, Tip) VALUES (1, 'Письмо'), (2, 'Приказ');"
        "INSERT INTO Isp_in (Id, Isp) VALUES (1, 'Иванов И.И.'), (2, 'Петров П.П.');"
        "INSERT INTO Rez (Id, Rez) VALUES (1, 'Директор');"
        "INSERT INTO Rez2 (Id, Rez) VALUES (1, 'Зам. директора');"
        "INSERT INTO Doc_in (Regnom, Avtor, Tip, Isp, Kontrol) VALUES ('1', 1, 1, 1, 'Контроль'), ('12', 2, 2, 2, NULL),"
        " ('15', NULL, 1, 1, 'контроль'), ('2', 1, 2, 1, 'Исполнено');"
        "INSERT INTO Doc_inA (Id, Regnom, Avtor, Tip, Isp) VALUES (100, '7', 2, 2, 2), (101, '8', NULL, 9, 1)"));
}

TForm1* form() { return static_cast<TForm1*>(Form1); }
Ui::TForm1* u() { return form()->ui; }
QString regnom() { return DM1->T_inRegnom->asString(); }
QString count() { return Form11->ui->DBText1->text(); }

void showForm()
{
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
}

void click(QWidget* w, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseClick(w, b, {}, w->rect().center()); }

// The window active, as the clerk has it, so that keys reach it as typed.
void activate()
{
    showForm();
    QApplication::setActiveWindow(form());
    QVERIFY(QTest::qWaitForWindowActive(form()));
}

void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(form()->windowHandle(), k, m); }

// The control with the focus by name; a navigator's button by its navigator's name.
QString focusName()
{
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return QStringLiteral("-");
    if (qobject_cast<ui::DBNavigator*>(w->parentWidget()))
        w = w->parentWidget();
    return w->objectName();
}

// Every preview is looked into inside its loop and closed, so no test waits on one.
struct PreviewCatcher {
    int shown = 0;
    std::function<void(report::PreviewWindow&)> inside;
    PreviewCatcher()
    {
        report::setPreviewHook([this](report::PreviewWindow& w) {
            ++shown;
            if (inside)
                inside(w);
            w.close();
        });
    }
    ~PreviewCatcher() { report::setPreviewHook({}); }
};

// How many pixels of a region are drawn in pure-looking red.
int redPixels(const QImage& img, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    return n;
}

} // namespace

class TstIncoming : public EngineSuite {
    Q_OBJECT
protected:
    void initEngine() override
    {
        m_db = std::make_unique<TestDb>();
        fill(*m_db);
        m_sink = std::make_unique<Sink>();
        QCOMPARE(startProgram(), 0);
        finishStartup();
    }

private slots:
    void initTestCase() { initApplication(); }
    void cleanup()
    {
        endProgram();
        m_sink.reset();
        m_db.reset();
    }

    void firstShowingIsTheCardViewAlone();
    void viewCommands_data();
    void viewCommands();
    void toolBarButtonsLatchButAlwaysRun();
    void newCardTwiceLeavesOneEmptyCard();
    void dueDateRuleOnMouseClickOnly();
    void dueDateRuleOnEmptyRegisterCreatesACard();
    void executionRuleShowsArchiveButton();
    void failedSaveLeavesCardInEditingAndButtonHidden();
    void archiveButtonReleaseCases_data();
    void archiveButtonReleaseCases();
    void archiveButtonArchivesTheCardCurrentAtClick();
    void searchSwitchesOrderAndFindsNearest();
    void searchDropsOrSavesThePendingCard();
    void redRowsForCardsOnControlOnly();
    void archiveLabelsLookUpWithoutMovingReferences();
    void wasteBinEmptiesArchiveAtOnce();
    void closingKeepsViewAndPendingEdit();
    void emptyRegisterGivesMessagesNotCrashes();
    void hiddenViewShowsTheCurrentCardWhenShown();
    void referenceMenuOpensItsEditorModally_data();
    void referenceMenuOpensItsEditorModally();
    void everyNavigatorShowsTheTenHints();
    void datePickerStaysInsideTheWindow();
    void tableAndArchiveBoxesAreFlatOnTheViewsColour_data();
    void tableAndArchiveBoxesAreFlatOnTheViewsColour();
    void flatBoxesStayFlatAfterTheirListDroppedDown_data() { tableAndArchiveBoxesAreFlatOnTheViewsColour_data(); }
    void flatBoxesStayFlatAfterTheirListDroppedDown();
    void printButtonSavesTheCardAsTypedThenPrintsIt();
    void tabRunsThroughTheVisibleView_data();
    void tabRunsThroughTheVisibleView();
    void saveKeys_data();
    void saveKeys();
    void newCardKeys_data();
    void newCardKeys();
    void escapeTwiceCancelsTheEdit_data();
    void escapeTwiceCancelsTheEdit();
    void printKey_data();
    void printKey();
    void cardCommandsStandInTheMenuWithTheirKeys();

private:
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<Sink> m_sink;
};

void TstIncoming::firstShowingIsTheCardViewAlone()
{
    showForm();
    QCOMPARE(form()->windowTitle(), QStringLiteral("Регистрон (входящие)"));
    QCOMPARE(form()->visibleView(), TForm1::View::Card);
    for (auto* b : {u()->SpeedButton1, u()->SpeedButton2, u()->SpeedButton3, u()->SpeedButton4, u()->SpeedButton5, u()->SpeedButton6})
        QVERIFY(!b->isLatched());
    QCOMPARE(u()->DateTimePicker1->date(), QDate::currentDate());
    QCOMPARE(u()->DBEdit3->text(), QStringLiteral("1"));
    QCOMPARE(u()->DBText1->text(), QStringLiteral("Контроль"));
    QCOMPARE(u()->DBLookupComboBox1->text(), QStringLiteral("Минфин"));
    QVERIFY(!u()->SpeedButton7->isVisible());
    QCOMPARE(u()->DBEdit2->text().isEmpty() || u()->DBEdit2->text().contains(QLatin1Char('_')), true);
}

void TstIncoming::viewCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("view");
    QTest::addColumn<bool>("inserts");
    QTest::newRow("tool bar card") << "SpeedButton1" << int(TForm1::View::Card) << true;
    QTest::newRow("menu card") << "N3" << int(TForm1::View::Card) << false;
    QTest::newRow("tool bar table") << "SpeedButton2" << int(TForm1::View::Table) << false;
    QTest::newRow("menu table") << "N2" << int(TForm1::View::Table) << false;
    QTest::newRow("tool bar archive") << "SpeedButton6" << int(TForm1::View::Archive) << false;
    QTest::newRow("menu archive") << "N6" << int(TForm1::View::Archive) << false;
    QTest::newRow("tool bar queries hides every view") << "SpeedButton5" << int(TForm1::View::None) << false;
    QTest::newRow("menu queries leaves the view") << "N7" << int(TForm1::View::Table) << false;
}

void TstIncoming::viewCommands()
{
    QFETCH(QString, command);
    QFETCH(int, view);
    QFETCH(bool, inserts);
    showForm();
    u()->N2->trigger();  // start from the table view
    // the queries commands wait in the dialog's modal loop: close it from inside that loop
    QTimer::singleShot(0, [] {
        if (Form16 && Form16->isVisible())
            Form16->close();
    });
    if (auto* b = form()->findChild<ui::SpeedButton*>(command))
        click(b);
    else
        form()->findChild<QAction*>(command)->trigger();
    QCOMPARE(int(form()->visibleView()), view);
    QCOMPARE(DM1->T_in->state() == db::DataSetState::Insert, inserts);
    QVERIFY(m_sink->texts.isEmpty());
}

void TstIncoming::toolBarButtonsLatchButAlwaysRun()
{
    showForm();
    click(u()->SpeedButton2);
    QVERIFY(u()->SpeedButton2->isLatched());
    click(u()->SpeedButton6);
    QVERIFY(u()->SpeedButton6->isLatched());
    QVERIFY(!u()->SpeedButton2->isLatched());
    u()->N2->trigger();  // the menu does not change the latch
    QVERIFY(u()->SpeedButton6->isLatched());
    click(u()->SpeedButton6);  // released, and the command still runs
    QVERIFY(!u()->SpeedButton6->isLatched());
    QCOMPARE(form()->visibleView(), TForm1::View::Archive);
}

void TstIncoming::newCardTwiceLeavesOneEmptyCard()
{
    showForm();
    click(u()->SpeedButton1);
    click(u()->SpeedButton1);
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Insert);
    QVERIFY(u()->DBEdit3->text().isEmpty());
    DM1->T_in->checkBrowseMode();
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 4);
}

void TstIncoming::dueDateRuleOnMouseClickOnly()
{
    showForm();
    DM1->T_in->first();
    DM1->T_in->next();  // "12", no status
    QCOMPARE(count(), QStringLiteral("1"));
    u()->DBEdit3->setFocus();
    QTest::keyClick(u()->DBEdit3, Qt::Key_Tab);  // keyboard reaches boxes without rules
    QVERIFY(DM1->T_inKontrol->isNull());
    click(u()->DBEdit4);
    QCOMPARE(DM1->T_inKontrol->asString(), TDM1::kOnControl);
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Browse);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = '12' AND Kontrol = 'Контроль'")), 1);
    QCOMPARE(count(), QStringLiteral("2"));  // the launcher follows at once
    QCOMPARE(u()->DBText1->text(), TDM1::kOnControl);
    // a new card not saved yet is saved at once with what the boxes hold
    click(u()->SpeedButton1);
    QTest::keyClicks(u()->DBEdit3, QStringLiteral("99"));
    click(u()->DBEdit4);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = '99' AND Kontrol = 'Контроль'")), 1);
    QCOMPARE(count(), QStringLiteral("3"));
}

void TstIncoming::dueDateRuleOnEmptyRegisterCreatesACard()
{
    DM1->T_in->emptyTable();
    showForm();
    click(u()->DBEdit4);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Kontrol = 'Контроль' AND Regnom IS NULL")), 1);
    QVERIFY(m_sink->texts.isEmpty());
}

void TstIncoming::executionRuleShowsArchiveButton()
{
    showForm();
    DM1->T_in->first();  // "1", on control, no due date
    click(u()->DBEdit5);
    QCOMPARE(DM1->T_inKontrol->asString(), TDM1::kExecuted);
    QVERIFY(u()->SpeedButton7->isVisible());
    QCOMPARE(count(), QStringLiteral("0"));
    click(u()->DBEdit4);  // back on control
    QCOMPARE(DM1->T_inKontrol->asString(), TDM1::kOnControl);
    QCOMPARE(count(), QStringLiteral("1"));
}

void TstIncoming::failedSaveLeavesCardInEditingAndButtonHidden()
{
    showForm();
    DM1->T_in->first();
    u()->DBEdit2->setFocus();
    QTest::keyClicks(u()->DBEdit2, QStringLiteral("0503"));  // the year is missing
    click(u()->DBEdit5);
    // leaving the box may refuse the date too; every message is the same refusal
    QVERIFY(!m_sink->texts.isEmpty());
    for (const QString& t : std::as_const(m_sink->texts))
        QCOMPARE(t, QStringLiteral("Invalid input value.  Use escape key to abandon changes."));
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Edit);
    QCOMPARE(DM1->T_inKontrol->asString(), TDM1::kExecuted);  // set in the unsaved record
    QVERIFY(!u()->SpeedButton7->isVisible());
    QVERIFY(u()->DBEdit2->text().startsWith(QStringLiteral("05.03.20")));
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Kontrol = 'Исполнено'")), 1);  // nothing written
}

void TstIncoming::archiveButtonReleaseCases_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("releaseInside");
    QTest::addColumn<bool>("archives");
    QTest::newRow("left click") << int(Qt::LeftButton) << true << true;
    QTest::newRow("right button") << int(Qt::RightButton) << true << false;
    QTest::newRow("left, released outside") << int(Qt::LeftButton) << false << false;
}

void TstIncoming::archiveButtonReleaseCases()
{
    QFETCH(int, button);
    QFETCH(bool, releaseInside);
    QFETCH(bool, archives);
    showForm();
    DM1->T_in->last();  // "2"
    click(u()->DBEdit5);
    auto* b = u()->SpeedButton7;
    QVERIFY(b->isVisible());
    QTest::mousePress(b, Qt::MouseButton(button), {}, b->rect().center());
    QTest::mouseRelease(b, Qt::MouseButton(button), {}, releaseInside ? b->rect().center() : QPoint(-20, -20));
    QVERIFY(!b->isVisible());
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA WHERE Regnom = '2'")), archives ? 1 : 0);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), archives ? 3 : 4);
    QVERIFY(m_sink->texts.isEmpty());
}

void TstIncoming::archiveButtonArchivesTheCardCurrentAtClick()
{
    showForm();
    DM1->T_in->last();
    click(u()->DBEdit5);  // shown for card "2"
    DM1->T_in->first();   // another card; the button stays
    click(u()->SpeedButton2);
    click(u()->SpeedButton1);
    u()->N3->trigger();
    QVERIFY(u()->SpeedButton7->isVisible());
    DM1->T_in->first();
    click(u()->SpeedButton7);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA WHERE Regnom = '1'")), 1);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = '2'")), 1);
    QVERIFY(DM1->T_in_arx->active());
}

void TstIncoming::searchSwitchesOrderAndFindsNearest()
{
    showForm();
    QVERIFY(DM1->T_in->indexName().isEmpty());
    click(u()->Edit1);
    QCOMPARE(DM1->T_in->indexName(), QStringLiteral("reg"));
    QTest::keyClicks(u()->Edit1, QStringLiteral("1"));
    QCOMPARE(regnom(), QStringLiteral("1"));
    QTest::keyClicks(u()->Edit1, QStringLiteral("3"));  // "13"
    QCOMPARE(regnom(), QStringLiteral("15"));
    QTest::keyClick(u()->Edit1, Qt::Key_Backspace);
    QTest::keyClicks(u()->Edit1, QStringLiteral("6"));  // "16"
    QCOMPARE(regnom(), QStringLiteral("2"));
    u()->Edit1->setText(QStringLiteral("999"));
    QCOMPARE(regnom(), QStringLiteral("2"));  // greater than every number: the last card
    u()->Edit1->clear();
    QCOMPARE(regnom(), QStringLiteral("1"));
    // the table view's box searches the same register, in the same order
    click(u()->SpeedButton2);
    QTest::keyClicks(u()->Edit2, QStringLiteral("12"));
    QCOMPARE(regnom(), QStringLiteral("12"));
    QCOMPARE(u()->DBText2->text(), QStringLiteral("Прокуратура"));
    QCOMPARE(u()->DBText4->text(), QStringLiteral("Петров П.П."));
    QVERIFY(m_sink->texts.isEmpty());
}

void TstIncoming::searchDropsOrSavesThePendingCard()
{
    showForm();
    click(u()->SpeedButton1);
    click(u()->Edit1);  // untouched new card: dropped
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Browse);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 4);
    click(u()->SpeedButton1);
    QTest::keyClicks(u()->DBEdit3, QStringLiteral("3"));
    click(u()->Edit1);  // something typed: saved
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = '3'")), 1);
    QCOMPARE(regnom(), QStringLiteral("3"));
}

void TstIncoming::redRowsForCardsOnControlOnly()
{
    showForm();
    click(u()->SpeedButton2);
    ui::DBGrid* g = u()->DBGrid1;
    DM1->T_in->last();  // the current row is not the one on control
    u()->SpeedButton2->setFocus();  // the grid has no focus
    QApplication::processEvents();
    QImage img = g->viewport()->grab().toImage();
    QVERIFY(redPixels(img, g->cellRect(0, 1)) > 0);   // "1", on control
    QCOMPARE(redPixels(img, g->cellRect(1, 1)), 0);   // no status
    QCOMPARE(redPixels(img, g->cellRect(2, 1)), 0);   // "контроль" in lower case
    QCOMPARE(redPixels(img, g->cellRect(3, 1)), 0);   // executed
    // with the focus on the grid, the focused cell of a red row keeps the highlight
    DM1->T_in->first();
    g->setFocus();
    QApplication::processEvents();
    img = g->viewport()->grab().toImage();
    QCOMPARE(redPixels(img, g->cellRect(0, g->currentColumn())), 0);
    QVERIFY(redPixels(img, g->cellRect(0, (g->currentColumn() + 1) % 5)) > 0);
    // picking a status turns a row red once posted
    DM1->T_in->next();
    DM1->T_in->edit();
    DM1->T_inKontrol->setValue(TDM1::kOnControl);
    DM1->T_in->post();
    u()->SpeedButton2->setFocus();
    QApplication::processEvents();
    img = g->viewport()->grab().toImage();
    QVERIFY(redPixels(img, g->cellRect(1, 1)) > 0);
}

void TstIncoming::archiveLabelsLookUpWithoutMovingReferences()
{
    showForm();
    click(u()->SpeedButton6);
    DM1->T_in->first();  // author 1 is current in the authors table
    QCOMPARE(DM1->T_a->fieldByName(QStringLiteral("Id"))->asInteger(), 1);
    DM1->T_in_arx->first();
    QCOMPARE(u()->DBText7->text(), QStringLiteral("Прокуратура"));
    QCOMPARE(u()->DBText6->text(), QStringLiteral("Приказ"));
    QCOMPARE(u()->DBText5->text(), QStringLiteral("Петров П.П."));
    QCOMPARE(DM1->T_a->fieldByName(QStringLiteral("Id"))->asInteger(), 1);  // not moved
    DM1->T_in_arx->next();
    QVERIFY(u()->DBText7->text().isEmpty());  // no author
    QVERIFY(u()->DBText6->text().isEmpty());  // a code no row has
    QCOMPARE(u()->DBText5->text(), QStringLiteral("Иванов И.И."));
    // the archive's own search box finds an archived card by number
    QTest::keyClicks(u()->Edit3, QStringLiteral("7"));
    QCOMPARE(DM1->T_in_arx->fieldByName(QStringLiteral("Regnom"))->asString(), QStringLiteral("7"));
}

void TstIncoming::wasteBinEmptiesArchiveAtOnce()
{
    showForm();
    const qint64 archived = m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA"));
    QVERIFY(archived > 0);
    click(u()->SpeedButton6);
    click(u()->SpeedButton10);
    QVERIFY(DM1->T_in_arx->active() && DM1->T_in_arx->isEmpty());
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA")), 0);
    // kept as one batch, from which the clearing can be undone
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA_Cleared")), archived);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Cleared")), 1);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 4);
    click(u()->SpeedButton10);  // an empty archive: nothing happens
    QVERIFY(m_sink->texts.isEmpty());
}

void TstIncoming::closingKeepsViewAndPendingEdit()
{
    showForm();
    click(u()->SpeedButton2);
    u()->Edit2->setText(QStringLiteral("15"));
    DM1->T_in->edit();
    DM1->T_inNom->setValue(QStringLiteral("draft"));
    form()->close();
    QVERIFY(!form()->isVisible());
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Edit);
    showForm();
    QCOMPARE(form()->visibleView(), TForm1::View::Table);
    QCOMPARE(u()->Edit2->text(), QStringLiteral("15"));
    QCOMPARE(DM1->T_inNom->asString(), QStringLiteral("draft"));
}

void TstIncoming::emptyRegisterGivesMessagesNotCrashes()
{
    showForm();
    click(u()->SpeedButton2);
    auto* del = u()->DBNavigator2->button(ui::DBNavigator::Delete);
    for (int i = 0; i < 4; ++i)
        click(del);
    QVERIFY(DM1->T_in->isEmpty());
    QVERIFY(!del->isEnabled());
    QCOMPARE(count(), QStringLiteral("0"));
    click(u()->SpeedButton9);  // nothing to archive: a message, nothing else
    QCOMPARE(m_sink->texts.size(), 1);
    QVERIFY(DM1->T_in_arx->active());
    QCOMPARE(DM1->T_in_arx->recordCount(), 2);
    QCOMPARE(u()->DBGrid1->rowCount(), 0);
    u()->N3->trigger();
    QVERIFY(u()->DBEdit3->text().isEmpty());
    QVERIFY(u()->DBLookupComboBox1->text().isEmpty());
}

void TstIncoming::hiddenViewShowsTheCurrentCardWhenShown()
{
    showForm();
    click(u()->SpeedButton2);
    for (DM1->T_in->first(); !DM1->T_in->eof(); DM1->T_in->next())
        ;
    QCOMPARE(u()->DBText2->text(), QStringLiteral("Минфин"));
    u()->N3->trigger();
    QCOMPARE(u()->DBEdit3->text(), QStringLiteral("2"));
    QCOMPARE(u()->DBText1->text(), TDM1::kExecuted);
    QCOMPARE(u()->DBMemo1->text(), DM1->T_inNazvan->asString());
    DM1->T_in->first();
    u()->N2->trigger();
    QCOMPARE(u()->DBText2->text(), QStringLiteral("Минфин"));
    QCOMPARE(u()->DBText3->text(), QStringLiteral("Письмо"));
}

void TstIncoming::referenceMenuOpensItsEditorModally_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("caption");
    QTest::newRow("authors") << "N16" << "Авторы";
    QTest::newRow("first resolution") << "N11" << "Авторы первой резолюции";
    QTest::newRow("second resolution") << "N24" << "Авторы второй резолюции";
    QTest::newRow("types") << "N17" << "Типы документов";
    QTest::newRow("executors") << "N18" << "Исполнители";
    QTest::newRow("constants") << "N15" << "Константы";
}

void TstIncoming::referenceMenuOpensItsEditorModally()
{
    QFETCH(QString, item);
    QFETCH(QString, caption);
    showForm();
    QString shown;
    bool cardBlocked = false;
    QTimer::singleShot(0, [&] {
        QWidget* editor = QApplication::activeModalWidget();
        if (!editor || editor == form())
            return;
        shown = editor->windowTitle();
        // the window underneath takes no click meanwhile
        QTest::mouseClick(form()->windowHandle(), Qt::LeftButton, {}, u()->SpeedButton2->mapTo(form(), QPoint(5, 5)));
        cardBlocked = form()->visibleView() == TForm1::View::Card;
        editor->close();
    });
    form()->findChild<QAction*>(item)->trigger();  // returns once the editor is closed
    QCOMPARE(shown, caption);
    QVERIFY(cardBlocked);
    QVERIFY(!QApplication::activeModalWidget());
}

void TstIncoming::everyNavigatorShowsTheTenHints()
{
    showForm();
    const QStringList hints = {"Первая", "Предыдущая", "Следующая", "Последняя", "Новая",
                               "Удалить", "Редактировать", "Записать", "Отменить", "Восстановить"};
    for (ui::DBNavigator* n : {u()->DBNavigator1, u()->DBNavigator2, u()->DBNavigator3})
        for (int b = 0; b < ui::DBNavigator::ButtonCount; ++b) {
            QVERIFY(n->button(ui::DBNavigator::Button(b))->isVisibleTo(n));
            QCOMPARE(n->button(ui::DBNavigator::Button(b))->toolTip(), hints.at(b));
        }
}

void TstIncoming::datePickerStaysInsideTheWindow()
{
    showForm();
    const QRect picker(u()->DateTimePicker1->mapTo(form(), QPoint(0, 0)), u()->DateTimePicker1->size());
    QVERIFY2(form()->rect().contains(picker), qPrintable(QStringLiteral("%1 past %2").arg(picker.right()).arg(form()->width())));
    QCOMPARE(picker.width(), 85);
    const QRect lastButton(u()->SpeedButton6->mapTo(form(), QPoint(0, 0)), u()->SpeedButton6->size());
    QVERIFY(!picker.intersects(lastButton));
}

void TstIncoming::tableAndArchiveBoxesAreFlatOnTheViewsColour_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("table") << "N2" << QStringList{"DBMemo6", "DBLookupComboBox6", "DBMemo5", "DBLookupComboBox7", "DBMemo7"};
    QTest::newRow("archive") << "N6" << QStringList{"DBMemo10", "DBLookupComboBox9", "DBMemo9", "DBLookupComboBox8", "DBMemo8"};
}

void TstIncoming::tableAndArchiveBoxesAreFlatOnTheViewsColour()
{
    QFETCH(QString, view);
    QFETCH(QStringList, boxes);
    DM1->T_in_arx->first();
    showForm();
    form()->findChild<QAction*>(view)->trigger();
    QWidget* panel = form()->findChild<QWidget*>(view == QLatin1String("N2") ? "Panel2" : "Panel3");
    const QColor face = panel->palette().color(QPalette::Window);
    const QImage shot = panel->grab().toImage();
    for (const QString& name : boxes) {
        auto* box = panel->findChild<QWidget*>(name);
        QVERIFY(box && box->isVisible());
        if (auto* combo = qobject_cast<QComboBox*>(box))
            QVERIFY2(!combo->hasFrame(), qPrintable(name));
        else
            QCOMPARE(static_cast<QFrame*>(box)->frameShape(), QFrame::NoFrame);
        // the box's edge and its empty lower part are the view's own colour, not white
        const QRect r = box->geometry();
        for (const QPoint& pt : {r.topLeft(), QPoint(r.left() + 2, r.bottom() - 1), QPoint(r.right() - 30, r.bottom() - 1)})
            QVERIFY2(shot.pixelColor(pt) == face,
                     qPrintable(QStringLiteral("%1 at %2,%3: %4").arg(name).arg(pt.x()).arg(pt.y()).arg(shot.pixelColor(pt).name())));
    }
}

void TstIncoming::flatBoxesStayFlatAfterTheirListDroppedDown()
{
    QFETCH(QString, view);
    QFETCH(QStringList, boxes);
    DM1->T_in_arx->first();
    showForm();
    form()->findChild<QAction*>(view)->trigger();
    QWidget* panel = form()->findChild<QWidget*>(view == QLatin1String("N2") ? "Panel2" : "Panel3");
    for (const QString& name : boxes) {
        auto* combo = panel->findChild<QComboBox*>(name);
        if (!combo)
            continue;
        QStyle* const flat = combo->style();
        QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(combo->width() - 5, combo->height() / 2));
        if (QWidget* popup = combo->view()->window(); popup->isVisible())
            QTest::keyClick(combo->view(), Qt::Key_Escape);
        QTRY_VERIFY(!combo->view()->window()->isVisible());
        QVERIFY2(combo->style() == flat, qPrintable(name));
    }
    // drawn as before: the view's colour at the boxes' edges
    const QColor face = panel->palette().color(QPalette::Window);
    const QImage shot = panel->grab().toImage();
    for (const QString& name : boxes) {
        const QRect r = panel->findChild<QWidget*>(name)->geometry();
        for (const QPoint& pt : {r.topLeft(), QPoint(r.left() + 2, r.bottom() - 1), QPoint(r.right() - 30, r.bottom() - 1)})
            QVERIFY2(shot.pixelColor(pt) == face, qPrintable(name));
    }
}

void TstIncoming::printButtonSavesTheCardAsTypedThenPrintsIt()
{
    PreviewCatcher previews;
    showForm();
    QCOMPARE(regnom(), QStringLiteral("1"));
    u()->DBEdit3->setFocus();
    u()->DBEdit3->selectAll();
    QTest::keyClicks(u()->DBEdit3, "77");  // typed, the box not left
    QString printed;
    db::DataSetState stateWhilePrinting = db::DataSetState::Inactive;
    previews.inside = [&](report::PreviewWindow& w) {
        stateWhilePrinting = DM1->T_in->state();
        printed = w.shownPage().texts(QStringLiteral("QRDBText10")).value(0);
    };
    click(u()->SpeedButton8);
    QCOMPARE(previews.shown, 1);
    QCOMPARE(printed, QStringLiteral("77"));
    // the card printed is the card stored
    QCOMPARE(stateWhilePrinting, db::DataSetState::Browse);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = '77'")), 1);
    // a value the field refuses stops the command before any preview; the edit stays
    QApplication::setActiveWindow(form());
    u()->DBEdit2->setFocus();
    u()->DBEdit2->selectAll();
    QTest::keyClicks(u()->DBEdit2, "310204");
    click(u()->SpeedButton8);
    QCOMPARE(previews.shown, 1);
    QCOMPARE(m_sink->texts.size(), 1);
    QVERIFY2(m_sink->texts.first().contains(QLatin1String("31.02.2004")), qPrintable(m_sink->texts.first()));
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Edit);
    QCOMPARE(u()->DBEdit2->text(), QStringLiteral("31.02.2004"));
}

void TstIncoming::tabRunsThroughTheVisibleView_data()
{
    QTest::addColumn<QString>("view");  // the menu item that shows it
    QTest::addColumn<QStringList>("stops");
    QTest::newRow("card") << "N3"
                          << QStringList{"DBEdit1", "DBEdit2", "DBEdit3", "DBLookupComboBox1", "DBLookupComboBox3", "DBLookupComboBox2",
                                         "DBMemo1", "DBLookupComboBox4", "DBMemo2", "DBLookupComboBox5", "DBMemo3", "DBMemo4", "DBEdit4",
                                         "DBEdit5", "Edit1", "DBNavigator1", "SpeedButton8", "FilesButton", "DateTimePicker1", "DBEdit1"};
    QTest::newRow("table") << "N2"
                           << QStringList{"DBGrid1", "DBMemo6", "DBLookupComboBox6", "DBMemo5", "DBLookupComboBox7", "DBMemo7", "DBNavigator2",
                                          "Edit2", "SpeedButton9", "DateTimePicker1", "DBGrid1"};
    QTest::newRow("archive") << "N6"
                             << QStringList{"DBGrid2", "DBMemo10", "DBLookupComboBox9", "DBMemo9", "DBLookupComboBox8", "DBMemo8",
                                            "DBNavigator3", "Edit3", "SpeedButton10", "DateTimePicker1", "DBGrid2"};
}

void TstIncoming::tabRunsThroughTheVisibleView()
{
    QFETCH(QString, view);
    QFETCH(QStringList, stops);
    activate();
    // shown from another view: its first box takes the focus
    (view == QLatin1String("N3") ? u()->N2 : u()->N3)->trigger();
    form()->findChild<QAction*>(view)->trigger();
    QStringList seen{focusName()};
    for (int i = 1; i < stops.size(); ++i) {
        key(Qt::Key_Tab);
        seen << focusName();
    }
    QCOMPARE(seen, stops);
    // back the same way
    QStringList back{focusName()};
    for (int i = 1; i < stops.size(); ++i) {
        key(Qt::Key_Backtab);
        back.prepend(focusName());
    }
    QCOMPARE(back, stops);
    // reaching the date boxes with the keys runs no rule
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Browse);
    QCOMPARE(DM1->T_inKontrol->asString(), TDM1::kOnControl);
    QVERIFY(m_sink->texts.isEmpty());
}

void TstIncoming::saveKeys_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("where");  // the stored row that shows the text typed
    QTest::newRow("Ctrl+S in a box") << "DBEdit3" << int(Qt::Key_S) << int(Qt::ControlModifier) << "Regnom = '17'";
    QTest::newRow("Ctrl+Enter in a box") << "DBEdit3" << int(Qt::Key_Return) << int(Qt::ControlModifier) << "Regnom = '17'";
    QTest::newRow("Ctrl+Enter in a memo: no new line") << "DBMemo1" << int(Qt::Key_Return) << int(Qt::ControlModifier) << "Nazvan LIKE '17'";
    QTest::newRow("keypad Ctrl+Enter") << "DBEdit3" << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier) << "Regnom = '17'";
}

void TstIncoming::saveKeys()
{
    QFETCH(QString, box);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, where);
    activate();
    auto* w = form()->findChild<QWidget*>(box);
    w->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->selectAll();
    else
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, "17");  // typed, the box not left
    ::key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Browse);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE ") + where), 1);
    QVERIFY(w->hasFocus());  // the clerk goes on where he was
    QVERIFY(m_sink->texts.isEmpty());
    // a refused save keeps the card in editing with what was typed
    u()->DBEdit2->setFocus();
    u()->DBEdit2->selectAll();
    QTest::keyClicks(u()->DBEdit2, "310204");
    ::key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(m_sink->texts.size(), 1);
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Edit);
    QCOMPARE(u()->DBEdit2->text(), QStringLiteral("31.02.2004"));
}

void TstIncoming::newCardKeys_data()
{
    QTest::addColumn<QString>("view");  // the menu item shown first
    QTest::addColumn<QString>("box");   // the control with the focus; empty: the view's first
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("inserts");
    QTest::addColumn<int>("shownView");
    const int card = int(TForm1::View::Card), table = int(TForm1::View::Table);
    QTest::newRow("Ctrl+N in the card") << "N3" << "DBEdit3" << int(Qt::Key_N) << int(Qt::ControlModifier) << true << card;
    QTest::newRow("Ctrl+N in the table: a new row") << "N2" << "" << int(Qt::Key_N) << int(Qt::ControlModifier) << true << table;
    QTest::newRow("Insert on the navigator") << "N3" << "DBNavigator1" << int(Qt::Key_Insert) << 0 << true << card;
    QTest::newRow("Insert on a drop-down") << "N3" << "DBLookupComboBox1" << int(Qt::Key_Insert) << 0 << true << card;
    QTest::newRow("Insert on the grid") << "N2" << "" << int(Qt::Key_Insert) << 0 << true << table;
    QTest::newRow("Insert in a text box types nothing") << "N3" << "DBEdit3" << int(Qt::Key_Insert) << 0 << false << card;
    QTest::newRow("Insert in a memo types nothing") << "N3" << "DBMemo1" << int(Qt::Key_Insert) << 0 << false << card;
}

void TstIncoming::newCardKeys()
{
    QFETCH(QString, view);
    QFETCH(QString, box);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, inserts);
    QFETCH(int, shownView);
    activate();
    form()->findChild<QAction*>(view)->trigger();
    if (QWidget* w = box.isEmpty() ? nullptr : form()->findChild<QWidget*>(box)) {
        if (auto* nav = qobject_cast<ui::DBNavigator*>(w))
            w = nav->button(ui::DBNavigator::Next);
        w->setFocus();
    }
    const qint64 cards = m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in"));
    ::key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(DM1->T_in->state(), inserts ? db::DataSetState::Insert : db::DataSetState::Browse);
    QCOMPARE(int(form()->visibleView()), shownView);
    if (inserts)
        QVERIFY(DM1->T_inRegnom->asString().isEmpty());
    else
        QCOMPARE(regnom(), QStringLiteral("1"));
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), cards);  // nothing stored yet
    QVERIFY(m_sink->texts.isEmpty());
}

void TstIncoming::escapeTwiceCancelsTheEdit_data()
{
    QTest::addColumn<QStringList>("keys");  // after typing into Regnom and moving on to Avtor
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("Escape twice") << QStringList{"Esc", "Esc"} << true;
    QTest::newRow("Escape once") << QStringList{"Esc"} << false;
    QTest::newRow("another key between") << QStringList{"Esc", "Left", "Esc"} << false;
    QTest::newRow("restoring a box counts as the first") << QStringList{"Backtab", "x", "Esc", "Esc"} << true;
}

void TstIncoming::escapeTwiceCancelsTheEdit()
{
    QFETCH(QStringList, keys);
    QFETCH(bool, cancelled);
    activate();
    u()->DBEdit3->setFocus();
    u()->DBEdit3->selectAll();
    QTest::keyClicks(u()->DBEdit3, "17");
    key(Qt::Key_Tab);  // the text goes into the record
    QCOMPARE(DM1->T_inRegnom->asString(), QStringLiteral("17"));
    for (const QString& k : keys)
        key(k == QLatin1String("Esc") ? Qt::Key_Escape : k == QLatin1String("Left") ? Qt::Key_Left : k == QLatin1String("Backtab") ? Qt::Key_Backtab : Qt::Key_X);
    QCOMPARE(DM1->T_in->state(), cancelled ? db::DataSetState::Browse : db::DataSetState::Edit);
    QCOMPARE(u()->DBEdit3->text(), cancelled ? QStringLiteral("1") : QStringLiteral("17"));
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Regnom = '17'")), 0);
    QVERIFY(m_sink->texts.isEmpty());
}

void TstIncoming::printKey_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("previews");
    QTest::newRow("card") << "N3" << 1;
    QTest::newRow("table") << "N2" << 1;
    QTest::newRow("archive: no card of its own") << "N6" << 0;
}

void TstIncoming::printKey()
{
    QFETCH(QString, view);
    QFETCH(int, previews);
    PreviewCatcher catcher;
    QString printed;
    catcher.inside = [&](report::PreviewWindow& w) { printed = w.shownPage().texts(QStringLiteral("QRDBText10")).value(0); };
    activate();
    form()->findChild<QAction*>(view)->trigger();
    key(Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(catcher.shown, previews);
    if (previews)
        QCOMPARE(printed, QStringLiteral("1"));
    QVERIFY(m_sink->texts.isEmpty());
}

void TstIncoming::cardCommandsStandInTheMenuWithTheirKeys()
{
    showForm();
    QStringList items;
    for (QAction* a : u()->N1->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->shortcut().isEmpty() ? QString() : QLatin1Char(' ') + a->shortcut().toString()));
    QCOMPARE(items, (QStringList{"Таблица", "Карточка", "Реестр", "На контроле", "Запросы", "Архив", "-", "Новая карточка Ctrl+N",
                                 "Записать карточку Ctrl+S", "Отменить изменения\tEsc, Esc", "Печать карточки Ctrl+P", "-",
                                 "Поиск документов... Ctrl+F", "-", "Контроль исполнения", "-", "Файлы карточки...", "-", "История Ctrl+H", "Журнал изменений"}));
    // the navigators' hints stay as they are; their keys are told to assistive tools
    for (ui::DBNavigator* nav : {u()->DBNavigator1, u()->DBNavigator2, u()->DBNavigator3}) {
        QCOMPARE(nav->button(ui::DBNavigator::Post)->toolTip(), QStringLiteral("Записать"));
        QCOMPARE(nav->button(ui::DBNavigator::Post)->accessibleDescription(), QStringLiteral("Ctrl+S или Ctrl+Enter"));
        QCOMPARE(nav->button(ui::DBNavigator::Insert)->accessibleDescription(), QStringLiteral("Ctrl+N или Insert"));
        QCOMPARE(nav->button(ui::DBNavigator::Cancel)->accessibleDescription(), QStringLiteral("Escape дважды"));
    }
    // the menu's cancel does what two Escapes do
    DM1->T_in->edit();
    DM1->T_inRegnom->setValue(QStringLiteral("17"));
    form()->findChild<QAction*>(QStringLiteral("CancelCard"))->trigger();
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Browse);
    QCOMPARE(regnom(), QStringLiteral("1"));
}

QTEST_MAIN(TstIncoming)
#include "tst_incoming.moc"
