// The incoming reports: the card and the lists item by item, their data, the commands that show
// them, the queries dialog and the printing tool.
#include "app/startup.h"
#include "common/dialogsink.h"
#include "common/enginesuite.h"
#include "common/sheet.h"
#include "common/testdb.h"
#include "../platform/report/drive.h"
#include "data/dm1.h"
#include "incoming/form1.h"
#include "incoming/form16.h"
#include "report/preview.h"
#include "reports/incoming.h"
#include "ui/datepicker.h"
#include "ui/dbgrid.h"
#include "ui/dblookupcombobox.h"
#include "ui/speedbutton.h"
#include "ui_form1.h"

#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QtTest>

using report::Page;
using report::Primitive;

namespace {

const QString kLongTitle = QStringLiteral("Очень длинное название документа, которое не помещается в свою рамку на карточке контроля "
                                          "и продолжается дальше строка за строкой до самого конца рамки и ещё дальше, "
                                          "так что нижние строки не печатаются вовсе. ")
                               .repeated(2);

// Reference rows, and cards 1..n: card i has type (i / 3) % 3 + 1 and executor ((i / 2) % 2) + 1,
// every third card on control; card 2 has codes no reference row has.
void fill(TestDb& tdb, int cards)
{
    QString sql = QStringLiteral(
        "INSERT INTO Avtor (Id, Avtor) VALUES (1, 'Минфин'), (2, 'Прокуратура');"
        "INSERT INTO Tip (Id, Tip) VALUES (1, 'Письмо'), (2, 'Приказ'), (3, 'Справка'), (4, 'Письмо');"
        "INSERT INTO Isp_in (Id, Isp) VALUES (1, 'Иванов И.И.'), (2, 'Петров П.П.');"
        "INSERT INTO Rez (Id, Rez) VALUES (1, 'Директор'), (2, 'Главный инженер');"
        "INSERT INTO Rez2 (Id, Rez) VALUES (1, 'Зам. директора'), (2, 'Юрист');"
        "UPDATE Constant SET Vedom = 'Министерство', Mesto = 'г. Самара', Name = 'Центр', Boss = 'Босс', Otv = 'Кузнецова М.В.';");
    for (int i = 1; i <= cards; ++i) {
        const bool unknown = i == 2;
        sql += QStringLiteral("INSERT INTO Doc_in (Nom, \"Date\", Regnom, Tip, Avtor, Nazvan, Isp, Date_isp, Kontrol, A1_rez, A2_rez, Rez1, Rez2) "
                              "VALUES ('N%1', '2024-01-%2', '%1', %3, %4, 'Название %1', %5, '2024-02-%2', %6, %7, %8, 'Резолюция %1', 'Вторая %1');")
                   .arg(i)
                   .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                   .arg(unknown ? 9 : (i / 3) % 3 + 1)
                   .arg(unknown ? 9 : i % 2 + 1)
                   .arg(unknown ? 9 : (i / 2) % 2 + 1)
                   .arg(i % 3 == 0 ? QStringLiteral("'Контроль'") : QStringLiteral("NULL"))
                   .arg(unknown ? 9 : 1 + i % 2)
                   .arg(unknown ? 9 : 2 - i % 2);
    }
    tdb.execOther(sql);
}

QString typeOf(int i) { return i == 2 ? QString() : QStringList{QStringLiteral("Письмо"), QStringLiteral("Приказ"), QStringLiteral("Справка")}[(i / 3) % 3]; }
QString executorOf(int i) { return i == 2 ? QString() : (i / 2) % 2 ? QStringLiteral("Петров П.П.") : QStringLiteral("Иванов И.И."); }

TForm1* form() { return static_cast<TForm1*>(Form1); }
TForm16* dialog() { return static_cast<TForm16*>(Form16); }

const Primitive* firstText(const Page& p, const QString& item)
{
    for (const Primitive& x : p.primitives)
        if (x.item == item && x.kind == Primitive::Text)
            return &x;
    return nullptr;
}

QString text(const Page& p, const QString& item) { return p.texts(item).join(QLatin1Char(' ')); }

// Runs a command that ends in a preview; gives back the pages it showed and closes it.
struct Shown {
    QVector<Page> pages;
    QString status;
    bool dialogVisible = false;
    int count = 0;
};

Shown preview(const std::function<void()>& command, int pagesToRead = 1)
{
    Shown s;
    report::setPreviewHook([&](report::PreviewWindow& w) {
        ++s.count;
        // a long list is counted once its first page is painted
        if (!QTest::qWaitFor([&] { return w.counted(); }))
            qWarning("the preview never counted its pages");
        s.status = w.statusText();
        s.dialogVisible = Form16 && Form16->isVisible();
        for (int i = 0; i < std::min(pagesToRead, w.pageCount()); ++i) {
            w.goToPage(i);
            s.pages << w.shownPage();
        }
        w.close();
    });
    command();
    report::setPreviewHook({});
    return s;
}

QStringList column(const QVector<Page>& pages, const char* item)
{
    QStringList out;
    for (const Page& p : pages)
        for (const Primitive& x : p.primitives)
            if (x.item == QLatin1String(item) && x.kind == Primitive::Text)
                out << x.text;
    return out;
}

int rows(const Page& p) { return int(std::count_if(p.primitives.begin(), p.primitives.end(), [](const Primitive& x) { return x.item == QLatin1String("QRShape3"); })); }

} // namespace

class TstReports : public EngineSuite {
    Q_OBJECT
protected:
    void initEngine() override
    {
        m_db = std::make_unique<TestDb>();
        fill(*m_db, 45);
        m_sink = std::make_unique<DialogSink>();
        QCOMPARE(startProgram(), 0);
        finishStartup();
    }

private slots:
    void initTestCase() { initApplication(); }
    void cleanup()
    {
        report::setPreviewHook({});
        endProgram();
        m_sink.reset();
        m_db.reset();
    }

    void cardItems_data();
    void cardItems();
    void cardPrintsTheNamesOfItsOwnKeys();
    void cardCutsLongMemosAndKeepsEmptyHeadings();
    void cardFromCardViewAndGridDoubleClick();
    void listItems_data();
    void listItems();
    void fullRegisterRowsAndEndState();
    void fullRegisterSnapshotWhileAnotherCopyCommits();
    void onControlListFromToolBarAndMenu();
    void headingRulesWholeAtWholePageZoom_data();
    void headingRulesWholeAtWholePageZoom();
    void queriesDialogFirstOpening();
    void queriesDialogSelections_data();
    void queriesDialogSelections();
    void queriesDialogKeepsItsState();
    void printTool_data();
    void printTool();
    void printToolKeepsItsOptionsUnderAnyDisplay_data();
    void printToolKeepsItsOptionsUnderAnyDisplay();
    void printToolPrintsAnEmptyCardOfAnEmptyRegister_data();
    void printToolPrintsAnEmptyCardOfAnEmptyRegister();
    void savingALongRegisterFromThePreview();
    void printToolShowsProgressOnATerminalOnly_data();
    void printToolShowsProgressOnATerminalOnly();
    void exportFromEveryListPreview_data();
    void exportFromEveryListPreview();
    void exportStoppedFromThePreviewLeavesNoFile();
    void exportTool_data();
    void exportTool();

private:
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<DialogSink> m_sink;
};

