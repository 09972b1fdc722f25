#include "app/form11.h"
#include "app/startup.h"
#include "../platform/report/drive.h"
#include "common/dialogsink.h"
#include "common/enginesuite.h"
#include "common/sheet.h"
#include "common/testdb.h"
#include "data/dm1.h"
#include "incoming/form1.h"
#include "outgoing/form20.h"
#include "refbooks/form9.h"
#include "report/preview.h"
#include "report/page.h"
#include "report/quickrep.h"
#include "ui/application.h"
#include "ui/dbnavigator.h"
#include "ui/dbtext.h"
#include "ui_form1.h"
#include "ui_form11.h"
#include "ui_form20.h"
#include "ui_form9.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QtTest>

namespace {

// Outgoing numbers 1, 12, 15, 2 and 10 (in that order of entry); the card "2" names a client
// and a signer that no reference row has, "10" was never dispatched.
void fill(TestDb& tdb)
{
    tdb.execOther(QStringLiteral(
        "INSERT INTO Rez (Id, Rez) VALUES (1, 'Директор'), (2, 'Заместитель');"
        "INSERT INTO Client (Id, Name, Adres) VALUES (1, 'Минфин', 'Москва, Ильинка 9'), (2, 'Прокуратура', 'Тверь, Советская 1');"
        "INSERT INTO Doc_out (Nom, Date_doc, Ish_N, Avtor, Podpis, Client, Date_otpr, Resh, Date_isp) VALUES"
        " (1, '2004-02-20', '1', 'Иванов', 1, 1, '2004-02-23', 'Принято', '2004-03-10'),"
        " (2, '2004-02-21', '12', 'Петров', 2, 1, '2004-02-25', NULL, '2004-03-10'),"
        " (3, '2004-02-22', '15', 'Сидоров', 1, 2, '2004-03-01', NULL, '2004-03-12'),"
        " (4, '2004-02-22', '2', 'Кузнецов', 7, 9, '2004-02-24', NULL, NULL),"
        " (5, '2004-02-23', '10', 'Орлов', 1, 2, NULL, NULL, NULL);"
        "INSERT INTO Doc_outA (Id, Nom, Ish_N, Avtor, Podpis, Client) VALUES (100, 7, '8', 'Архивов', 1, 2), (101, 8, '7', 'Старов', 2, 1)"));
}

TForm20* form() { return static_cast<TForm20*>(Form20); }
Ui::TForm20* u() { return form()->ui; }
QString ish() { return DM1->T_outIsh_N->asString(); }
QString outgoingCount() { return Form11->ui->DBText2->text(); }
qint64 clientRow() { return DM1->T_cl->fieldByName(QStringLiteral("Id"))->asInteger(); }

void showForm()
{
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
}

// Types text key by key, Cyrillic too (QTest's own typing takes Latin-1 letters only).
void type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(w, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void click(QWidget* w, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseClick(w, b, {}, w->rect().center()); }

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

// Keys as the clerk presses them, named: "Ctrl+S", "Esc", "Tab", or a letter.
void press(const QString& keys)
{
    QWidget* w = QApplication::activeWindow();
    for (const QString& k : keys.split(QLatin1Char(' '))) {
        const QKeySequence seq(k == QLatin1String("Esc") ? QStringLiteral("Escape") : k);
        const QKeyCombination c = seq[0];
        QTest::keyClick(w->windowHandle(), c.key(), c.keyboardModifiers());
    }
}

// Steps a drop-down with the keys and, if its list opens, clicks the list's second entry.
void tryToChangeWithRealEvents(QComboBox* c)
{
    c->setFocus();
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_End, Qt::Key_Up})
        QTest::keyClick(c, k);
    QTest::keyClick(c, Qt::Key_F4);
    QCoreApplication::processEvents();
    if (c->view()->isVisible()) {
        const QModelIndex second = c->model()->index(1, 0);
        QTest::mouseClick(c->view()->viewport(), Qt::LeftButton, {}, c->view()->visualRect(second).center());
        QTRY_VERIFY(!c->view()->isVisible());
    }
}

QWidget* panel(TForm20::View v)
{
    switch (v) {
    case TForm20::View::Card: return u()->Panel1;
    case TForm20::View::Table: return u()->Panel2;
    case TForm20::View::Archive: return u()->Panel3;
    case TForm20::View::Period: return u()->Panel4;
    default: return nullptr;
    }
}

int visiblePanels()
{
    int n = 0;
    for (QWidget* p : {u()->Panel1, u()->Panel2, u()->Panel3, u()->Panel4})
        n += p->isVisible();
    return n;
}

// The rows Q5 holds now, as "outgoing number: signer / addressee".
QStringList registerRows()
{
    QStringList rows;
    db::Query* q = DM1->Q5;
    for (q->first(); !q->eof(); q->next())
        rows << QStringLiteral("%1: %2 / %3").arg(q->fieldByName(QStringLiteral("Ish_N"))->asString(),
                                                   q->fieldByName(QStringLiteral("Rez"))->asString(),
                                                   q->fieldByName(QStringLiteral("Name"))->asString());
    rows.sort();
    return rows;
}

// Every preview is seen inside its loop and closed, so no test waits on one.
struct PreviewCatcher {
    int shown = 0;
    QString title;
    std::function<void(report::PreviewWindow&)> inside;
    PreviewCatcher()
    {
        report::setPreviewHook([this](report::PreviewWindow& w) {
            ++shown;
            title = w.windowTitle();
            if (inside)
                inside(w);
            w.close();
        });
    }
    ~PreviewCatcher() { report::setPreviewHook({}); }
};

} // namespace

class TstOutgoing : public EngineSuite {
    Q_OBJECT
protected:
    void initEngine() override
    {
        m_db = std::make_unique<TestDb>();
        fill(*m_db);
        m_sink = std::make_unique<DialogSink>();
        m_previews = std::make_unique<PreviewCatcher>();
        QCOMPARE(startProgram(), 0);
        finishStartup();
    }

private slots:
    void initTestCase() { initApplication(); }
    void cleanup()
    {
        endProgram();
        m_previews.reset();
        m_sink.reset();
        m_db.reset();
    }

