// The outgoing card and the register of dispatched documents: their items on the page model,
// their pages, the PDF, and the print command.
#include "common/testdb.h"
#include "data/dm1.h"
#include "db/field.h"
#include "report/layout.h"
#include "report/painter.h"
#include "reports/outgoing.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using report::Page;
using report::Primitive;

namespace {

void fill(TestDb& tdb)
{
    tdb.execOther(QStringLiteral(
        "UPDATE Constant SET Vedom = 'Минтранс', Mesto = 'г. Тверь', Name = 'Управление дорог', Otv = 'Смирнова А.А.';"
        "INSERT INTO Rez (Id, Rez) VALUES (1, 'Директор'), (2, 'Заместитель');"
        "INSERT INTO Client (Id, Name, Adres) VALUES (1, 'Минфин', 'Москва, Ильинка 9'),"
        " (2, 'Прокуратура', 'Тверь, Советская 1, кабинет 14, приёмная прокурора области');"
        "INSERT INTO Doc_out (Nom, Date_doc, Ish_N, Avtor, Nazvan, Podpis, Client, Date_otpr, Resh, Date_isp) VALUES"
        " (12, '2004-02-20', '01-15', 'Иванов', 'О ремонте дорог', 1, 1, '2004-02-23', 'Принято', '2004-03-10'),"
        " (12.5, '2004-02-21', '01-16', 'Петров', 'О мостах', 2, 2, '2004-02-25', 'Отклонено', NULL),"
        " (7, '2004-02-22', '01-17', 'Сидоров', NULL, 7, 9, '2004-03-01', NULL, NULL)"));
}

struct Word {
    QString text;
    double x, y;  // mm
};

QList<Word> pdfWords(const QString& pdf, int page)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                          QString::number(page), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QList<Word> words;
    static const QRegularExpression re(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        words.append({m.captured(3), m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72});
    }
    return words;
}

int pdfPages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(30000);
    static const QRegularExpression re(QStringLiteral("Pages:\\s+(\\d+)"));
    return re.match(QString::fromUtf8(p.readAllStandardOutput())).captured(1).toInt();
}

// Every text of the page model stands in the PDF where the model put it.
void checkPdfAgainstModel(const QString& pdf, int pageNo, const Page& model)
{
    const QList<Word> words = pdfWords(pdf, pageNo);
    int checked = 0;
    for (const Primitive& x : model.primitives) {
        if (x.kind != Primitive::Text || x.text.trimmed().isEmpty())
            continue;
        const QString first = x.text.split(QLatin1Char(' '), Qt::SkipEmptyParts).first();
        const auto it = std::find_if(words.begin(), words.end(), [&](const Word& w) {
            return w.text == first && qAbs(w.x - x.rect.left()) < 0.3 && qAbs(w.y - x.rect.top()) < 0.4;
        });
        QVERIFY2(it != words.end(), qPrintable(QStringLiteral("%1 (%2) at %3, %4").arg(x.text, x.item).arg(x.rect.left()).arg(x.rect.top())));
        ++checked;
    }
    QVERIFY(checked > 10);
}

// The nth text drawn by an item (a memo box also draws its background).
const Primitive* textOf(const Page& p, const char* item, int nth = 0)
{
    for (const Primitive& x : p.primitives)
        if (x.kind == Primitive::Text && x.item == QLatin1String(item) && nth-- == 0)
            return &x;
    return nullptr;
}

void openPeriod(const QDate& from, const QDate& to)
{
    DM1->Q5->close();
    DM1->Q5->param(0).setAsDate(from);
    DM1->Q5->param(1).setAsDate(to);
    DM1->Q5->open();
}

QString printTool() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/registron-print"); }

} // namespace

class TstOutgoingReports : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_db = std::make_unique<TestDb>();
        fill(*m_db);
        db::setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
        new TDM1;
        DM1->T_const->first();
    }
    void cleanup()
    {
        delete DM1;
        m_db.reset();
    }

    void cardCopiesCarryTheCurrentCard();
    void cardNumberInGeneralFormat_data();
    void cardNumberInGeneralFormat();
    void cardNamesComeFromItsOwnKeys();
    void cardPrintsTheEditBufferAndAnEmptyRegister();
    void cardRulesAndCutContent();
    void cardPdf();
    void registerItemsAndJoins();
    void registerPagination_data();
    void registerPagination();
    void emptyRegisterIsTitleAndOneEmptyRow();
    void registerPdf();
    void printCommand_data();
    void printCommand();