void TstReports::cardItems_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("pt");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    const auto row = [](const char* a, const char* b, const QString& t, double l, double top, double pt, bool bold = false, bool italic = false) {
        QTest::newRow(a) << QString::fromLatin1(a) << QString::fromLatin1(b) << t << l << top << pt << bold << italic;
    };
    // card 4: type Приказ, author Минфин, executor Иванов, first resolution by Директор, second by Юрист
    row("QRDBText17", "QRDBText16", QStringLiteral("Министерство"), 6.3, 2.1, 6);
    row("QRLabel7", "QRLabel17", QStringLiteral("Вручена:"), 63.5, 2.1, 8);
    row("QRDBText19", "QRDBText18", QStringLiteral("г. Самара"), 6.3, 6.3, 6);
    row("QRDBText20", "QRDBText21", QStringLiteral("Центр"), 6.3, 10.6, 6);
    row("QRLabel1", "QRLabel4", QStringLiteral("КАРТОЧКА КОНТРОЛЯ №"), 14.8, 17.2, 12, true);
    row("QRDBText10", "QRDBText15", QStringLiteral("4"), 69.8, 17.2, 12, true);
    row("QRLabel10", "QRLabel18", QStringLiteral("Тип документа:"), 4.2, 25.4, 8);
    row("QRDBText1", "QRDBText12", QStringLiteral("Приказ"), 25.9, 25.4, 8);
    row("QRLabel5", "QRLabel9", QStringLiteral("Документ № :"), 59.8, 25.4, 8);
    row("QRDBText6", "QRDBText14", QStringLiteral("N4"), 79.4, 25.4, 8);
    row("QRLabel12", "QRLabel19", QStringLiteral("Кем издан:"), 4.2, 29.6, 8);
    row("QRDBText5", "QRDBText13", QStringLiteral("Минфин"), 19.6, 29.6, 8);
    row("QRLabel6", "QRLabel14", QStringLiteral("Дата:"), 59.3, 29.6, 8);
    row("QRDBText2", "QRDBText8", QStringLiteral("05.01.2024"), 67.7, 29.6, 8);
    row("QRLabel3", "QRLabel21", QStringLiteral("Название"), 4.2, 36.0, 8);
    row("QRDBRichText1", "QRDBRichText4", QStringLiteral("Название 4"), 4.2, 40.2, 10, false, true);
    row("QRLabel13", "QRLabel20", QStringLiteral("Резолюция 1"), 4.2, 59.3, 8, false, true);
    row("QRDBText27", "QRDBText22", QStringLiteral("Директор"), 23.3, 59.3, 8, false, true);
    row("QRDBRichText2", "QRDBRichText5", QStringLiteral("Резолюция 4"), 4.2, 63.5, 10, false, true);
    row("QRLabel2", "QRLabel22", QStringLiteral("Резолюция 2"), 4.2, 84.7, 8, false, true);
    row("QRDBText7", "QRDBText29", QStringLiteral("Юрист"), 23.3, 84.7, 8, false, true);
    row("QRDBRichText3", "QRDBRichText6", QStringLiteral("Вторая 4"), 4.2, 91.0, 10, false, true);
    row("QRLabel8", "QRLabel15", QStringLiteral("Срок исполнения"), 4.2, 105.8, 8);
    row("QRDBText3", "QRDBText9", QStringLiteral("05.02.2024"), 28.6, 105.8, 8, true);
    row("QRDBText30", "QRDBText26", QStringLiteral("Иванов И.И."), 72.0, 110.1, 8);
    row("QRLabel11", "QRLabel16", QStringLiteral("Подпись исполнителя:"), 4.2, 111.7, 8);
    row("QRLabel25", "QRLabel26", QStringLiteral("Отметка об исполнении"), 4.2, 118.0, 8);
    row("QRDBText24", "QRDBText25", QStringLiteral("Кузнецова М.В."), 72.0, 122.8, 8);
    row("QRLabel23", "QRLabel24", QStringLiteral("Делопроизводитель"), 4.2, 123.8, 8);
}

void TstReports::cardItems()
{
    QFETCH(QString, item);
    QFETCH(QString, second);
    QFETCH(QString, text);
    QFETCH(double, left);
    QFETCH(double, top);
    QFETCH(double, pt);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QVERIFY(DM1->T_in->locate(QStringLiteral("Regnom"), QStringLiteral("4")));
    auto l = QuickReport10()->makeLayout();
    QCOMPARE(l->pageCount(), 1);
    const Page p = l->page(0);
    QCOMPARE(p.width, 210.0);
    for (const auto& [name, dx] : {std::pair{item, 0.0}, std::pair{second, 95.25}}) {
        const Primitive* x = firstText(p, name);
        QVERIFY2(x, qPrintable(name));
        QCOMPARE(report::Page{p}.texts(name).join(QLatin1Char(' ')), text);
        QVERIFY(qAbs(x->rect.left() - (10 + left + dx)) < 0.05);
        QVERIFY(qAbs(x->rect.top() - (10 + top)) < 0.05);
        QCOMPARE(x->font.family, QStringLiteral("Arial"));
        QCOMPARE(x->font.pointSize, pt);
        QCOMPARE(x->font.bold, bold);
        QCOMPARE(x->font.italic, italic);
    }
    // the due date alone prints without a white background
    QCOMPARE(firstText(p, item)->opaque, item != QLatin1String("QRDBText3") && !item.startsWith(QLatin1String("QRDBRich")));
}

void TstReports::cardPrintsTheNamesOfItsOwnKeys()
{
    // the reference tables stand elsewhere (a pick in the queries dialog, an editor's grid)
    QVERIFY(DM1->T_in->locate(QStringLiteral("Regnom"), QStringLiteral("5")));  // type Приказ, executor Иванов
    DM1->T_tip->first();
    DM1->T_isp->last();
    Page p = QuickReport10()->makeLayout()->page(0);
    QCOMPARE(text(p, "QRDBText1"), QStringLiteral("Приказ"));
    QCOMPARE(text(p, "QRDBText30"), QStringLiteral("Иванов И.И."));
    QCOMPARE(text(p, "QRDBText5"), QStringLiteral("Прокуратура"));
    QCOMPARE(text(p, "QRDBText27"), QStringLiteral("Главный инженер"));
    QCOMPARE(text(p, "QRDBText7"), QStringLiteral("Зам. директора"));
    // both copies carry the same values
    for (const char* pair : {"QRDBText1 QRDBText12", "QRDBText10 QRDBText15", "QRDBRichText1 QRDBRichText4", "QRDBText24 QRDBText25",
                             "QRSysData1 QRSysData2", "QRDBText20 QRDBText21"}) {
        const QStringList names = QString::fromLatin1(pair).split(QLatin1Char(' '));
        QCOMPARE(p.texts(names[1]), p.texts(names[0]));
    }
    // codes that no reference row has print empty names; the card's own fields still print
    QVERIFY(DM1->T_in->locate(QStringLiteral("Regnom"), QStringLiteral("2")));
    p = QuickReport10()->makeLayout()->page(0);
    for (const char* item : {"QRDBText1", "QRDBText5", "QRDBText27", "QRDBText7", "QRDBText30"})
        QVERIFY2(p.texts(QString::fromLatin1(item)).isEmpty(), item);
    QCOMPARE(text(p, "QRDBText10"), QStringLiteral("2"));
    // a card being edited prints what its edit buffer holds
    DM1->T_in->edit();
    DM1->T_inNom->setAsString(QStringLiteral("изм"));
    p = QuickReport10()->makeLayout()->page(0);
    QCOMPARE(text(p, "QRDBText6"), QStringLiteral("изм"));
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Edit);
    DM1->T_in->cancel();
}