    void firstShowingIsTheCardViewAlone();
    void windowAndViewsStandWhereTheFormPutsThem();
    void tabRunsThroughTheVisibleView_data();
    void tabRunsThroughTheVisibleView();
    void cardKeys_data();
    void cardKeys();
    void dateBoxTakesTheShortFormTheMaskAllows();
    void viewCommands_data();
    void viewCommands();
    void toolBarButtonsLatchButAlwaysRun();
    void launcherOpensTheWindowModallyAndKeepsItsView();
    void searchByOutgoingNumberFindsNearest();
    void searchDropsOrSavesThePendingCard();
    void searchCentresTheFoundCardInTheGrid();
    void boxesTakeOnlyWhatTheirFieldsHold_data();
    void boxesTakeOnlyWhatTheirFieldsHold();
    void addresseeDropDownMovesClientsAndAddress();
    void signerIsReadOnlyOutsideTheCard();
    void clientAddedThroughTheEditorCanBeChosen();
    void archiveTransferFromCardAndTable_data();
    void archiveTransferFromCardAndTable();
    void archiveTransferWithNothingToTransfer();
    void outgoingCountFollowsPostAndDelete();
    void wasteBinEmptiesTheArchiveWithoutAQuestion();
    void clearingOnAnEarlierDatabaseSaysWhatToDoInRussian_data();
    void clearingOnAnEarlierDatabaseSaysWhatToDoInRussian();
    void archiveBoxSearchesTheArchiveByNumber();
    void printButtonSavesTheCardAsTypedThenPrintsIt();
    void periodBoxSelectsDispatchedDocuments_data();
    void periodBoxSelectsDispatchedDocuments();
    void periodBoxIsGoneAfterThePreviewAndKeepsItsDates();
    void periodBoxFailureKeepsTheBox();
    void registerExportsFromItsPreview_data();
    void registerExportsFromItsPreview();
    void referenceMenuOpensItsEditorModally_data();
    void referenceMenuOpensItsEditorModally();
    void closingKeepsViewSearchTextsAndPendingEdit();
    void everyControlIsAnnounced();

private:
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<DialogSink> m_sink;
    std::unique_ptr<PreviewCatcher> m_previews;
};

void TstOutgoing::firstShowingIsTheCardViewAlone()
{
    showForm();
    QCOMPARE(form()->windowTitle(), QStringLiteral("Регистрон (исходящие)"));
    QCOMPARE(form()->visibleView(), TForm20::View::Card);
    QCOMPARE(visiblePanels(), 1);
    for (auto* b : {u()->SpeedButton1, u()->SpeedButton2, u()->SpeedButton3, u()->SpeedButton6})
        QVERIFY(!b->isLatched());
    QCOMPARE(u()->SpeedButton1->text(), QStringLiteral("карточка"));
    QCOMPARE(u()->DateTimePicker1->date(), QDate::currentDate());
    QCOMPARE(u()->DateTimePicker2->date(), QDate(2004, 2, 23));
    QCOMPARE(u()->DateTimePicker3->date(), QDate(2004, 2, 23));
    QVERIFY(!form()->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(form()->palette().color(QPalette::Window), TForm20::kSkyBlue);
    QCOMPARE(u()->DBGrid1->color(), TForm20::kSkyBlue);
    QCOMPARE(u()->DBGrid2->color(), TForm20::kMoneyGreen);
    // the first card with its signer, addressee and address
    QCOMPARE(u()->DBEdit1->text(), QStringLiteral("1"));
    QCOMPARE(u()->DBEdit2->text(), QStringLiteral("20.02.2004"));
    QCOMPARE(u()->DBEdit3->text(), QStringLiteral("1"));
    QCOMPARE(u()->DBEdit4->text(), QStringLiteral("Иванов"));
    QCOMPARE(u()->DBLookupComboBox1->text(), QStringLiteral("Директор"));
    QCOMPARE(u()->DBLookupComboBox2->text(), QStringLiteral("Минфин"));
    QCOMPARE(u()->DBLookupText1->text(), QStringLiteral("Москва, Ильинка 9"));
    QCOMPARE(u()->DBEdit6->text(), QStringLiteral("23.02.2004"));
    QCOMPARE(u()->DBEdit7->text(), QStringLiteral("Принято"));
    QVERIFY(u()->SpeedButton7->isVisible());
    QCOMPARE(u()->SpeedButton10->toolTip(), QStringLiteral("Очистить весь архив"));
}

void TstOutgoing::viewCommands_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("view");
    const QString starts[] = {QStringLiteral("N4"), QStringLiteral("N3")};  // the period box over the table, or the table alone
    for (const QString& s : starts) {
        QTest::addRow("%s, tool bar card", qPrintable(s)) << s << "SpeedButton1" << int(TForm20::View::Card);
        QTest::addRow("%s, menu card", qPrintable(s)) << s << "N2" << int(TForm20::View::Card);
        QTest::addRow("%s, tool bar table", qPrintable(s)) << s << "SpeedButton2" << int(TForm20::View::Table);
        QTest::addRow("%s, menu table", qPrintable(s)) << s << "N3" << int(TForm20::View::Table);
        QTest::addRow("%s, tool bar register", qPrintable(s)) << s << "SpeedButton3" << int(TForm20::View::Period);
        QTest::addRow("%s, menu register", qPrintable(s)) << s << "N4" << int(TForm20::View::Period);
        QTest::addRow("%s, tool bar archive", qPrintable(s)) << s << "SpeedButton6" << int(TForm20::View::Archive);
        QTest::addRow("%s, menu archive", qPrintable(s)) << s << "N5" << int(TForm20::View::Archive);
    }
}