private:
    std::unique_ptr<TestDb> m_db;
};

void TstOutgoingReports::cardCopiesCarryTheCurrentCard()
{
    DM1->T_out->first();
    auto l = QuickReport2()->makeLayout();
    QCOMPARE(l->pageCount(), 1);
    const Page p = l->page(0);
    QCOMPARE(p.width, 210.0);
    const QStringList pairs[] = {
        {"QRDBText10", "QRDBText13", "Минтранс"},         {"QRDBText17", "QRDBText14", "г. Тверь"},
        {"QRDBText19", "QRDBText15", "Управление дорог"}, {"QRDBText24", "QRDBText21", "23.02.2004"},
        {"QRLabel1", "QRLabel4", "ИСХОДЯЩИЙ ДОКУМЕНТ №"}, {"QRDBText6", "QRDBText12", "01-15"},
        {"QRDBText5", "QRDBText11", "12"},                {"QRDBText1", "QRDBText7", "20.02.2004"},
        {"QRDBRichText1", "QRDBRichText4", "О ремонте дорог"}, {"QRDBText25", "QRDBText22", "Минфин"},
        {"QRDBText26", "QRDBText3", "Москва, Ильинка 9"}, {"QRDBText4", "QRDBText9", "Иванов"},
        {"QRDBText20", "QRDBText16", "Директор"},         {"QRDBText2", "QRDBText8", "10.03.2004"},
        {"QRDBText23", "QRDBText18", "Смирнова А.А."},    {"QRLabel13", "QRLabel20", "Делопроизводитель"},
        {"QRLabel11", "QRLabel17", "Подписано"},          {"QRLabel7", "QRLabel15", "Кому направлен:"},
    };
    for (const QStringList& it : pairs) {
        QCOMPARE(p.texts(it[0]), QStringList{it[2]});
        QCOMPARE(p.texts(it[1]), QStringList{it[2]});
        // the second copy stands 95.25 mm to the right of the first, on the same line
        const Primitive *a = p.find(it[0]), *b = p.find(it[1]);
        QCOMPARE(qRound((b->rect.left() - a->rect.left()) * 100), 9525);
        QCOMPARE(a->rect.top(), b->rect.top());
    }
    // the items as placed: 10 mm margin plus the item's position
    QCOMPARE(p.find("QRDBText6")->rect.left(), 82.0);
    QVERIFY(p.find("QRLabel1")->font.bold && p.find("QRLabel1")->font.pointSize == 12);
    QVERIFY(p.find("QRDBText2")->font.bold && !p.find("QRDBText2")->opaque);  // the execution date, transparent
    QVERIFY(!textOf(p, "QRDBRichText1")->font.italic);
    QCOMPARE(textOf(p, "QRDBRichText1")->font.pointSize, 10.0);
    // the decision taken is not printed
    for (const Primitive& x : p.primitives)
        QVERIFY(!x.text.contains(QStringLiteral("Принято")));
    const QString sys = p.texts("QRSysData1").value(0);
    QVERIFY2(sys.startsWith(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ')), qPrintable(sys));
}

void TstOutgoingReports::cardNumberInGeneralFormat_data()
{
    QTest::addColumn<double>("nom");
    QTest::addColumn<QString>("printed");
    QTest::newRow("whole") << 12.0 << "12";
    QTest::newRow("fraction") << 12.5 << "12.5";
    QTest::newRow("large whole") << 1234567.0 << "1234567";
    QTest::newRow("negative") << -3.0 << "-3";
}

void TstOutgoingReports::cardNumberInGeneralFormat()
{
    QFETCH(double, nom);
    QFETCH(QString, printed);
    DM1->T_out->first();
    DM1->T_out->edit();
    DM1->T_outNom->setValue(nom);
    DM1->T_out->post();
    const Page p = QuickReport2()->makeLayout()->page(0);
    QCOMPARE(p.texts("QRDBText5"), QStringList{printed});
    QCOMPARE(p.texts("QRDBText11"), QStringList{printed});
}

void TstOutgoingReports::cardNamesComeFromItsOwnKeys()
{
    // the clients and signers stand elsewhere (an archive view, an editor moved them)
    DM1->T_out->first();
    DM1->T_out->next();
    DM1->T_cl->first();
    DM1->T_rez->first();
    Page p = QuickReport2()->makeLayout()->page(0);
    QCOMPARE(p.texts("QRDBText25"), QStringList{"Прокуратура"});
    QCOMPARE(p.texts("QRDBText16"), QStringList{"Заместитель"});
    // a long address is printed whole, running on past the copy's frame
    const Primitive* adres = p.find("QRDBText3");
    QCOMPARE(adres->text, QStringLiteral("Тверь, Советская 1, кабинет 14, приёмная прокурора области"));
    QVERIFY(adres->rect.right() > 10 + 188.6);
    QCOMPARE(DM1->T_cl->fieldByName("Id")->asInteger(), 1);  // nothing was moved to print it
    // codes that no row has print empty names
    DM1->T_out->next();
    p = QuickReport2()->makeLayout()->page(0);
    for (const char* item : {"QRDBText25", "QRDBText26", "QRDBText20", "QRDBText22", "QRDBText3", "QRDBText16"})
        QVERIFY(p.texts(item).value(0).isEmpty());
    QCOMPARE(p.texts("QRDBText6"), QStringList{"01-17"});
}

void TstOutgoingReports::cardPrintsTheEditBufferAndAnEmptyRegister()
{
    DM1->T_out->first();
    DM1->T_out->edit();
    DM1->T_outIsh_N->setValue(QStringLiteral("01-15а"));
    DM1->T_outClient->setValue(2);
    Page p = QuickReport2()->makeLayout()->page(0);
    QCOMPARE(p.texts("QRDBText6"), QStringList{"01-15а"});
    QCOMPARE(p.texts("QRDBText25"), QStringList{"Прокуратура"});
    QCOMPARE(DM1->T_out->state(), db::DataSetState::Edit);  // printing saves nothing
    DM1->T_out->cancel();
    m_db->execOther(QStringLiteral("DELETE FROM Doc_out"));
    DM1->T_out->refresh();
    auto l = QuickReport2()->makeLayout();
    QCOMPARE(l->pageCount(), 1);
    p = l->page(0);
    QCOMPARE(p.texts("QRLabel4"), QStringList{"ИСХОДЯЩИЙ ДОКУМЕНТ №"});
    QVERIFY(p.texts("QRDBText12").value(0).isEmpty());
    QCOMPARE(p.texts("QRDBText13"), QStringList{"Минтранс"});
}

void TstOutgoingReports::cardRulesAndCutContent()
{
    DM1->T_out->first();
    DM1->T_out->edit();
    QString memo;
    for (int i = 1; i <= 30; ++i)
        memo += QStringLiteral("строка %1 ").arg(i);
    DM1->T_outNazvan->setValue(memo.trimmed());
    const Page p = QuickReport2()->makeLayout()->page(0);
    // six solid rules a copy: 87.1 mm in the first, 84.9 mm in the second; frames first
    const char* first[] = {"QRShape5", "QRShape7", "QRShape8", "QRShape9", "QRShape10", "QRShape11"};
    const char* second[] = {"QRShape6", "QRShape12", "QRShape13", "QRShape14", "QRShape15", "QRShape16"};
    const double at[] = {39.3, 71.0, 85.9, 96.4, 104.9, 117.6};
    for (int i = 0; i < 6; ++i) {
        const Primitive *a = p.find(first[i]), *b = p.find(second[i]);
        QVERIFY(a && b);
        QCOMPARE(a->kind, Primitive::Line);
        QCOMPARE(qRound(a->rect.top() * 10), qRound((10 + at[i]) * 10));
        QCOMPARE(qRound(a->rect.left() * 10), 142);
        QCOMPARE(qRound(a->rect.right() * 10), 1013);
        QCOMPARE(qRound(b->rect.left() * 10), 1095);
        QCOMPARE(qRound(b->rect.right() * 10), 1944);
        QVERIFY(!a->dotted);
    }
    QVERIFY(p.find("QRShape4")->dotted && p.find("QRShape3")->dotted);
    QCOMPARE(p.primitives.first().item, QStringLiteral("QRShape2"));
    QCOMPARE(p.primitives.first().kind, Primitive::Rect);
    QCOMPARE(p.primitives.first().penWidth, 2);
    // the content box is cut at its bottom edge
    const QStringList lines = p.texts("QRDBRichText1");
    QVERIFY(lines.size() > 1);
    QVERIFY(!lines.join(QLatin1Char(' ')).contains(QStringLiteral("строка 30")));
    for (int i = 0; i < lines.size(); ++i) {
        const Primitive* line = textOf(p, "QRDBRichText1", i);
        QVERIFY(line->rect.bottom() <= 10 + 40.2 + 21.4 + 0.01);
    }
    QCOMPARE(p.texts("QRDBRichText4"), lines);
}

void TstOutgoingReports::cardPdf()
{
    DM1->T_out->first();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("card.pdf"));
    QVERIFY(QuickReport2()->exportPdf(pdf));
    QCOMPARE(pdfPages(pdf), 1);
    checkPdfAgainstModel(pdf, 1, QuickReport2()->makeLayout()->page(0));
}

void TstOutgoingReports::registerItemsAndJoins()
{
    openPeriod(QDate(2004, 2, 23), QDate(2004, 3, 1));
    auto l = QuickReport3()->makeLayout();
    QCOMPARE(l->rowCount(), 3);
    const Page p = l->page(0);
    QCOMPARE(p.width, 297.0);
    QCOMPARE(p.texts("QRLabel1"), QStringList{"Р Е Е С Т Р"});
    QCOMPARE(p.texts("QRLabel4"), QStringList{"исходящих документов"});
    QVERIFY(p.find("QRLabel4")->font.bold);
    QCOMPARE(p.texts("QRDBText8"), QStringList{"Минтранс"});
    QCOMPARE(p.texts("QRLabel11"), QStringList{QStringLiteral("Icx №")});
    QCOMPARE(p.texts("QRLabel11").value(0).left(3), QLatin1String("Icx"));  // Latin letters
    QCOMPARE(p.texts("QRLabel9"), QStringList{"Срок исполнения"});
    QStringList rows;
    for (int i = 0; i < 3; ++i)
        rows << QStringList{p.texts("QRDBText7").value(i), p.texts("QRDBText1").value(i), p.texts("QRDBText6").value(i),
                            p.texts("QRDBText5").value(i), p.texts("QRDBText3").value(i), p.texts("QRDBText4").value(i)}
                    .join(QLatin1Char('|'));
    rows.sort();
    // a signer or client that no reference row has: the document is listed with empty names
    QCOMPARE(rows, (QStringList{"01-15|23.02.2004|Иванов|Директор|Минфин|10.03.2004", "01-16|25.02.2004|Петров|Заместитель|Прокуратура|",
                                "01-17|01.03.2004|Сидоров|||"}));
    for (const Primitive& x : p.primitives)
        QVERIFY(!x.text.contains(QStringLiteral("Тверь, Советская")));  // the address is not printed
    QCOMPARE(textOf(p, "QRDBRichText1")->font.pointSize, 8.0);
}

void TstOutgoingReports::registerPagination_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    // 190 mm of bands a page: title 17.7 + header 6.6 leave 18 rows of 9 mm, later pages 20
    QTest::newRow("one page full") << 18 << 1;
    QTest::newRow("one more") << 19 << 2;
    QTest::newRow("three pages") << 40 << 3;
}