void TstReports::cardCutsLongMemosAndKeepsEmptyHeadings()
{
    QVERIFY(DM1->T_in->locate(QStringLiteral("Regnom"), QStringLiteral("7")));
    DM1->T_in->edit();
    DM1->T_inNazvan->setAsString(kLongTitle);
    DM1->T_inRez1->clear();
    DM1->T_inDate_isp->clear();
    DM1->T_in->post();
    const Page p = QuickReport10()->makeLayout()->page(0);
    const QStringList lines = p.texts(QStringLiteral("QRDBRichText1"));
    QVERIFY(lines.size() >= 2);
    QVERIFY(!kLongTitle.endsWith(lines.last() + QLatin1Char(' ')));  // the tail is not printed
    for (const Primitive& x : p.primitives)
        if (x.item == QLatin1String("QRDBRichText1") && x.kind == Primitive::Text)
            QVERIFY(x.rect.bottom() <= 10 + 40.2 + 17.2 + 1e-6);
    QVERIFY(p.texts(QStringLiteral("QRDBRichText2")).isEmpty());
    QVERIFY(p.texts(QStringLiteral("QRDBText3")).isEmpty());
    QCOMPARE(text(p, "QRLabel13"), QStringLiteral("Резолюция 1"));
    QCOMPARE(text(p, "QRLabel8"), QStringLiteral("Срок исполнения"));
    // the rules: solid at their places across both copies, dotted ones, the frames with pen 2
    const struct {
        const char* item;
        double at, from, to;
        bool dotted;
    } rules[] = {{"QRShape1", 39.8, 4.2, 89.2, false}, {"QRShape4", 63.1, 4.2, 89.2, false}, {"QRShape6", 88.5, 4.2, 89.2, false},
                 {"QRShape3", 114.4, 36.0, 72.2, true}, {"QRShape7", 120.8, 38.1, 72.2, true}, {"QRShape5", 127.1, 36.0, 70.1, true},
                 {"QRShape14", 88.5, 4.2 + 95.25, 89.2 + 95.25, false}};
    for (const auto& r : rules) {
        const Primitive* x = p.find(QString::fromLatin1(r.item));
        QVERIFY2(x && x->kind == Primitive::Line, r.item);
        QVERIFY(qAbs(x->rect.top() - (10 + r.at)) < 1e-6);
        QVERIFY(qAbs(x->rect.left() - (10 + r.from)) < 1e-6);
        QVERIFY(qAbs(x->rect.right() - (10 + r.to)) < 1e-6);
        QCOMPARE(x->dotted, r.dotted);
    }
    const Primitive* frame = p.find(QStringLiteral("QRShape8"));
    QCOMPARE(frame->kind, Primitive::Rect);
    QCOMPARE(frame->penWidth, 2);
    QCOMPARE(frame->rect, QRectF(10 + 95.25, 10, 93.4, 131.5));
    QCOMPARE(&p.primitives.first(), p.find(QStringLiteral("QRShape2")));  // drawn first
}

void TstReports::cardFromCardViewAndGridDoubleClick()
{
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    QVERIFY(DM1->T_in->locate(QStringLiteral("Regnom"), QStringLiteral("6")));
    Shown s = preview([] { QTest::mouseClick(form()->ui->SpeedButton8, Qt::LeftButton); });
    QVERIFY2(s.count == 1, qPrintable(m_sink->texts.join(QLatin1Char('|')) + QString::number(form()->ui->SpeedButton8->isVisible())));
    QCOMPARE(s.status, QStringLiteral("Страница 1 из 1"));
    QCOMPARE(text(s.pages[0], "QRDBText10"), QStringLiteral("6"));
    form()->ui->N2->trigger();
    ui::DBGrid* g = form()->ui->DBGrid1;
    QCOMPARE(g->toolTip(), QStringLiteral("Двойной щелчек - карточка"));
    QTRY_VERIFY(!g->cellRect(2, 1).isEmpty());
    s = preview([g] { QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, g->cellRect(2, 1).center()); });
    QCOMPARE(s.count, 1);
    QCOMPARE(text(s.pages[0], "QRDBText10"), DM1->T_inRegnom->asString());
    QVERIFY(m_sink->texts.isEmpty());
}

void TstReports::listItems_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("item");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("top");  // from the page's top
    QTest::addColumn<double>("pt");
    const int reg = int(reports::IncomingList::Register), q = int(reports::IncomingList::OnControl);
    const auto row = [](const char* name, int w, const char* item, double l, double t, double pt) {
        QTest::newRow(name) << w << QString::fromLatin1(item) << l << t << pt;
    };
    row("title 1", q, "QRLabel1", 122.8, 4.2, 12);
    row("date and time", q, "QRSysData2", 239.2, 4.2, 10);
    row("register date and time", reg, "QRSysData2", 251.9, 2.1, 10);
    row("title 2", q, "QRLabel4", 93.1, 10.6, 12);
    row("register title 2", reg, "QRLabel4", 120.7, 10.6, 12);
    row("organisation", q, "QRDBText8", 4.2, 2.1, 8);
    row("heading No", q, "QRLabel11", 2.1, 17.7 + 0.3, 10);
    row("register heading No", reg, "QRLabel11", 0.0, 17.7 + 0.3, 10);
    row("heading resolution", q, "QRLabel3", 135.5, 17.7 + 0.3, 10);
    row("register heading resolution", reg, "QRLabel3", 114.3, 17.7 + 0.3, 10);
    row("heading status", q, "QRLabel10", 262.5, 17.7 + 0.3, 10);
    row("number", q, "QRDBText7", 2.1, 17.7 + 6.6, 10);
    row("register number", reg, "QRDBText7", 0.0, 17.7 + 7.4, 9);
    row("type", q, "QRDBText1", 10.6, 17.7 + 6.6, 10);
    row("register type", reg, "QRDBText1", 8.5, 17.7 + 7.4, 9);
    row("title memo", q, "QRDBRichText1", 36.0, 17.7 + 6.6, 8);
    row("register title memo", reg, "QRDBRichText1", 33.9, 17.7 + 7.4, 8);
    row("resolution memo", q, "QRDBRichText2", 116.4, 17.7 + 6.6, 8);
    row("register resolution memo", reg, "QRDBRichText2", 108.0, 17.7 + 7.4, 8);
    row("registration number", q, "QRDBText6", 194.7, 17.7 + 6.6, 10);
    row("executor", q, "QRDBText3", 209.6, 17.7 + 6.6, 10);
    row("due date", q, "QRDBText4", 237.1, 17.7 + 6.6, 10);
    row("status", reg, "QRDBText5", 261.1, 17.7 + 7.4, 9);
}

void TstReports::listItems()
{
    QFETCH(int, which);
    QFETCH(QString, item);
    QFETCH(double, left);
    QFETCH(double, top);
    QFETCH(double, pt);
    // every card on control: the status column has a text on every row
    m_db->execOther(QStringLiteral("UPDATE Doc_in SET Kontrol = 'Контроль'"));
    DM1->T_in->refresh();
    const auto w = reports::IncomingList(which);
    Shown s;
    if (w == reports::IncomingList::Register)
        s = preview([] { form()->SpeedButton3Click(); });
    else
        s = preview([] { form()->SpeedButton4Click(); });
    const Page& p = s.pages.at(0);
    QCOMPARE(p.width, 297.0);
    const Primitive* x = firstText(p, item);
    QVERIFY2(x, qPrintable(item));
    QVERIFY(qAbs(x->rect.left() - (10 + left)) < 0.05);
    QVERIFY(qAbs(x->rect.top() - (10 + top)) < 0.05);
    QCOMPARE(x->font.pointSize, pt);
}