void TstOutgoing::viewCommands()
{
    QFETCH(QString, start);
    QFETCH(QString, command);
    QFETCH(int, view);
    showForm();
    DM1->T_out->next();
    const qint64 card = db::Table::rowId(DM1->T_out->currentRow());
    form()->findChild<QAction*>(start)->trigger();
    if (auto* b = form()->findChild<ui::SpeedButton*>(command))
        click(b);
    else
        form()->findChild<QAction*>(command)->trigger();
    QCOMPARE(int(form()->visibleView()), view);
    QCOMPARE(visiblePanels(), 1);
    QVERIFY(panel(TForm20::View(view))->isVisible());
    // visibility only: the register neither moves nor enters editing
    QCOMPARE(db::Table::rowId(DM1->T_out->currentRow()), card);
    QCOMPARE(DM1->T_out->state(), db::DataSetState::Browse);
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::toolBarButtonsLatchButAlwaysRun()
{
    showForm();
    click(u()->SpeedButton2);
    QVERIFY(u()->SpeedButton2->isLatched());
    click(u()->SpeedButton6);
    QVERIFY(u()->SpeedButton6->isLatched());
    QVERIFY(!u()->SpeedButton2->isLatched());
    u()->N2->trigger();  // the menu does not change the latch
    QCOMPARE(form()->visibleView(), TForm20::View::Card);
    QVERIFY(u()->SpeedButton6->isLatched());
    click(u()->SpeedButton6);  // released, and the command still runs
    QVERIFY(!u()->SpeedButton6->isLatched());
    QCOMPARE(form()->visibleView(), TForm20::View::Archive);
}

void TstOutgoing::launcherOpensTheWindowModallyAndKeepsItsView()
{
    Form11->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form11));
    int round = 0;
    QList<TForm20::View> shown;
    bool modal = false, launcherBlocked = false;
    const auto inside = [&] {
        modal = QApplication::activeModalWidget() == form();
        launcherBlocked = !Form11->isEnabled() || QApplication::activeModalWidget() != Form11;
        shown << form()->visibleView();
        if (round++ == 0)
            click(u()->SpeedButton2);
        form()->close();
    };
    QTimer::singleShot(0, inside);
    click(Form11->ui->SpeedButton2);  // returns once the window is closed
    QVERIFY(modal);
    QVERIFY(launcherBlocked);
    QVERIFY(!form()->isVisible());
    QTimer::singleShot(0, inside);
    click(Form11->ui->SpeedButton2);
    QCOMPARE(shown, (QList<TForm20::View>{TForm20::View::Card, TForm20::View::Table}));
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::searchByOutgoingNumberFindsNearest()
{
    showForm();
    QVERIFY(DM1->T_out->indexName().isEmpty());
    click(u()->Edit1);
    QCOMPARE(DM1->T_out->indexName(), QStringLiteral("ish"));
    type(u()->Edit1, QStringLiteral("1"));
    QCOMPARE(ish(), QStringLiteral("1"));
    type(u()->Edit1, QStringLiteral("2"));  // "12"
    QCOMPARE(ish(), QStringLiteral("12"));
    QCOMPARE(u()->DBEdit3->text(), QStringLiteral("12"));
    QCOMPARE(u()->DBLookupComboBox1->text(), QStringLiteral("Заместитель"));
    QTest::keyClick(u()->Edit1, Qt::Key_Backspace);
    type(u()->Edit1, QStringLiteral("3"));  // "13"
    QCOMPARE(ish(), QStringLiteral("15"));
    QCOMPARE(u()->DBLookupComboBox2->text(), QStringLiteral("Прокуратура"));
    QCOMPARE(u()->DBLookupText1->text(), QStringLiteral("Тверь, Советская 1"));
    u()->Edit1->selectAll();
    type(u()->Edit1, QStringLiteral("3"));  // beyond every number: the last card
    QCOMPARE(ish(), QStringLiteral("2"));
    QTest::keyClick(u()->Edit1, Qt::Key_Backspace);  // cleared: the first card
    QCOMPARE(ish(), QStringLiteral("1"));
    // the table view lists the register by outgoing number from now on
    click(u()->SpeedButton2);
    QCOMPARE(u()->DBGrid1->rowCount(), 5);
    QStringList order;
    for (DM1->T_out->first(); !DM1->T_out->eof(); DM1->T_out->next())
        order << ish();
    QCOMPARE(order, (QStringList{"1", "10", "12", "15", "2"}));
    // its own box searches the same register in the same order
    type(u()->Edit2, QStringLiteral("15"));
    QCOMPARE(ish(), QStringLiteral("15"));
    QCOMPARE(u()->DBText1->text(), QStringLiteral("Сидоров"));
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::searchDropsOrSavesThePendingCard()
{
    showForm();
    click(u()->DBNavigator1->button(ui::DBNavigator::Insert));
    QCOMPARE(DM1->T_out->state(), db::DataSetState::Insert);
    type(u()->Edit1, QStringLiteral("1"));  // an untouched new card is dropped
    QCOMPARE(DM1->T_out->state(), db::DataSetState::Browse);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out")), 5);
    u()->Edit1->clear();
    click(u()->DBNavigator1->button(ui::DBNavigator::Insert));
    type(u()->DBEdit3, QStringLiteral("11"));
    click(u()->Edit1);  // something typed: saved before the order changes
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out WHERE Ish_N = '11'")), 1);
    type(u()->Edit1, QStringLiteral("11"));
    QCOMPARE(ish(), QStringLiteral("11"));
    // a changed card is saved by typing into the table view's box
    click(u()->SpeedButton2);
    DM1->T_out->edit();
    DM1->T_outResh->setValue(QStringLiteral("Отказано"));
    type(u()->Edit2, QStringLiteral("2"));
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out WHERE Ish_N = '11' AND Resh = 'Отказано'")), 1);
    QCOMPARE(ish(), QStringLiteral("2"));
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::searchCentresTheFoundCardInTheGrid()
{
    // enough cards that the grid scrolls: numbers A000 .. A199 after the fixture's
    QString sql = QStringLiteral("INSERT INTO Doc_out (Nom, Ish_N) VALUES ");
    for (int i = 0; i < 200; ++i)
        sql += QStringLiteral("%1(%2, 'A%3')").arg(i ? QStringLiteral(", ") : QString()).arg(100 + i).arg(i, 3, 10, QLatin1Char('0'));
    m_db->execOther(sql);
    DM1->T_out->refresh();
    showForm();
    click(u()->SpeedButton2);
    ui::DBGrid* g = u()->DBGrid1;
    const int page = g->visibleRowCount();
    QVERIFY(page > 4);
    click(u()->Edit2);
    type(u()->Edit2, QStringLiteral("A1"));  // A100, the 101st card in number order
    QCOMPARE(ish(), QStringLiteral("A100"));
    const qint64 row = g->currentRow();
    QCOMPARE(row, 5 + 100);
    QCOMPARE(row - g->topRow(), qint64((page - 1) / 2));
    type(u()->Edit2, QStringLiteral("5"));  // A150
    QCOMPARE(g->currentRow() - g->topRow(), qint64((page - 1) / 2));
    // near the start there is nothing above to show
    u()->Edit2->clear();
    QCOMPARE(g->currentRow(), 0);
    QCOMPARE(g->topRow(), 0);
    // found from the card view: in the middle once the table is shown
    u()->N2->trigger();
    type(u()->Edit1, QStringLiteral("A17"));
    QCOMPARE(ish(), QStringLiteral("A170"));
    u()->N3->trigger();
    QCOMPARE(g->currentRow() - g->topRow(), qint64((page - 1) / 2));
    // a card reached another way after the search is just kept in sight
    u()->N2->trigger();
    type(u()->Edit1, QStringLiteral("0"));  // "A170" again, with nothing to move
    DM1->T_out->first();
    u()->N3->trigger();
    QCOMPARE(g->currentRow(), 0);
    QCOMPARE(g->topRow(), 0);
}

void TstOutgoing::boxesTakeOnlyWhatTheirFieldsHold_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("number: letters refused") << "DBEdit1" << "1a2б" << "12";
    QTest::newRow("number: sign, separator, exponent") << "DBEdit1" << "-1.5e3" << "-1.5e3";
    QTest::newRow("outgoing number: 12 characters") << "DBEdit3" << "ИСХ-1234567890" << "ИСХ-12345678";
    QTest::newRow("drafted by: 25 characters") << "DBEdit4" << QString(30, QChar(0x0416)) << QString(25, QChar(0x0416));
    QTest::newRow("decision: 25 characters") << "DBEdit7" << QString(26, QLatin1Char('x')) << QString(25, QLatin1Char('x'));
    QTest::newRow("dispatch date: the date mask") << "DBEdit6" << "0503041" << "05.03.2004";
}

void TstOutgoing::boxesTakeOnlyWhatTheirFieldsHold()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    showForm();
    click(u()->DBNavigator1->button(ui::DBNavigator::Insert));
    auto* e = form()->findChild<ui::DBEdit*>(box);
    e->setFocus();
    type(e, typed);
    QCOMPARE(e->text(), shown);
    click(u()->DBNavigator1->button(ui::DBNavigator::Post));
    QCOMPARE(DM1->T_out->state(), db::DataSetState::Browse);
    QVERIFY(m_sink->texts.isEmpty());
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out")), 6);
}