void TstOutgoingReports::registerPagination()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    m_db->execOther(QStringLiteral("DELETE FROM Doc_out"));
    QString sql = QStringLiteral("INSERT INTO Doc_out (Nom, Ish_N, Podpis, Client, Date_otpr) VALUES ");
    for (int i = 0; i < rows; ++i)
        sql += QStringLiteral("%1(%2, 'N%3', 1, 1, '2004-02-23')").arg(i ? QStringLiteral(", ") : QString()).arg(i).arg(i, 3, 10, QLatin1Char('0'));
    m_db->execOther(sql);
    openPeriod(QDate(2004, 2, 23), QDate(2004, 2, 23));
    auto l = QuickReport3()->makeLayout();
    QCOMPARE(l->pageCount(), pages);
    QCOMPARE(l->rowsOnFirstPage(), 18);
    QCOMPARE(l->rowsOnOtherPages(), 20);
    int listed = 0;
    for (int i = 0; i < pages; ++i) {
        const Page p = l->page(i);
        // the title and the organisation block on the first page only, the headings on every page
        QCOMPARE(p.texts("QRLabel1").size(), i == 0 ? 1 : 0);
        QCOMPARE(p.texts("QRDBText9").size(), i == 0 ? 1 : 0);
        QCOMPARE(p.texts("QRLabel11"), QStringList{QStringLiteral("Icx №")});
        listed += p.texts("QRDBText7").size();
        for (const Primitive& x : p.primitives)
            QVERIFY(x.rect.bottom() <= 200.01);  // above the bottom margin
    }
    QCOMPARE(listed, rows);
    if (pages > 1)
        QCOMPARE(qRound(l->page(1).find("QRShape2")->rect.top() * 10), 101);  // the header at the top of the page
}