void TstReports::fullRegisterRowsAndEndState()
{
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    // a changed card in editing is saved by the walk
    DM1->T_in->first();
    DM1->T_in->edit();
    DM1->T_inNom->setAsString(QStringLiteral("saved"));
    const Shown s = preview([] { QTest::mouseClick(form()->ui->SpeedButton3, Qt::LeftButton); }, 3);
    QCOMPARE(DM1->T_in->state(), db::DataSetState::Browse);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Nom = 'saved'")), 1);
    // 45 cards: 17 on the first page, 19 on the next, the rest on the third
    QCOMPARE(s.status, QStringLiteral("Страница 1 из 3"));
    QCOMPARE(rows(s.pages[0]), 17);
    QCOMPARE(rows(s.pages[1]), 19);
    QCOMPARE(rows(s.pages[2]), 9);
    QCOMPARE(text(s.pages[0], "QRLabel1"), QStringLiteral("ПОЛНЫЙ РЕЕСТР"));
    QCOMPARE(text(s.pages[0], "QRLabel4"), QStringLiteral("входящих документов"));
    for (int i = 1; i < 3; ++i) {
        QVERIFY(s.pages[i].texts(QStringLiteral("QRLabel1")).isEmpty());
        QVERIFY(s.pages[i].texts(QStringLiteral("QRDBText8")).isEmpty());
        QVERIFY(s.pages[i].texts(QStringLiteral("QRSysData2")).isEmpty());
        QCOMPARE(text(s.pages[i], "QRLabel7"), QStringLiteral("Рег №"));
    }
    // each row with its own document's names (card 2 has codes with no reference row)
    QStringList regnoms, types, executors;
    for (const Page& p : s.pages)
        for (int r = 0; r < rows(p); ++r) {
            const double top = p.find(QStringLiteral("QRShape3"), r)->rect.top() - 8.6;
            QString reg, type, isp;
            for (const Primitive& x : p.primitives)
                if (x.kind == Primitive::Text && qAbs(x.rect.top() - top) < 1e-6) {
                    if (x.item == QLatin1String("QRDBText6"))
                        reg = x.text;
                    if (x.item == QLatin1String("QRDBText1"))
                        type = x.text;
                    if (x.item == QLatin1String("QRDBText3"))
                        isp = x.text;
                }
            regnoms << reg;
            QCOMPARE(type, typeOf(reg.toInt()));
            QCOMPARE(isp, executorOf(reg.toInt()));
        }
    QCOMPARE(regnoms.size(), 45);
    QCOMPARE(regnoms.first(), QStringLiteral("1"));
    QCOMPARE(regnoms.last(), QStringLiteral("45"));
    // afterwards the register stands on its last card, and the card view shows it
    QCOMPARE(DM1->T_inRegnom->asString(), QStringLiteral("45"));
    QVERIFY(DM1->T_in->eof() || DM1->T_in->recordCount() == 45);
    QCOMPARE(form()->ui->DBEdit3->text(), QStringLiteral("45"));
    QVERIFY(m_sink->texts.isEmpty());
}

void TstReports::fullRegisterSnapshotWhileAnotherCopyCommits()
{
    auto l = QuickReport12()->makeLayout();
    QCOMPARE(l->pageCount(), 3);
    const QStringList first = l->page(0).texts(QStringLiteral("QRDBText6"));
    QCOMPARE(first.first(), QStringLiteral("1"));
    // another copy deletes the first cards and adds new ones; this copy saves a card
    m_db->execOther(QStringLiteral("DELETE FROM Doc_in WHERE Regnom IN ('1', '2', '3', '20');"
                                   "INSERT INTO Doc_in (Regnom) VALUES ('100'), ('101'), ('102'), ('103'), ('104'), ('105'), ('106'), ('107'), "
                                   "('108'), ('109'), ('110'), ('111'), ('112'), ('113'), ('114'), ('115'), ('116'), ('117'), ('118'), ('119'), ('120')"));
    DM1->T_in->first();
    DM1->T_in->edit();
    DM1->T_inNom->setAsString(QStringLiteral("own"));
    DM1->T_in->post();  // not blocked by the preview's reading
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Nom = 'own'")), 1);
    // the pages still show one state: rows 18 to 36 and 37 to 45, none twice, none missing
    QStringList all = first;
    all += l->page(1).texts(QStringLiteral("QRDBText6"));
    all += l->page(2).texts(QStringLiteral("QRDBText6"));
    QStringList expected;
    for (int i = 1; i <= 45; ++i)
        expected << QString::number(i);
    QCOMPARE(all, expected);
    QCOMPARE(l->page(2).texts(QStringLiteral("QRDBText6")).last(), QStringLiteral("45"));
    // a new layout (printing from the preview) reads the data as they are now
    auto now = QuickReport12()->makeLayout();
    QCOMPARE(now->rowCount(), 45 - 4 + 21);
    QCOMPARE(now->page(0).texts(QStringLiteral("QRDBText6")).first(), QStringLiteral("4"));
}

void TstReports::onControlListFromToolBarAndMenu()
{
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    // on control: cards 3, 6, ..., 45 (15 cards), all with known codes
    Shown s = preview([] { QTest::mouseClick(form()->ui->SpeedButton4, Qt::LeftButton); });
    QCOMPARE(s.count, 1);
    QCOMPARE(text(s.pages[0], "QRLabel4"), QStringLiteral("входящих документов, поставленных на контроль"));
    const QStringList regs = column(s.pages, "QRDBText6");
    QCOMPARE(regs.size(), 15);
    const QStringList types = column(s.pages, "QRDBText1"), isps = column(s.pages, "QRDBText3");
    for (int i = 0; i < regs.size(); ++i) {
        QCOMPARE(types[i], typeOf(regs[i].toInt()));
        QCOMPARE(isps[i], executorOf(regs[i].toInt()));
    }
    QCOMPARE(column(s.pages, "QRDBText5"), QStringList(15, QStringLiteral("Контроль")));
    // nothing on control: the title and one empty row, no headings
    m_db->execOther(QStringLiteral("UPDATE Doc_in SET Kontrol = NULL"));
    s = preview([] { form()->ui->N5->trigger(); });
    QCOMPARE(s.count, 1);
    QCOMPARE(s.status, QStringLiteral("Страница 1 из 1"));
    QCOMPARE(text(s.pages[0], "QRLabel1"), QStringLiteral("ПОЛНЫЙ РЕЕСТР"));
    QVERIFY(s.pages[0].texts(QStringLiteral("QRLabel7")).isEmpty());
    QVERIFY(column(s.pages, "QRDBText6").isEmpty());
    QCOMPARE(rows(s.pages[0]), 1);
    QVERIFY(qAbs(s.pages[0].find(QStringLiteral("QRShape3"))->rect.top() - (10 + 17.7 + 8.6)) < 1e-6);
    QVERIFY(m_sink->texts.isEmpty());
}

void TstReports::headingRulesWholeAtWholePageZoom_data()
{
    QTest::addColumn<bool>("fullRegister");
    QTest::addColumn<QSize>("window");
    for (const QSize& size : {QSize(900, 700), QSize(1024, 768), QSize(1280, 1000), QSize(700, 520), QSize(800, 600), QSize(1920, 1080)}) {
        const QString s = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QTest::newRow(qPrintable(QStringLiteral("register ") + s)) << true << size;
        QTest::newRow(qPrintable(QStringLiteral("on control ") + s)) << false << size;
    }
}

void TstReports::headingRulesWholeAtWholePageZoom()
{
    QFETCH(bool, fullRegister);
    QFETCH(QSize, window);
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    QStringList broken;
    report::setPreviewHook([&](report::PreviewWindow& w) {
        w.showNormal();
        w.resize(window);
        QTest::mouseClick(w.findChild<QToolBar*>()->widgetForAction(w.action(QStringLiteral("zoomFit"))), Qt::LeftButton);
        QCOMPARE(w.zoomMode(), report::PreviewWindow::Zoom::Fit);
        const QImage img = w.pageView()->grab().toImage();
        const Page& p = w.shownPage();
        // the rules above and under the headings and under each row, as the screen shows them
        for (const char* item : {"QRShape1", "QRShape2", "QRShape3"}) {
            const Primitive* rule = p.find(QString::fromLatin1(item));
            QVERIFY2(rule, item);
            const double y = rule->rect.top() * w.zoom();
            int best = 0;
            for (int r = qFloor(y) - 1; r <= qFloor(y) + 1; ++r) {
                int run = 0;
                for (int x = 0; x < img.width() && r >= 0 && r < img.height(); ++x) {
                    run = qGray(img.pixel(x, r)) < 128 ? run + 1 : 0;
                    best = std::max(best, run);
                }
            }
            const int length = qFloor(rule->rect.width() * w.zoom()) - 2;
            if (best < length)
                broken << QStringLiteral("%1 at %2 px/mm: %3 of %4 px").arg(QString::fromLatin1(item)).arg(w.zoom()).arg(best).arg(length);
        }
        w.close();
    });
    if (fullRegister)
        QTest::mouseClick(form()->ui->SpeedButton3, Qt::LeftButton);
    else
        QTest::mouseClick(form()->ui->SpeedButton4, Qt::LeftButton);
    report::setPreviewHook({});
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1String("; "))));
    QVERIFY(m_sink->texts.isEmpty());
}