void TstOutgoing::addresseeDropDownMovesClientsAndAddress()
{
    showForm();
    const QString count = outgoingCount();
    QVERIFY(u()->DBLookupComboBox2->pick(2));
    QCOMPARE(DM1->T_out->state(), db::DataSetState::Edit);
    QCOMPARE(DM1->T_outClient->asInteger(), 2);
    QCOMPARE(clientRow(), 2);
    QCOMPARE(u()->DBLookupText1->text(), QStringLiteral("Тверь, Советская 1"));
    DM1->T_out->cancel();
    QCOMPARE(u()->DBLookupComboBox2->text(), QStringLiteral("Минфин"));
    DM1->T_out->next();  // "12": the same client, nothing moves
    QCOMPARE(u()->DBLookupComboBox2->text(), QStringLiteral("Минфин"));
    DM1->T_out->next();  // "15": another client, its address
    QCOMPARE(u()->DBLookupComboBox2->text(), QStringLiteral("Прокуратура"));
    QCOMPARE(u()->DBLookupText1->text(), QStringLiteral("Тверь, Советская 1"));
    QCOMPARE(outgoingCount(), count);
    DM1->T_out->next();  // "2": a client no row has: an empty drop-down, the clients stay
    QVERIFY(u()->DBLookupComboBox2->text().isEmpty());
    QVERIFY(u()->DBLookupComboBox1->text().isEmpty());
    QVERIFY(u()->DBLookupText1->text().isEmpty());
    QCOMPARE(clientRow(), 2);
    // the archive moves the clients table too; each view's address stays its own card's
    DM1->T_out->first();
    DM1->T_outA->next();
    QCOMPARE(clientRow(), 1);
    DM1->T_outA->first();
    QCOMPARE(clientRow(), 2);
    QCOMPARE(u()->DBLookupText1->text(), QStringLiteral("Москва, Ильинка 9"));
    QCOMPARE(u()->DBLookupText2->text(), QStringLiteral("Москва, Ильинка 9"));
    QCOMPARE(u()->DBLookupText3->text(), QStringLiteral("Тверь, Советская 1"));
    // picked with the mouse from the open list
    DM1->T_out->first();
    auto* c = u()->DBLookupComboBox2;
    c->setFocus();
    QTest::keyClick(c, Qt::Key_F4);  // a popup opened by a click ignores a release that follows at once
    QTRY_VERIFY(c->view()->isVisible());
    const QModelIndex second = c->model()->index(1, 0);
    QCOMPARE(second.data().toString(), QStringLiteral("Прокуратура"));
    QTest::mouseClick(c->view()->viewport(), Qt::LeftButton, {}, c->view()->visualRect(second).center());
    QTRY_VERIFY(!c->view()->isVisible());
    QCOMPARE(DM1->T_outClient->asInteger(), 2);
    QCOMPARE(u()->DBLookupText1->text(), QStringLiteral("Тверь, Советская 1"));
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::signerIsReadOnlyOutsideTheCard()
{
    showForm();
    click(u()->SpeedButton2);
    QCOMPARE(u()->DBLookupComboBox1->dropDownRows(), 7);
    QCOMPARE(u()->DBLookupComboBox3->dropDownRows(), 8);
    QCOMPARE(u()->DBLookupComboBox5->dropDownRows(), 8);
    QVERIFY(u()->DBLookupComboBox3->isReadOnly());
    QVERIFY(!u()->DBLookupComboBox3->pick(2));
    // nor by the keyboard or from its list with the mouse
    tryToChangeWithRealEvents(u()->DBLookupComboBox3);
    QCOMPARE(DM1->T_outPodpis->asInteger(), 1);
    QCOMPARE(u()->DBLookupComboBox3->text(), QStringLiteral("Директор"));
    QCOMPARE(DM1->T_out->state(), db::DataSetState::Browse);
    QVERIFY(u()->DBLookupComboBox4->pick(2));  // the addressee can be changed here
    QCOMPARE(DM1->T_outClient->asInteger(), 2);
    QCOMPARE(u()->DBLookupText2->text(), QStringLiteral("Тверь, Советская 1"));
    DM1->T_out->cancel();
    tryToChangeWithRealEvents(u()->DBLookupComboBox4);  // the same events do change the addressee
    QCOMPARE(DM1->T_out->state(), db::DataSetState::Edit);
    QCOMPARE(DM1->T_outClient->asInteger(), 2);
    DM1->T_out->cancel();
    click(u()->SpeedButton6);
    DM1->T_outA->first();
    QCOMPARE(u()->DBText3->text(), QStringLiteral("Архивов"));
    QCOMPARE(u()->DBLookupComboBox5->text(), QStringLiteral("Директор"));
    QVERIFY(!u()->DBLookupComboBox5->pick(2));
    tryToChangeWithRealEvents(u()->DBLookupComboBox5);
    QCOMPARE(DM1->T_outAPodpis->asInteger(), 1);
    QCOMPARE(DM1->T_outA->state(), db::DataSetState::Browse);
    QVERIFY(u()->DBLookupComboBox6->pick(1));
    QCOMPARE(DM1->T_outAClient->asInteger(), 1);
    QCOMPARE(u()->DBLookupText3->text(), QStringLiteral("Москва, Ильинка 9"));
    DM1->T_outA->cancel();
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::clientAddedThroughTheEditorCanBeChosen()
{
    showForm();
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<TForm9*>(QApplication::activeModalWidget());
        if (!editor)
            return;
        opened = true;
        click(editor->ui->DBNavigator1->button(ui::DBNavigator::Insert));
        type(editor->ui->DBEdit1, QStringLiteral("5"));
        type(editor->ui->DBEdit2, QStringLiteral("Мэрия"));
        type(editor->ui->DBEdit3, QStringLiteral("Тула, Ленина 2"));
        click(editor->ui->DBNavigator1->button(ui::DBNavigator::Post));
        editor->close();
    });
    click(u()->SpeedButton4);  // returns once the editor is closed
    QVERIFY(opened);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Client WHERE Id = 5")), 1);
    QVERIFY(u()->DBLookupComboBox2->pick(5));
    QCOMPARE(u()->DBLookupComboBox2->text(), QStringLiteral("Мэрия"));
    QCOMPARE(u()->DBLookupText1->text(), QStringLiteral("Тула, Ленина 2"));
    click(u()->DBNavigator1->button(ui::DBNavigator::Post));
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT Client FROM Doc_out WHERE Ish_N = '1'")), 5);
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::archiveTransferFromCardAndTable_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("button");
    QTest::newRow("card") << "SpeedButton1" << "SpeedButton7";
    QTest::newRow("table") << "SpeedButton2" << "SpeedButton9";
}