void TstOutgoingReports::emptyRegisterIsTitleAndOneEmptyRow()
{
    openPeriod(QDate(2004, 3, 1), QDate(2004, 2, 23));  // reversed: nothing
    auto l = QuickReport3()->makeLayout();
    QCOMPARE(l->pageCount(), 1);
    const Page p = l->page(0);
    QCOMPARE(p.texts("QRLabel1"), QStringList{"Р Е Е С Т Р"});
    QVERIFY(p.texts("QRLabel11").isEmpty());  // no column headings
    QVERIFY(p.find("QRShape3"));              // one detail row with its rule
    QVERIFY(!p.find("QRShape3", 1));
    for (const QString& t : p.texts("QRDBText7") + p.texts("QRDBText3"))
        QVERIFY(t.isEmpty());
}

void TstOutgoingReports::registerPdf()
{
    m_db->execOther(QStringLiteral("UPDATE Doc_out SET Date_otpr = '2004-02-23'"));
    QString sql = QStringLiteral("INSERT INTO Doc_out (Nom, Ish_N, Avtor, Podpis, Client, Date_otpr) VALUES ");
    for (int i = 0; i < 30; ++i)
        sql += QStringLiteral("%1(%2, 'N%3', 'Автор%3', 2, 2, '2004-02-23')").arg(i ? QStringLiteral(", ") : QString()).arg(i).arg(i);
    m_db->execOther(sql);
    openPeriod(QDate(2004, 2, 23), QDate(2004, 2, 23));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("register.pdf"));
    QVERIFY(QuickReport3()->exportPdf(pdf));
    QCOMPARE(pdfPages(pdf), 2);
    auto l = QuickReport3()->makeLayout();
    checkPdfAgainstModel(pdf, 1, l->page(0));
    checkPdfAgainstModel(pdf, 2, l->page(1));
}