void TstReports::queriesDialogFirstOpening()
{
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    bool checked = false;
    QTimer::singleShot(0, [&] {
        QVERIFY(dialog()->isVisible());
        QCOMPARE(dialog()->windowTitle(), QStringLiteral("Запросы по входящим документам"));
        for (QRadioButton* r : {dialog()->RadioButton1, dialog()->RadioButton2, dialog()->RadioButton3})
            QVERIFY(r->isVisible() && !r->isChecked());
        for (QFrame* p : {dialog()->Panel1, dialog()->Panel2, dialog()->Panel3})
            QVERIFY(!p->isVisible());
        QCOMPARE(dialog()->DateTimePicker1->date(), QDate::currentDate());
        QTest::mouseClick(dialog()->RadioButton2, Qt::LeftButton);
        QVERIFY(dialog()->Panel2->isVisible() && !dialog()->Panel1->isVisible() && !dialog()->Panel3->isVisible());
        QTest::mouseClick(dialog()->RadioButton3, Qt::LeftButton);
        QVERIFY(dialog()->Panel3->isVisible() && !dialog()->Panel2->isVisible());
        QCOMPARE(dialog()->SpeedButton3->focusPolicy(), Qt::NoFocus);
        QVERIFY(dialog()->SpeedButton3->toolTip().isEmpty() && dialog()->SpeedButton3->text().isEmpty());
        checked = true;
        dialog()->close();
    });
    // from the tool bar: every view hidden, also after the dialog closed
    QTest::mouseClick(form()->ui->SpeedButton5, Qt::LeftButton);
    QVERIFY(checked);
    QCOMPARE(form()->visibleView(), TForm1::View::None);
    QVERIFY(!dialog()->isVisible());
}

void TstReports::queriesDialogSelections_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QVariant>("pick");  // a date, or the key of a name
    QTest::addColumn<QStringList>("regnoms");
    // on control: 3, 6, 9, ..., 45; due 2024-02-(1 + i % 28)
    QTest::newRow("due by a date, the date itself included") << 1 << QVariant(QDate(2024, 2, 7)) << QStringList{"3", "6", "30", "33"};
    QTest::newRow("executor") << 2 << QVariant(QStringLiteral("Петров П.П.")) << QStringList{"3", "6", "15", "18", "27", "30", "39", "42"};
    QTest::newRow("executor not picked") << 2 << QVariant() << QStringList{};
    QTest::newRow("two types with one name") << 3 << QVariant(QStringLiteral("Письмо")) << QStringList{"9", "18", "27", "36", "45"};
    QTest::newRow("type not picked") << 3 << QVariant() << QStringList{};
}

void TstReports::queriesDialogSelections()
{
    QFETCH(int, choice);
    QFETCH(QVariant, pick);
    QFETCH(QStringList, regnoms);
    // type 4 bears the name of type 1: its card is selected with the others
    m_db->execOther(QStringLiteral("UPDATE Doc_in SET Tip = 4 WHERE Regnom = '45'"));
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    Shown s;
    QTimer::singleShot(0, [&] {
        QRadioButton* radio[] = {dialog()->RadioButton1, dialog()->RadioButton2, dialog()->RadioButton3};
        ui::SpeedButton* run[] = {dialog()->SpeedButton1, dialog()->SpeedButton2, dialog()->SpeedButton3};
        QTest::mouseClick(radio[choice - 1], Qt::LeftButton);
        if (choice == 1)
            dialog()->DateTimePicker1->setDate(pick.toDate());
        else if (pick.isValid())
            QVERIFY((choice == 2 ? dialog()->DBLookupComboBox1 : dialog()->DBLookupComboBox2)->pick(pick));
        s = preview([&] { QTest::mouseClick(run[choice - 1], Qt::LeftButton); }, 2);
        if (dialog()->isVisible())
            dialog()->close();
    });
    form()->ui->N7->trigger();
    QCOMPARE(s.count, 1);
    QVERIFY(s.dialogVisible);  // the dialog stays behind the preview
    QVERIFY(!dialog()->isVisible());
    QStringList got = column(s.pages, "QRDBText6");
    std::sort(got.begin(), got.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    QCOMPARE(got, regnoms);
    QCOMPARE(text(s.pages[0], "QRLabel1"), QStringLiteral("С П И С О К"));
    if (regnoms.isEmpty())
        QCOMPARE(rows(s.pages[0]), 1);
    if (choice > 1 && !regnoms.isEmpty())
        QCOMPARE(column(s.pages, choice == 2 ? "QRDBText3" : "QRDBText1"), QStringList(regnoms.size(), pick.toString()));
    QVERIFY(m_sink->texts.isEmpty());
}

void TstReports::queriesDialogKeepsItsState()
{
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    const QDate date(2024, 3, 1);
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(dialog()->RadioButton2, Qt::LeftButton);
        QVERIFY(dialog()->DBLookupComboBox1->pick(QStringLiteral("Иванов И.И.")));
        dialog()->DateTimePicker1->setDate(date);
        preview([] { QTest::mouseClick(dialog()->SpeedButton2, Qt::LeftButton); });
    });
    form()->ui->N7->trigger();
    QVERIFY(!dialog()->isVisible());
    bool checked = false;
    QTimer::singleShot(0, [&] {
        QVERIFY(dialog()->RadioButton2->isChecked());
        QVERIFY(dialog()->Panel2->isVisible() && !dialog()->Panel1->isVisible());
        QCOMPARE(dialog()->DBLookupComboBox1->text(), QStringLiteral("Иванов И.И."));
        QCOMPARE(dialog()->DateTimePicker1->date(), date);
        checked = true;
        dialog()->close();
    });
    form()->ui->N2->trigger();
    form()->ui->N7->trigger();
    QVERIFY(checked);
    QCOMPARE(form()->visibleView(), TForm1::View::Table);  // the menu leaves the view
    // the query keeps its last selection
    QVERIFY(DM1->Q3->active());
    QCOMPARE(DM1->Q3->paramByName(QStringLiteral("I")).value().toByteArray(), QStringLiteral("Иванов И.И.").toUtf8());
}

void TstReports::printTool_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("message");  // on stderr, or a text of the PDF
    QTest::newRow("help") << QStringList{"--help"} << 0 << "";
    QTest::newRow("unknown report") << QStringList{"ledger", "-o", "x.pdf"} << 2 << "unknown report 'ledger'";
    QTest::newRow("no output") << QStringList{"on-control"} << 2 << "-o FILE.pdf or --printer";
    QTest::newRow("missing card") << QStringList{"incoming-card", "--regnom", "999", "-o", "x.pdf"} << 1 << "no incoming card with registration number '999'";
    QTest::newRow("bad date") << QStringList{"due", "--date", "31.02.2024", "-o", "x.pdf"} << 1 << "not a date";
    QTest::newRow("due without a date") << QStringList{"due", "-o", "x.pdf"} << 2 << "--date";
    QTest::newRow("database that cannot be opened") << QStringList{"on-control", "--db", "NOPE", "-o", "x.pdf"} << 1 << "not found";
    QTest::newRow("unknown printer") << QStringList{"on-control", "--printer", "no-such-printer"} << 1 << "printer 'no-such-printer' not found";
    QTest::newRow("card by registration number") << QStringList{"incoming-card", "--regnom", "12", "-o", "x.pdf"} << 0 << "КАРТОЧКА";
    QTest::newRow("executor") << QStringList{"executor", "--name", "Петров П.П.", "-o", "x.pdf"} << 0 << "Петров";
    QTest::newRow("register") << QStringList{"incoming-register", "-o", "x.pdf"} << 0 << "РЕЕСТР";
}