void TstOutgoing::archiveTransferFromCardAndTable()
{
    QFETCH(QString, view);
    QFETCH(QString, button);
    showForm();
    click(form()->findChild<ui::SpeedButton*>(view));
    DM1->T_out->next();  // "12", executed on 10.03, as "1" is
    DM1->T_out->edit();
    DM1->T_outResh->setValue(QStringLiteral("Исполнено"));  // unsaved: archived with it
    QCOMPARE(outgoingCount(), QStringLiteral("2"));
    click(form()->findChild<ui::SpeedButton*>(button));
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_outA WHERE Ish_N = '12' AND Resh = 'Исполнено'")), 1);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out WHERE Ish_N = '12'")), 0);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out")), 4);
    QCOMPARE(ish(), QStringLiteral("15"));  // the following card
    QVERIFY(DM1->T_outA->active());
    QCOMPARE(DM1->T_outA->recordCount(), 3);
    QCOMPARE(outgoingCount(), QStringLiteral("2"));  // 10.03 is still held by "1"
    click(form()->findChild<ui::SpeedButton*>(button));  // "15": the last card of 12.03
    QCOMPARE(outgoingCount(), QStringLiteral("1"));
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::archiveTransferWithNothingToTransfer()
{
    m_db->execOther(QStringLiteral("DELETE FROM Doc_out"));
    DM1->T_out->refresh();
    showForm();
    click(u()->SpeedButton7);
    QCOMPARE(m_sink->texts.size(), 1);
    QCOMPARE(m_sink->captions.value(0), QStringLiteral("Регистрон"));
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_outA")), 2);
    QVERIFY(DM1->T_outA->active());
    QCOMPARE(DM1->T_outA->recordCount(), 2);
    // an untouched new card is dropped, not archived
    click(u()->DBNavigator1->button(ui::DBNavigator::Insert));
    click(u()->SpeedButton7);
    QCOMPARE(m_sink->texts.size(), 2);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_outA")), 2);
    QCOMPARE(DM1->T_out->state(), db::DataSetState::Browse);
}

void TstOutgoing::outgoingCountFollowsPostAndDelete()
{
    showForm();
    QCOMPARE(outgoingCount(), QStringLiteral("2"));
    click(u()->DBNavigator1->button(ui::DBNavigator::Insert));
    u()->DBEdit8->setFocus();
    type(u()->DBEdit8, QStringLiteral("010404"));
    click(u()->DBNavigator1->button(ui::DBNavigator::Post));
    QCOMPARE(outgoingCount(), QStringLiteral("3"));
    click(u()->DBNavigator1->button(ui::DBNavigator::Delete));  // "Delete record?" answered OK
    QCOMPARE(m_sink->questions, QStringList{QStringLiteral("Delete record?")});
    QCOMPARE(outgoingCount(), QStringLiteral("2"));
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::wasteBinEmptiesTheArchiveWithoutAQuestion()
{
    showForm();
    click(u()->SpeedButton6);
    QCOMPARE(u()->DBGrid2->rowCount(), 2);
    click(u()->SpeedButton10);
    QVERIFY(m_sink->questions.isEmpty());
    QVERIFY(DM1->T_outA->active() && DM1->T_outA->isEmpty());
    QCOMPARE(u()->DBGrid2->rowCount(), 0);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_outA")), 0);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out")), 5);
    // the cleared cards are kept as one batch of the outgoing archive, with their own values
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Cleared")), 1);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT Cards FROM Cleared WHERE Archive = 'Doc_outA'")), 2);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_outA_Cleared WHERE Id = 101 AND Ish_N = '7' AND Avtor = 'Старов'")), 1);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA_Cleared")), 0);
    click(u()->SpeedButton10);  // an empty archive: nothing happens, no empty batch
    QVERIFY(m_sink->texts.isEmpty());
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Cleared")), 1);
}