void TstOutgoingReports::printCommand_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed");  // a word of the PDF, or a part of the message
    QTest::newRow("card by number") << QStringList{"outgoing-card", "--ish", "01-16"} << 0 << "Прокуратура";
    QTest::newRow("first card") << QStringList{"outgoing-card"} << 0 << "01-15";
    QTest::newRow("no such number") << QStringList{"outgoing-card", "--ish", "01-2"} << 1 << "no outgoing card with outgoing number '01-2'";
    QTest::newRow("register") << QStringList{"outgoing-register", "--from", "25.02.2004", "--to", "01.03.2004"} << 0 << "01-17";
    QTest::newRow("register without its end") << QStringList{"outgoing-register", "--from", "25.02.2004"} << 2 << "--to";
    QTest::newRow("register, no date") << QStringList{"outgoing-register", "--from", "31.02.2004", "--to", "01.03.2004"} << 1
                                       << "'31.02.2004' is not a date";
    QTest::newRow("number on the register") << QStringList{"outgoing-register", "--from", "25.02.2004", "--to", "01.03.2004", "--ish", "1"}
                                            << 2 << "--ish is for outgoing-card only";
    QTest::newRow("period on the card") << QStringList{"outgoing-card", "--from", "25.02.2004"} << 2 << "outgoing-register only";
}

void TstOutgoingReports::printCommand()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    delete DM1;  // the tool opens the database itself
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("out.pdf"));
    QProcess p;
    p.start(printTool(), args + QStringList{QStringLiteral("--db"), m_db->dir(), QStringLiteral("-o"), pdf});
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitCode(), exitCode);
    if (exitCode == 0) {
        QStringList words;
        for (const Word& w : pdfWords(pdf, 1))
            words << w.text;
        QVERIFY2(words.contains(printed), qPrintable(words.join(QLatin1Char(' '))));
        if (args.first() == QLatin1String("outgoing-register"))
            QVERIFY(!words.contains(QStringLiteral("01-15")));  // dispatched before the period
    } else {
        QVERIFY2(err.contains(printed), qPrintable(err));
        QVERIFY(!QFile::exists(pdf));
    }
    new TDM1;
}

QTEST_MAIN(TstOutgoingReports)
#include "tst_outgoing_reports.moc"