void TstReports::printTool()
{
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QString, message);
    endProgram();  // the tool is another program copy on the same database
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("x.pdf"));
    args.replaceInStrings(QStringLiteral("x.pdf"), pdf);
    args.replaceInStrings(QStringLiteral("NOPE"), out.filePath(QStringLiteral("missing")));
    // a server database is reached through the alias Doc, which the tool inherits
    if (!args.contains(QStringLiteral("--db")) && !args.contains(QStringLiteral("--help")) && !m_db->postgres())
        args << QStringLiteral("--db") << m_db->dir();
    QProcess p;
    p.start(QStringLiteral(REGISTRON_PRINT), args);
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitCode(), exit);
    if (args.first() == QLatin1String("--help")) {
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardOutput()).contains(QLatin1String("incoming-register")));
    } else if (exit != 0) {
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(!QFile::exists(pdf));
    } else {
        QProcess t;
        t.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(t.waitForFinished(30000));
        const QString txt = QString::fromUtf8(t.readAllStandardOutput());
        QVERIFY2(txt.contains(message), qPrintable(txt.left(400)));
        if (args.first() == QLatin1String("incoming-card"))
            QCOMPARE(txt.count(QStringLiteral("КАРТОЧКА КОНТРОЛЯ")), 2);
    }
    QCOMPARE(startProgram(), 0);  // cleanup() ends it again
    finishStartup();
}

namespace {
// Runs the printing tool on the test's database with the environment changed as given (a
// value of "-" removes the variable); the tool is another program copy on the same database.
struct ToolRun {
    int exit = -1;
    QString err, text;
    int pages = 0;
};

ToolRun runTool(const TestDb& db, QStringList args, const QString& program = QStringLiteral(REGISTRON_PRINT),
                const QHash<QString, QString>& env = {})
{
    ToolRun r;
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("x.pdf"));
    args << QStringLiteral("-o") << pdf;
    if (!db.postgres())
        args << QStringLiteral("--db") << db.dir();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it)
        if (it.value() == QLatin1String("-"))
            e.remove(it.key());
        else
            e.insert(it.key(), it.value());
    QProcess p;
    p.setProcessEnvironment(e);
    if (program != QLatin1String(REGISTRON_PRINT))
        args.prepend(QStringLiteral(REGISTRON_PRINT));
    p.start(program, program == QLatin1String(REGISTRON_PRINT) ? args : QStringList{QStringLiteral("-a")} + args);
    if (!p.waitForFinished(60000))
        return r;
    r.exit = p.exitCode();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    if (QFile::exists(pdf)) {
        QProcess t;
        t.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        t.waitForFinished(30000);
        r.text = QString::fromUtf8(t.readAllStandardOutput());
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        info.waitForFinished(30000);
        const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.readAllStandardOutput()));
        r.pages = m.hasMatch() ? m.captured(1).toInt() : 0;
    }
    return r;
}
} // namespace

void TstReports::printToolKeepsItsOptionsUnderAnyDisplay_data()
{
    QTest::addColumn<QString>("display");  // how the tool is started
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("printed");
    const QStringList executor{"executor", "--name", "Петров П.П."}, type{"--name", "Справка", "type"};
    for (const QString& display : {QStringLiteral("offscreen"), QStringLiteral("X, platform named"), QStringLiteral("X, platform chosen by the toolkit")}) {
        QTest::newRow(qPrintable(display + QStringLiteral(": executor"))) << display << executor << "Петров П.П.";
        QTest::newRow(qPrintable(display + QStringLiteral(": type, the name first"))) << display << type << "Справка";
    }
}

void TstReports::printToolKeepsItsOptionsUnderAnyDisplay()
{
    QFETCH(QString, display);
    QFETCH(QStringList, args);
    QFETCH(QString, printed);
    endProgram();
    ToolRun r;
    if (display == QLatin1String("offscreen"))
        r = runTool(*m_db, args, QStringLiteral(REGISTRON_PRINT), {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}});
    else  // a screen of its own, as on a clerk's desktop: the window system's plugin reads the command line too
        r = runTool(*m_db, args, QStringLiteral("xvfb-run"),
                    {{QStringLiteral("QT_QPA_PLATFORM"), display.contains(QLatin1String("named")) ? QStringLiteral("xcb") : QStringLiteral("-")}});
    QCOMPARE(startProgram(), 0);
    finishStartup();
    QVERIFY2(r.exit == 0, qPrintable(r.err));
    QVERIFY2(r.text.contains(printed), qPrintable(r.text.left(400)));
    // the list of that executor or type only
    const QString other = printed.startsWith(QStringLiteral("Петров")) ? QStringLiteral("Иванов И.И.") : QStringLiteral("Приказ");
    QVERIFY(!r.text.contains(other));
}

void TstReports::printToolPrintsAnEmptyCardOfAnEmptyRegister_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("printed");  // a text of the card, or of the message
    QTest::newRow("incoming") << QStringList{"incoming-card"} << 0 << "КАРТОЧКА КОНТРОЛЯ №";
    QTest::newRow("outgoing") << QStringList{"outgoing-card"} << 0 << "ИСХОДЯЩИЙ ДОКУМЕНТ №";
    QTest::newRow("incoming, a number asked for") << QStringList{"incoming-card", "--regnom", "5"} << 1
                                                  << "no incoming card with registration number '5'";
    QTest::newRow("outgoing, a number asked for") << QStringList{"outgoing-card", "--ish", "5"} << 1 << "no outgoing card with outgoing number '5'";
}

void TstReports::printToolPrintsAnEmptyCardOfAnEmptyRegister()
{
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QString, printed);
    endProgram();
    m_db->execOther(QStringLiteral("DELETE FROM Doc_in; DELETE FROM Doc_out"));
    const ToolRun r = runTool(*m_db, args);
    QCOMPARE(startProgram(), 0);
    finishStartup();
    QCOMPARE(r.exit, exit);
    if (exit != 0) {
        QVERIFY2(r.err.contains(printed), qPrintable(r.err));
        return;
    }
    QVERIFY2(r.err.isEmpty() || !r.err.contains(QLatin1String("registron-print")), qPrintable(r.err));
    // one page, both copies, the headings without a card's values: what the preview shows
    QCOMPARE(r.pages, 1);
    QCOMPARE(r.text.count(printed), 2);
    // the organisation prints; no card's number, title or dates
    QVERIFY(r.text.contains(QStringLiteral("Министерство")));
    QVERIFY(!r.text.contains(QStringLiteral("Название 1")));
    QVERIFY(!r.text.contains(QStringLiteral("2024")));
}

namespace {
// Cards 1001 to 1000 + n besides the fixture's: a register long enough to watch it saved.
void addCards(TestDb& db, int n)
{
    db.execOther(QStringLiteral("INSERT INTO Doc_in (Nom, Regnom, Nazvan, Rez1) "
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                "SELECT 'B' || CAST(i AS VARCHAR(10)), CAST(1000 + i AS VARCHAR(10)), 'Карточка ' || CAST(i AS VARCHAR(10)), "
                                "'Резолюция к карточке ' || CAST(i AS VARCHAR(10)) FROM n")
                     .arg(n));
}
} // namespace

void TstReports::savingALongRegisterFromThePreview()
{
    addCards(*m_db, 10000);
    DM1->T_in->refresh();
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("register.pdf"));
    QString title, label, cancel;
    int pages = 0;
    report::setPreviewHook([&](report::PreviewWindow& w) {
        pages = w.pageCount();
        drive::Script script(drive::chooseFile(pdf) + QVector<drive::Script::Step>{
            {[&] { return w.progressWindow() && w.progressWindow()->isVisible(); },
             [&] {
                 title = w.progressWindow()->windowTitle();
                 label = w.progressWindow()->text();
                 cancel = w.progressWindow()->cancelButton()->text();
             }},
        });
        QTest::mouseClick(drive::button(w, "save"), Qt::LeftButton);
        w.close();
    });
    QTest::mouseClick(form()->ui->SpeedButton3, Qt::LeftButton);
    report::setPreviewHook({});
    QCOMPARE(pages, 1 + (10045 - 17 + 18) / 19);
    QCOMPARE(title, QStringLiteral("Сохранение отчёта"));
    const auto m = QRegularExpression(QStringLiteral("^Сохранение: страница (\\d+) из (\\d+)$")).match(label);
    QVERIFY2(m.hasMatch(), qPrintable(label));
    QCOMPARE(m.captured(2).toInt(), pages);
    QVERIFY(m.captured(1).toInt() >= 1 && m.captured(1).toInt() <= pages);
    QCOMPARE(cancel, QStringLiteral("Отмена"));
    QCOMPARE(drive::pdfPages(pdf), pages);
    QVERIFY(m_sink->texts.isEmpty());
}