void TstOutgoing::archiveBoxSearchesTheArchiveByNumber()
{
    showForm();
    click(u()->SpeedButton6);
    DM1->T_outA->first();
    QCOMPARE(DM1->T_outAIsh_N->asString(), QStringLiteral("8"));  // stored first
    click(u()->Edit3);
    type(u()->Edit3, QStringLiteral("7"));
    QCOMPARE(DM1->T_outAIsh_N->asString(), QStringLiteral("7"));
    QCOMPARE(u()->DBText3->text(), QStringLiteral("Старов"));
    u()->Edit3->clear();
    QCOMPARE(DM1->T_outAIsh_N->asString(), QStringLiteral("7"));  // the first in number order
    QVERIFY(DM1->T_out->indexName().isEmpty());  // the register keeps its order
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::printButtonSavesTheCardAsTypedThenPrintsIt()
{
    showForm();
    DM1->T_out->next();  // "12"
    u()->DBEdit4->setFocus();
    u()->DBEdit4->selectAll();
    type(u()->DBEdit4, QStringLiteral("Кузьмин"));  // typed, the box not left
    QStringList printed;
    int pages = 0;
    db::DataSetState stateWhilePrinting = db::DataSetState::Inactive;
    m_previews->inside = [&](report::PreviewWindow& w) {
        pages = w.pageCount();
        stateWhilePrinting = DM1->T_out->state();
        const report::Page& p = w.shownPage();
        for (const char* item : {"QRDBText6", "QRDBText12", "QRDBText4", "QRDBText20", "QRDBText25"})
            printed << p.texts(QString::fromLatin1(item)).value(0);
    };
    click(u()->SpeedButton8);
    QCOMPARE(m_previews->shown, 1);
    QCOMPARE(pages, 1);
    QCOMPARE(printed, (QStringList{"12", "12", "Кузьмин", "Заместитель", "Минфин"}));
    // the card printed is the card stored
    QCOMPARE(stateWhilePrinting, db::DataSetState::Browse);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out WHERE Avtor = 'Кузьмин' AND Ish_N = '12'")), 1);
    // a value the field refuses stops the command before any preview; the edit stays
    QApplication::setActiveWindow(form());
    u()->DBEdit6->setFocus();
    u()->DBEdit6->selectAll();
    type(u()->DBEdit6, QStringLiteral("310204"));
    click(u()->SpeedButton8);
    QCOMPARE(m_previews->shown, 1);
    QCOMPARE(m_sink->texts.size(), 1);
    QVERIFY2(m_sink->texts.first().contains(QLatin1String("31.02.2004")), qPrintable(m_sink->texts.first()));
    QCOMPARE(DM1->T_out->state(), db::DataSetState::Edit);
    QCOMPARE(u()->DBEdit6->text(), QStringLiteral("31.02.2004"));
    // an untouched new card prints empty and is not stored
    DM1->T_out->cancel();
    const qint64 cards = m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out"));
    DM1->T_out->insert();
    click(u()->SpeedButton8);
    QCOMPARE(m_previews->shown, 2);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out")), cards);
}

void TstOutgoing::periodBoxSelectsDispatchedDocuments_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("rows");
    const QString a = QStringLiteral("1: Директор / Минфин"), b = QStringLiteral("12: Заместитель / Минфин"),
                  c = QStringLiteral("15: Директор / Прокуратура");
    // "2" names a signer and a client that no reference row has: listed, with empty names
    QTest::newRow("both ends included") << QDate(2004, 2, 23) << QDate(2004, 3, 1) << QStringList{a, b, c, QStringLiteral("2:  / ")};
    QTest::newRow("one day") << QDate(2004, 2, 25) << QDate(2004, 2, 25) << QStringList{b};
    QTest::newRow("reversed: nothing") << QDate(2004, 3, 1) << QDate(2004, 2, 23) << QStringList{};
    QTest::newRow("before every dispatch") << QDate(2003, 1, 1) << QDate(2004, 2, 22) << QStringList{};
}

void TstOutgoing::periodBoxSelectsDispatchedDocuments()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, rows);
    showForm();
    click(u()->SpeedButton3);
    u()->DateTimePicker2->setDate(from);
    u()->DateTimePicker3->setDate(to);
    QStringList seen;
    m_previews->inside = [&](report::PreviewWindow&) { seen = registerRows(); };
    click(u()->SpeedButton5);
    rows.sort();
    QCOMPARE(seen, rows);
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::periodBoxIsGoneAfterThePreviewAndKeepsItsDates()
{
    showForm();
    click(u()->SpeedButton3);
    u()->DateTimePicker2->setDate(QDate(2004, 2, 1));
    u()->DateTimePicker3->setDate(QDate(2004, 2, 29));
    bool boxShownDuringPreview = false;
    m_previews->inside = [&](report::PreviewWindow&) { boxShownDuringPreview = u()->Panel4->isVisible(); };
    click(u()->SpeedButton5);
    QVERIFY(boxShownDuringPreview);
    QCOMPARE(m_previews->shown, 1);
    QCOMPARE(m_previews->title, QStringLiteral("Print Preview"));
    QCOMPARE(form()->visibleView(), TForm20::View::None);
    QCOMPARE(visiblePanels(), 0);
    QVERIFY(u()->ToolBar1->isVisible());
    // a card changed meanwhile is in the next register; the dates are the ones last chosen
    DM1->T_out->first();
    DM1->T_out->edit();
    DM1->T_outIsh_N->setValue(QStringLiteral("1-изм"));
    DM1->T_out->post();
    u()->N4->trigger();
    QCOMPARE(u()->DateTimePicker2->date(), QDate(2004, 2, 1));
    QCOMPARE(u()->DateTimePicker3->date(), QDate(2004, 2, 29));
    QStringList seen;
    m_previews->inside = [&](report::PreviewWindow&) { seen = registerRows(); };
    click(u()->SpeedButton5);
    QVERIFY(seen.contains(QStringLiteral("1-изм: Директор / Минфин")));
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::registerExportsFromItsPreview_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("to Excel") << "xlsx";
    QTest::newRow("to CSV") << "csv";
}

void TstOutgoing::registerExportsFromItsPreview()
{
    QFETCH(QString, format);
    m_db->execOther(QStringLiteral("UPDATE Doc_out SET Nazvan = 'О ремонте; \"срочно\"' WHERE Ish_N = '12'"));
    showForm();
    click(u()->SpeedButton3);
    u()->DateTimePicker2->setDate(QDate(2004, 2, 1));
    u()->DateTimePicker3->setDate(QDate(2004, 2, 29));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dispatched.") + format);
    m_previews->inside = [&](report::PreviewWindow& w) {
        drive::Script script(drive::chooseFile(path));
        QTest::mouseClick(drive::button(w, format == QLatin1String("xlsx") ? "toXlsx" : "toCsv"), Qt::LeftButton);
    };
    click(u()->SpeedButton5);
    QCOMPARE(m_previews->shown, 1);
    QCOMPARE(drive::filesIn(dir), QStringList{QFileInfo(path).fileName()});
    // dispatched in February: numbers 1, 12 and 2 (whose codes name no reference row)
    if (format == QLatin1String("csv")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF"
                                         "Исх №;Отправлен;Название;Кто составил;Кем подписан;Кому;Срок исполнения\r\n"
                                         "1;23.02.2004;;Иванов;Директор;Минфин;10.03.2004\r\n"
                                         "12;25.02.2004;\"О ремонте; \"\"срочно\"\"\";Петров;Заместитель;Минфин;10.03.2004\r\n"
                                         "2;24.02.2004;;Кузнецов;;;\r\n"));
    } else {
        const sheet::Sheet s = sheet::read(path);
        QCOMPARE(s.sheetNames, QStringList{QStringLiteral("Реестр исходящих")});
        QCOMPARE(s.shown("A1"), QStringLiteral("Исх №"));
        QCOMPARE(s.shown("G1"), QStringLiteral("Срок исполнения"));
        QCOMPARE(s.paneState, QStringLiteral("frozen"));
        QCOMPARE(s.lastRow, 4);
        QVERIFY(s.isNumber("A3"));
        QCOMPARE(s.shown("D4"), QStringLiteral("Кузнецов"));
        QVERIFY(!s.cells.contains(QStringLiteral("E4")) && !s.cells.contains(QStringLiteral("G4")));
        QCOMPARE(s.shown("A3"), QStringLiteral("12"));
        QVERIFY(s.isDate("B3"));
        QCOMPARE(s.shown("B3").toLongLong(), QDate(1899, 12, 30).daysTo(QDate(2004, 2, 25)));
        QCOMPARE(s.shown("C3"), QStringLiteral("О ремонте; \"срочно\""));
        QVERIFY(!s.cells.contains(QStringLiteral("C2")));
        QCOMPARE(s.shown("F2"), QStringLiteral("Минфин"));
        QVERIFY(s.isDate("G2"));
    }
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::periodBoxFailureKeepsTheBox()
{
    showForm();
    click(u()->SpeedButton3);
    m_db->execOther(QStringLiteral("DROP TABLE Rez"));
    bool previewed = false;
    m_previews->inside = [&](report::PreviewWindow&) { previewed = true; };
    click(u()->SpeedButton5);
    QCOMPARE(m_sink->texts.size(), 1);
    QVERIFY(!previewed);
    QCOMPARE(m_previews->shown, 0);
    QCOMPARE(form()->visibleView(), TForm20::View::Period);
    QVERIFY(!DM1->Q5->active());
}

void TstOutgoing::referenceMenuOpensItsEditorModally_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("caption");
    QTest::newRow("clients") << "N8" << "Клиентов";
    QTest::newRow("first resolution") << "N11" << "Авторы первой резолюции";
    QTest::newRow("second resolution") << "N24" << "Авторы второй резолюции";
    QTest::newRow("types") << "N17" << "Типы документов";
    QTest::newRow("executors") << "N18" << "Исполнители";
    QTest::newRow("constants") << "N15" << "Константы";
}

void TstOutgoing::referenceMenuOpensItsEditorModally()
{
    QFETCH(QString, item);
    QFETCH(QString, caption);
    showForm();
    QString shown;
    QTimer::singleShot(0, [&] {
        QWidget* editor = QApplication::activeModalWidget();
        if (!editor || editor == form())
            return;
        shown = editor->windowTitle();
        editor->close();
    });
    form()->findChild<QAction*>(item)->trigger();  // returns once the editor is closed
    QCOMPARE(shown, caption);
    QVERIFY(!QApplication::activeModalWidget());
    // "Авторов" holds the two resolution editors and opens none of its own
    QCOMPARE(u()->N16->menuAction()->menu(), u()->N16);
    QCOMPARE(u()->N16->actions(), (QList<QAction*>{u()->N11, u()->N24}));
}

void TstOutgoing::closingKeepsViewSearchTextsAndPendingEdit()
{
    showForm();
    click(u()->SpeedButton2);
    type(u()->Edit2, QStringLiteral("15"));
    DM1->T_out->edit();
    DM1->T_outResh->setValue(QStringLiteral("черновик"));
    form()->close();
    QVERIFY(!form()->isVisible());
    QCOMPARE(DM1->T_out->state(), db::DataSetState::Edit);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out WHERE Resh = 'черновик'")), 0);
    showForm();
    QCOMPARE(form()->visibleView(), TForm20::View::Table);
    QCOMPARE(u()->Edit2->text(), QStringLiteral("15"));
    QCOMPARE(DM1->T_outResh->asString(), QStringLiteral("черновик"));
    QCOMPARE(u()->DateTimePicker1->date(), QDate::currentDate());
}

void TstOutgoing::everyControlIsAnnounced()
{
    showForm();
    QStringList nameless;
    for (QAction* view : {u()->N2, u()->N3, u()->N5, u()->N4}) {
        view->trigger();
        for (QWidget* w : form()->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w)
                || (qobject_cast<QAbstractScrollArea*>(w) && w->focusPolicy() != Qt::NoFocus);
            if (!control || !w->isVisible() || w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
                nameless << w->objectName();
        }
    }
    nameless.removeDuplicates();
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QLatin1String(", "))));
    // a display by its caption, with its value as its text
    u()->N3->trigger();
    QAccessibleInterface* adres = QAccessible::queryAccessibleInterface(u()->DBLookupText2);
    QCOMPARE(adres->text(QAccessible::Name), QStringLiteral("Адрес: Москва, Ильинка 9"));
    QCOMPARE(adres->text(QAccessible::Value), QStringLiteral("Москва, Ильинка 9"));
    QCOMPARE(QAccessible::queryAccessibleInterface(u()->DBEdit3)->text(QAccessible::Name), QStringLiteral("Исходящий номер"));
    QCOMPARE(QAccessible::queryAccessibleInterface(u()->SpeedButton10)->text(QAccessible::Name), QStringLiteral("Очистить весь архив"));
}

void TstOutgoing::windowAndViewsStandWhereTheFormPutsThem()
{
    showForm();
    // the form gives both document windows' outer sizes (479 x 620 and 458 x 591): one frame
    // rule makes both windows
    QCOMPARE(Form1->size() - form()->size(), QSize(479 - 458, 620 - 591));
    QWidget* client = form()->centralWidget();
    QCOMPARE(u()->ToolBar1->geometry(), QRect(0, 0, client->width(), 33));
    QCOMPARE(u()->Panel1->geometry(), QRect(0, 25, 449, 520));
    QCOMPARE(u()->Panel2->geometry(), QRect(-5, 25, 454, 520));
    QCOMPARE(u()->Panel3->geometry(), QRect(-8, 24, 457, 520));
    QCOMPARE(u()->Panel4->geometry(), QRect(112, 104, 171, 113));
    // the views overlap the tool bar's lower edge, never its buttons
    for (QWidget* w : std::initializer_list<QWidget*>{u()->SpeedButton1, u()->SpeedButton2, u()->SpeedButton3, u()->SpeedButton6,
                                                     u()->DateTimePicker1}) {
        const QRect r(w->mapTo(client, QPoint(0, 0)), w->size());
        QVERIFY2(r.bottom() < u()->Panel3->y(), qPrintable(w->objectName()));
        QVERIFY(client->rect().contains(r));
    }
    // each view's controls are whole inside the window, also those added beside the form's
    for (TForm20::View v : {TForm20::View::Card, TForm20::View::Table, TForm20::View::Archive}) {
        QWidget* p = panel(v);
        for (QWidget* w : p->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QRect r(w->mapTo(client, QPoint(0, 0)), w->size());
            QVERIFY2(r.bottom() < client->height(), qPrintable(w->objectName()));
            if (!w->isHidden())
                QVERIFY2(r.right() < client->width(), qPrintable(w->objectName()));
        }
    }
}