void TstReports::printToolShowsProgressOnATerminalOnly_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("interrupt");
    QTest::newRow("a terminal") << true << false;
    QTest::newRow("a pipe") << false << false;
    QTest::newRow("Ctrl+C on a terminal") << true << true;
}

void TstReports::printToolShowsProgressOnATerminalOnly()
{
    QFETCH(bool, terminal);
    QFETCH(bool, interrupt);
    addCards(*m_db, 10000);
    endProgram();
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("register.pdf"));
    {
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old register");
    }
    QStringList args{QStringLiteral("incoming-register"), QStringLiteral("-o"), pdf};
    if (!m_db->postgres())
        args << QStringLiteral("--db") << m_db->dir();
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray err;
    if (terminal) {
        // the tool on a terminal of its own, whose keyboard the test types on
        QStringList quoted;
        for (const QString& a : QStringList{QStringLiteral(REGISTRON_PRINT)} + args)
            quoted << QLatin1Char('\'') + QString(a).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
        p.start(QStringLiteral("script"), {QStringLiteral("-qfec"), quoted.join(QLatin1Char(' ')), QStringLiteral("/dev/null")});
        QVERIFY(p.waitForStarted());
        if (interrupt) {
            QVERIFY(QTest::qWaitFor([&] {
                err += p.readAllStandardOutput();  // the terminal's output, stderr among it
                return err.contains("page ") || p.state() == QProcess::NotRunning;
            }, 60000));
            p.write("\x03");  // Ctrl+C
        }
    } else {
        p.start(QStringLiteral(REGISTRON_PRINT), args);
    }
    QVERIFY(p.waitForFinished(120000));
    err += p.readAllStandardOutput() + p.readAllStandardError();
    QCOMPARE(startProgram(), 0);
    finishStartup();
    const QString text = QString::fromLocal8Bit(err);
    if (interrupt) {
        QVERIFY2(p.exitCode() == 130, qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("stopped; nothing was written")), qPrintable(text));
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the old register"));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("register.pdf")});
        return;
    }
    QVERIFY2(p.exitCode() == 0, qPrintable(text));
    const int pages = 1 + (10045 - 17 + 18) / 19;
    QCOMPARE(drive::pdfPages(pdf), pages);
    if (terminal) {
        QVERIFY2(text.contains(QStringLiteral("page %1 of %1").arg(pages)), qPrintable(text.right(300)));
        QVERIFY(text.contains(QLatin1String("100%")));
    } else {
        QVERIFY2(!text.contains(QLatin1String("page")) && !text.contains(QLatin1Char('\r')), qPrintable(text));
    }
}

namespace {
const QStringList kListHeadings = {"№", "Тип документа", "Название", "Резолюция", "Рег №", "Исполнитель", "Срок исполнения", "Статус"};
// card 3 (on control, in most lists) has a title that a CSV file must quote
const QString kQuotedTitle = QStringLiteral("Письмо; \"срочно\"\nвторая строка");

void quoteCard3(TestDb& db) { db.execOther(QStringLiteral("UPDATE Doc_in SET Nazvan = 'Письмо; \"срочно\"\nвторая строка' WHERE Regnom = '3'")); }

QString titleOf(int i) { return i == 3 ? kQuotedTitle : QStringLiteral("Название %1").arg(i); }
QDate dueOf(int i) { return QDate(2024, 2, 1 + i % 28); }
QString statusOf(int i) { return i % 3 == 0 ? QStringLiteral("Контроль") : QString(); }

// The CSV file a list of the fixture's cards is, byte for byte.
QByteArray expectedCsv(const QList<int>& cards)
{
    QByteArray out = "\xEF\xBB\xBF" + kListHeadings.join(QLatin1Char(';')).toUtf8() + "\r\n";
    for (int i : cards) {
        const QString title = i == 3 ? QStringLiteral("\"Письмо; \"\"срочно\"\"\nвторая строка\"") : titleOf(i);
        out += QStringList{QStringLiteral("N%1").arg(i), typeOf(i), title, QStringLiteral("Резолюция %1").arg(i), QString::number(i), executorOf(i),
                           dueOf(i).toString(QStringLiteral("dd.MM.yyyy")), statusOf(i)}
                   .join(QLatin1Char(';'))
                   .toUtf8() +
               "\r\n";
    }
    return out;
}

// The workbook of such a list, cell by cell: texts, the registration number as a number, the
// due date as a date.
void checkListSheet(const QString& xlsx, const QList<int>& cards, const QString& sheetName)
{
    const sheet::Sheet s = sheet::read(xlsx);
    QVERIFY(s.ok);
    QCOMPARE(s.sheetNames, QStringList{sheetName});
    for (int c = 0; c < kListHeadings.size(); ++c) {
        QCOMPARE(s.shown(sheet::ref(0, c)), kListHeadings[c]);
        QVERIFY(s.isBold(sheet::ref(0, c)));
    }
    QCOMPARE(s.paneState, QStringLiteral("frozen"));
    QCOMPARE(s.paneYSplit, QStringLiteral("1"));
    QCOMPARE(s.widths.size(), kListHeadings.size());
    QVERIFY(s.widths[2] > 2 * s.widths[0]);  // the title as wide as printed
    QCOMPARE(s.lastRow, int(cards.size()) + 1);
    for (int r = 0; r < cards.size(); ++r) {
        const int i = cards[r];
        const auto at = [&](int c) { return sheet::ref(r + 1, c); };
        QCOMPARE(s.shown(at(0)), QStringLiteral("N%1").arg(i));
        QVERIFY(s.isText(at(0)));
        QCOMPARE(s.shown(at(1)), typeOf(i));
        QCOMPARE(s.shown(at(2)), titleOf(i));
        QCOMPARE(s.shown(at(3)), QStringLiteral("Резолюция %1").arg(i));
        QVERIFY2(s.isNumber(at(4)), qPrintable(at(4)));
        QCOMPARE(s.shown(at(4)), QString::number(i));
        QCOMPARE(s.shown(at(5)), executorOf(i));
        QVERIFY2(s.isDate(at(6)), qPrintable(at(6)));
        QCOMPARE(s.shown(at(6)).toLongLong(), QDate(1899, 12, 30).daysTo(dueOf(i)));
        QCOMPARE(s.shown(at(7)), statusOf(i));
    }
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<int> cardsWhere(const std::function<bool(int)>& keep)
{
    QList<int> out;
    for (int i = 1; i <= 45; ++i)
        if (keep(i))
            out << i;
    return out;
}
} // namespace

void TstReports::exportFromEveryListPreview_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("sheet");
    const QPair<int, const char*> lists[] = {{int(reports::IncomingList::Register), "Реестр входящих"}, {int(reports::IncomingList::OnControl), "На контроле"},
                                             {int(reports::IncomingList::Due), "Неисполненные к сроку"}, {int(reports::IncomingList::Executor), "По исполнителю"},
                                             {int(reports::IncomingList::Type), "По типу"}};
    for (const auto& [list, sheet] : lists)
        for (const char* format : {"xlsx", "csv"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QString::fromUtf8(sheet), QString::fromLatin1(format))))
                << list << QString::fromLatin1(format) << QString::fromUtf8(sheet);
}

void TstReports::exportFromEveryListPreview()
{
    QFETCH(int, list);
    QFETCH(QString, format);
    QFETCH(QString, sheet);
    quoteCard3(*m_db);
    DM1->T_in->refresh();
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.") + format);
    const auto which = reports::IncomingList(list);
    QList<int> cards;
    switch (which) {
    case reports::IncomingList::Register:
        cards = cardsWhere([](int) { return true; });
        break;
    case reports::IncomingList::OnControl:
        cards = cardsWhere([](int i) { return i % 3 == 0; });
        break;
    case reports::IncomingList::Due:
        cards = {3, 6, 30, 33};
        break;
    case reports::IncomingList::Executor:
        cards = {3, 6, 15, 18, 27, 30, 39, 42};
        break;
    case reports::IncomingList::Type:
        cards = {9, 18, 27, 36, 45};
        break;
    }
    // in the preview: the button clicked, the file named in the save dialog
    QString buttonText, buttonName;
    int previews = 0;
    report::setPreviewHook([&](report::PreviewWindow& w) {
        ++previews;
        QToolButton* b = drive::button(w, format == QLatin1String("xlsx") ? "toXlsx" : "toCsv");
        buttonText = b->text();
        buttonName = b->accessibleName();
        drive::Script script(drive::chooseFile(path));
        QTest::mouseClick(b, Qt::LeftButton);
        w.close();
    });
    if (which == reports::IncomingList::Register) {
        QTest::mouseClick(form()->ui->SpeedButton3, Qt::LeftButton);
    } else if (which == reports::IncomingList::OnControl) {
        QTest::mouseClick(form()->ui->SpeedButton4, Qt::LeftButton);
    } else {
        const int choice = which == reports::IncomingList::Due ? 1 : which == reports::IncomingList::Executor ? 2 : 3;
        QTimer::singleShot(0, [&] {
            QRadioButton* radio[] = {dialog()->RadioButton1, dialog()->RadioButton2, dialog()->RadioButton3};
            ui::SpeedButton* run[] = {dialog()->SpeedButton1, dialog()->SpeedButton2, dialog()->SpeedButton3};
            QTest::mouseClick(radio[choice - 1], Qt::LeftButton);
            if (choice == 1)
                dialog()->DateTimePicker1->setDate(QDate(2024, 2, 7));
            else
                QVERIFY((choice == 2 ? dialog()->DBLookupComboBox1 : dialog()->DBLookupComboBox2)->pick(choice == 2 ? QStringLiteral("Петров П.П.") : QStringLiteral("Письмо")));
            QTest::mouseClick(run[choice - 1], Qt::LeftButton);
            if (dialog()->isVisible())
                dialog()->close();
        });
        form()->ui->N7->trigger();
    }
    report::setPreviewHook({});
    QCOMPARE(previews, 1);
    QCOMPARE(buttonText, format == QLatin1String("xlsx") ? QStringLiteral("В Excel") : QStringLiteral("В CSV"));
    QCOMPARE(buttonName, buttonText);
    QCOMPARE(drive::filesIn(dir), QStringList{QFileInfo(path).fileName()});
    if (format == QLatin1String("csv"))
        QCOMPARE(readAll(path), expectedCsv(cards));
    else
        checkListSheet(path, cards, sheet);
    QVERIFY(m_sink->texts.isEmpty());
}

void TstReports::exportStoppedFromThePreviewLeavesNoFile()
{
    addCards(*m_db, 300000);
    DM1->T_in->refresh();
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("register.xlsx"));
    QString title, label, cancel;
    bool stopped = false;
    report::setPreviewHook([&](report::PreviewWindow& w) {
        drive::Script script(drive::chooseFile(path) + QVector<drive::Script::Step>{
            {[&] { return w.progressWindow() && w.progressWindow()->isVisible(); },
             [&] {
                 title = w.progressWindow()->windowTitle();
                 label = w.progressWindow()->text();
                 cancel = w.progressWindow()->cancelButton()->text();
                 QTest::mouseClick(w.progressWindow()->cancelButton(), Qt::LeftButton);
                 stopped = true;
             }},
        });
        QTest::mouseClick(drive::button(w, "toXlsx"), Qt::LeftButton);
        w.close();
    });
    QTest::mouseClick(form()->ui->SpeedButton3, Qt::LeftButton);
    report::setPreviewHook({});
    QVERIFY(stopped);
    QCOMPARE(title, QStringLiteral("Выгрузка списка"));
    const auto m = QRegularExpression(QStringLiteral("^Выгрузка: строка (\\d+) из 300045$")).match(label);
    QVERIFY2(m.hasMatch(), qPrintable(label));
    QCOMPARE(cancel, QStringLiteral("Отмена"));
    QVERIFY2(drive::filesIn(dir).isEmpty(), qPrintable(drive::filesIn(dir).join(QLatin1Char(' '))));
    QVERIFY(m_sink->texts.isEmpty());
}

void TstReports::exportTool_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("message");  // on stderr
    QTest::newRow("on control to CSV") << QStringList{"on-control", "--format", "csv", "-o", "x.csv"} << 0 << "";
    QTest::newRow("the format by the suffix") << QStringList{"on-control", "-o", "x.csv"} << 0 << "";
    QTest::newRow("register to Excel") << QStringList{"incoming-register", "--format", "xlsx", "-o", "x.xlsx"} << 0 << "";
    QTest::newRow("executor to Excel") << QStringList{"executor", "--name", "Петров П.П.", "-o", "x.xlsx"} << 0 << "";
    QTest::newRow("search results to CSV") << QStringList{"search", "--format", "csv", "-o", "x.csv"} << 0 << "";
    QTest::newRow("discipline to CSV") << QStringList{"discipline", "--from", "01.01.2000", "--to", "31.12.2099", "--format", "csv", "-o", "x.csv"}
                                       << 0 << "";
    QTest::newRow("a card is no list") << QStringList{"incoming-card", "--format", "xlsx", "-o", "x.xlsx"} << 2 << "is for the lists";
    QTest::newRow("unknown format") << QStringList{"on-control", "--format", "xls", "-o", "x.xls"} << 2 << "unknown format 'xls'";
    QTest::newRow("suffix unlike the format") << QStringList{"on-control", "--format", "csv", "-o", "x.pdf"} << 2 << "must end in .csv";
    QTest::newRow("a printer takes no rows") << QStringList{"on-control", "--format", "csv", "--printer", "p"} << 2 << "writes a file";
}

void TstReports::exportTool()
{
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QString, message);
    quoteCard3(*m_db);
    endProgram();  // the tool is another program copy on the same database
    QTemporaryDir out;
    for (QString& a : args)
        if (a.startsWith(QLatin1String("x.")))
            a = out.filePath(a);
    if (!m_db->postgres())
        args << QStringLiteral("--db") << m_db->dir();
    QProcess p;
    p.start(QStringLiteral(REGISTRON_PRINT), args);
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitCode(), exit);
    QCOMPARE(startProgram(), 0);  // cleanup() ends it again
    finishStartup();
    if (exit != 0) {
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(drive::filesIn(out).isEmpty());
        return;
    }
    const QStringList files = drive::filesIn(out);
    QCOMPARE(files.size(), 1);
    const QString file = out.filePath(files.first());
    // the search's and the discipline's own lists go out with their own columns, a line a row
    static const QHash<QString, QByteArray> heads{
        {QStringLiteral("search"), "Где;Номер;Дата;Тип;Корреспондент, адресат;Название;Срок;Состояние\r\n"},
        {QStringLiteral("discipline"), "Исполнитель;Срок в периоде;В срок;С опозданием;Ср. дней;Просрочено;Не наступил;Доля в срок\r\n"}};
    if (heads.contains(args.first())) {
        const QByteArray csv = readAll(file);
        QVERIFY2(csv.startsWith("\xEF\xBB\xBF" + heads.value(args.first())), csv.left(200).constData());
        QVERIFY2(csv.count('\n') > 1, csv.constData());
    } else if (args.first() == QLatin1String("on-control"))
        QCOMPARE(readAll(file), expectedCsv(cardsWhere([](int i) { return i % 3 == 0; })));
    else if (args.first() == QLatin1String("executor"))
        checkListSheet(file, {3, 6, 15, 18, 27, 30, 39, 42}, QStringLiteral("По исполнителю"));
    else
        checkListSheet(file, cardsWhere([](int) { return true; }), QStringLiteral("Реестр входящих"));
}

QTEST_MAIN(TstReports)
#include "tst_reports.moc"