void TstOutgoing::tabRunsThroughTheVisibleView_data()
{
    QTest::addColumn<QString>("view");  // the menu item that shows it
    QTest::addColumn<QStringList>("stops");
    QTest::newRow("card") << "N2"
                          << QStringList{"DBEdit1", "DBEdit2", "DBEdit3", "DBMemo1", "DBEdit4", "DBLookupComboBox1", "DBLookupComboBox2",
                                         "SpeedButton4", "DBEdit6", "DBEdit7", "DBEdit8", "Edit1", "DBNavigator1", "SpeedButton8",
                                         "SpeedButton7", "FilesButton", "DateTimePicker1", "DBEdit1"};
    QTest::newRow("table") << "N3"
                           << QStringList{"DBGrid1", "DBMemo2", "DBLookupComboBox3", "DBLookupComboBox4", "DBNavigator2", "Edit2",
                                          "SpeedButton9", "DateTimePicker1", "DBGrid1"};
    QTest::newRow("archive") << "N5"
                             << QStringList{"DBGrid2", "DBMemo3", "DBLookupComboBox5", "DBLookupComboBox6", "DBNavigator3", "Edit3",
                                            "SpeedButton10", "DateTimePicker1", "DBGrid2"};
    QTest::newRow("period box") << "N4" << QStringList{"DateTimePicker2", "DateTimePicker3", "SpeedButton5", "DateTimePicker1", "DateTimePicker2"};
}

void TstOutgoing::tabRunsThroughTheVisibleView()
{
    QFETCH(QString, view);
    QFETCH(QStringList, stops);
    showForm();
    QApplication::setActiveWindow(form());
    QVERIFY(QTest::qWaitForWindowActive(form()));
    // shown from another view: its first box takes the focus
    (view == QLatin1String("N2") ? u()->N3 : u()->N2)->trigger();
    form()->findChild<QAction*>(view)->trigger();
    QStringList seen{focusName()};
    for (int i = 1; i < stops.size(); ++i) {
        press(QStringLiteral("Tab"));
        seen << focusName();
    }
    QCOMPARE(seen, stops);
    QCOMPARE(DM1->T_out->state(), db::DataSetState::Browse);
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::cardKeys_data()
{
    QTest::addColumn<QString>("view");  // the menu item shown first
    QTest::addColumn<QString>("keys");  // after "Kuz" is typed into "Кем составлен" (in the card)
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("shownView");
    QTest::addColumn<int>("stored");    // cards stored with "Kuz"
    QTest::addColumn<int>("previews");
    const int browse = int(db::DataSetState::Browse), edit = int(db::DataSetState::Edit), insert = int(db::DataSetState::Insert);
    const int card = int(TForm20::View::Card), table = int(TForm20::View::Table);
    QTest::newRow("Ctrl+S saves") << "N2" << "Ctrl+S" << browse << card << 1 << 0;
    QTest::newRow("Ctrl+Enter saves") << "N2" << "Ctrl+Return" << browse << card << 1 << 0;
    QTest::newRow("Ctrl+N saves the card typed, opens a new one") << "N2" << "Ctrl+N" << insert << card << 1 << 0;
    QTest::newRow("Escape twice cancels") << "N2" << "Tab Esc Esc" << browse << card << 0 << 0;
    QTest::newRow("Escape once keeps the edit") << "N2" << "Tab Esc" << edit << card << 0 << 0;
    QTest::newRow("Ctrl+P saves and prints") << "N2" << "Ctrl+P" << browse << card << 1 << 1;
    QTest::newRow("Ctrl+N in the table: a new row there") << "N3" << "Ctrl+N" << insert << table << 0 << 0;
    QTest::newRow("Ctrl+N in the period box: a new card") << "N4" << "Ctrl+N" << insert << card << 0 << 0;
}

void TstOutgoing::cardKeys()
{
    QFETCH(QString, view);
    QFETCH(QString, keys);
    QFETCH(int, state);
    QFETCH(int, shownView);
    QFETCH(int, stored);
    QFETCH(int, previews);
    showForm();
    QApplication::setActiveWindow(form());
    QVERIFY(QTest::qWaitForWindowActive(form()));
    if (view == QLatin1String("N2")) {
        u()->DBEdit4->setFocus();
        u()->DBEdit4->selectAll();
        QTest::keyClicks(u()->DBEdit4, "Kuz");
    }
    form()->findChild<QAction*>(view)->trigger();
    press(keys);
    QCOMPARE(int(DM1->T_out->state()), state);
    QCOMPARE(int(form()->visibleView()), shownView);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out WHERE Avtor = 'Kuz'")), stored);
    QCOMPARE(m_previews->shown, previews);
    QVERIFY(m_sink->texts.isEmpty());
}

void TstOutgoing::clearingOnAnEarlierDatabaseSaysWhatToDoInRussian_data()
{
    QTest::addColumn<bool>("incoming");
    QTest::newRow("outgoing archive") << false;
    QTest::newRow("incoming archive") << true;
}

void TstOutgoing::clearingOnAnEarlierDatabaseSaysWhatToDoInRussian()
{
    QFETCH(bool, incoming);
    // a database of an earlier version: no store for the cleared cards
    m_db->execOther(QStringLiteral("DROP TABLE Cleared; DROP TABLE Doc_inA_Cleared; DROP TABLE Doc_outA_Cleared;"
                                   "INSERT INTO Doc_inA (Id, Regnom) VALUES (100, '7'), (101, '8')"));
    QWidget* window = incoming ? Form1 : form();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    ui::SpeedButton* bin = incoming ? static_cast<TForm1*>(Form1)->ui->SpeedButton10 : u()->SpeedButton10;
    (incoming ? static_cast<TForm1*>(Form1)->ui->N6 : u()->N5)->trigger();
    click(bin);
    QCOMPARE(m_sink->texts.size(), 1);
    const QString text = m_sink->texts.first();
    QVERIFY2(text.contains(QLatin1String("registron-db upgrade")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Архив не очищен")), qPrintable(text));
    // no word of its own in English: only the command to type
    QString rest = text;
    rest.remove(QLatin1String("registron-db upgrade"));
    QVERIFY2(!rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(text));
    // nothing was cleared
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM ") + (incoming ? QStringLiteral("Doc_inA") : QStringLiteral("Doc_outA"))), 2);
}

void TstOutgoing::dateBoxTakesTheShortFormTheMaskAllows()
{
    showForm();
    QApplication::setActiveWindow(form());
    QVERIFY(QTest::qWaitForWindowActive(form()));
    u()->DBEdit2->setFocus();
    u()->DBEdit2->selectAll();
    QTest::keyClicks(u()->DBEdit2, "5.3.2025");
    QCOMPARE(u()->DBEdit2->text(), QStringLiteral("_5._3.2025"));
    press(QStringLiteral("Ctrl+S"));
    QCOMPARE(DM1->T_out->state(), db::DataSetState::Browse);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out WHERE Date_doc = '2025-03-05'")), 1);
    QCOMPARE(u()->DBEdit2->text(), QStringLiteral("05.03.2025"));
    QVERIFY(m_sink->texts.isEmpty());
}

QTEST_MAIN(TstOutgoing)
#include "tst_outgoing.moc"
