#include "app/startup.h"
#include "common/dialogsink.h"
#include "common/enginesuite.h"
#include "common/sheet.h"
#include "common/testdb.h"
#include "common/typing.h"
#include "data/attachments.h"
#include "data/dm1.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/sql.h"
#include "db/table.h"
#include "db/textindex.h"
#include "incoming/form1.h"
#include "outgoing/form20.h"
#include "report/layout.h"
#include "report/preview.h"
#include "schema/schema.h"
#include "schema/upgrade.h"
#include "search/results.h"
#include "search/searchreport.h"
#include "search/searchwindow.h"
#include "ui/dbgrid.h"
#include "ui_form1.h"
#include "ui_form20.h"

#include "../platform/report/drive.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using search::Criteria;
using search::Place;

namespace {

const QDate kToday(2026, 6, 1);

// Cards in every register and archive, with reference rows; ids given so the expected
// results can be named.
void fill(TestDb& tdb)
{
    tdb.execOther(QStringLiteral(
        "INSERT INTO Tip (Id, Tip) VALUES (1, 'Письмо'), (2, 'Приказ');"
        "INSERT INTO Avtor (Id, Avtor) VALUES (1, 'Администрация района'), (2, 'Минфин');"
        "INSERT INTO Isp_in (Id, Isp) VALUES (1, 'Иванов'), (2, 'Петров');"
        "INSERT INTO Rez (Id, Rez) VALUES (1, 'Сидоров'), (2, 'Кузнецов');"
        "INSERT INTO Client (Id, Name) VALUES (1, 'Школа № 5'), (2, 'Больница');"
        "INSERT INTO Doc_in (Id, Nom, \"Date\", Regnom, Tip, Avtor, Isp, Nazvan, Fabula, Date_isp, Kontrol, A1_rez, Rez1) VALUES "
        "(1, '7-а', '2025-03-10', '101', 1, 1, 1, 'О начале ОТОПИТЕЛЬНОГО сезона', 'Подготовка котельных', '2025-04-01', 'Контроль', 1, 'Исполнить в срок'),"
        "(2, '8', '2025-05-20', '102', 2, 2, 2, 'О выделении средств', 'Ёлки для школ', '2025-06-01', 'Исполнено', 2, NULL),"
        "(3, '9', '2026-01-15', '2001', 1, 1, 2, 'Об уборке снега', 'Зимний период, ТО котельной', '2099-01-01', 'Контроль', NULL, NULL);"
        "INSERT INTO Doc_inA (Id, \"Date\", Regnom, Tip, Avtor, Isp, Nazvan, Kontrol, Rez2) VALUES "
        "(4, '2024-10-01', '90', 1, 1, 1, 'Отопительный сезон 2024', 'Исполнено', 'Снять с контроля');"
        "INSERT INTO Doc_out (Id, Ish_N, Date_doc, Nazvan, Podpis, Client, Date_otpr, Resh) VALUES "
        "(5, 'И-15', '2025-03-12', 'Ответ о готовности к отопительному сезону', 1, 1, '2025-03-13', 'Принять к сведению');"
        "INSERT INTO Doc_outA (Id, Ish_N, Date_doc, Nazvan, Podpis, Client, Date_otpr, Resh, Date_isp) VALUES "
        "(6, 'И-7', '2024-01-10', 'Запрос (срочно) \"NEAR\" OR сведений', 2, 2, '2024-01-11', 'ОК', '2024-02-01')"));
    // files: two on card 1, one on the archived card 4 and on outgoing card 5, and one that was
    // removed from card 2
    auto c = tdb.openOther();
    const auto attach = [&](const char* place, qint64 card, const char* name) {
        QByteArray bytes = QByteArray("scan: ") + name;
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        return files::add(*c, QString::fromLatin1(place), card, b, QString::fromLatin1(name));
    };
    attach("Doc_in", 1, "letter.pdf");
    attach("Doc_in", 1, "annex.pdf");
    attach("Doc_inA", 4, "season.pdf");
    attach("Doc_out", 5, "answer.pdf");
    files::remove(*c, attach("Doc_in", 2, "wrong.pdf"));
}

QString placeName(Place p)
{
    switch (p) {
    case Place::Incoming: return QStringLiteral("in");
    case Place::IncomingArchive: return QStringLiteral("inA");
    case Place::Outgoing: return QStringLiteral("out");
    case Place::OutgoingArchive: return QStringLiteral("outA");
    }
    return {};
}

// The results of a search as "place:card", in their order, read by walking the data set.
QStringList found(search::Results& r)
{
    QStringList out;
    if (r.isEmpty())
        return out;
    r.first();
    for (int guard = 0; guard < 1000 && !r.isEmpty(); ++guard) {
        out << QStringLiteral("%1:%2").arg(placeName(r.currentPlace())).arg(r.currentCard());
        r.next();
        if (r.eof())
            break;
    }
    return out;
}

// "words=..;number=..;date=from..to;due=from..to;type=1;author=1;executor=1;resolution=1;
// signer=1;addressee=1;state=N;files=1;where=1111"
Criteria parse(const QString& spec)
{
    Criteria c;
    c.today = kToday;
    for (const QString& part : spec.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString k = part.section(QLatin1Char('='), 0, 0), v = part.section(QLatin1Char('='), 1);
        const auto range = [&](QDate& from, QDate& to) {
            from = QDate::fromString(v.section(QStringLiteral(".."), 0, 0), Qt::ISODate);
            to = QDate::fromString(v.section(QStringLiteral(".."), 1), Qt::ISODate);
        };
        if (k == QLatin1String("words"))
            c.words = v;
        else if (k == QLatin1String("number"))
            c.number = v;
        else if (k == QLatin1String("date"))
            range(c.dateFrom, c.dateTo);
        else if (k == QLatin1String("due"))
            range(c.dueFrom, c.dueTo);
        else if (k == QLatin1String("type"))
            c.type = v.toInt();
        else if (k == QLatin1String("author"))
            c.author = v.toInt();
        else if (k == QLatin1String("executor"))
            c.executor = v.toInt();
        else if (k == QLatin1String("resolution"))
            c.resolutionAuthor = v.toInt();
        else if (k == QLatin1String("signer"))
            c.signer = v.toInt();
        else if (k == QLatin1String("addressee"))
            c.addressee = v.toInt();
        else if (k == QLatin1String("state"))
            c.state = search::State(v.toInt());
        else if (k == QLatin1String("files"))
            c.withFiles = v == QLatin1String("1");
        else if (k == QLatin1String("where"))
            for (int i = 0; i < search::kPlaces; ++i)
                c.places[i] = v.at(i) == QLatin1Char('1');
    }
    return c;
}

// Every card written so far taken into the text indexes, as an import or an upgrade leaves
// them (a file database notes the cards its triggers see and takes them in by the score).
void takeIntoIndex(TestDb& tdb)
{
    auto c = tdb.openOther();
    for (const tools::TableDef& t : tools::schema())
        for (const db::TextIndex& ix : t.textIndexes)
            for (const QString& st : c->sql().textIndexes().tidy(t.name, ix))
                c->exec(st);
}

// Some cards the index holds noted again, as if just written: a search then reads the others
// from the index and these by their texts, and merges the two in order.
void noteAgain(TestDb& tdb)
{
    if (tdb.postgres())
        return;
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in_words_pending (id) VALUES (1), (3);"
                                 "INSERT INTO Doc_out_words_pending (id) VALUES (5)"));
}

QStringList run(const Criteria& c)
{
    search::Results r;
    r.search(c, false);
    const QStringList walked = found(r);
    // the count agrees with the rows
    if (r.countNow() != walked.size())
        return {QStringLiteral("count %1 for %2 rows").arg(r.total()).arg(walked.size())};
    return walked;
}

} // namespace

class TstSearch : public EngineSuite {
    Q_OBJECT
protected:
    void initEngine() override
    {
        m_db = std::make_unique<TestDb>();
        fill(*m_db);
    }

private slots:
    void initTestCase() { initApplication(); }
    void cleanup()
    {
        if (m_program) {
            endProgram();
            m_program = false;
        }
        db::Database::closeAll();
        m_db.reset();
    }

    void criteria_data();
    void criteria();
    void hostileTextIsTakenLiterally_data();
    void hostileTextIsTakenLiterally();
    void cardWrittenByAnotherConnectionIsFoundAtOnce();
    void manyResultsPageByKeyAndCountAfterFirstRows();
    void windowSearchesAfterAPauseAndCountsAfterTheFirstRows();
    void newerSearchSupersedesARunningOne();
    void shortWordsGetAHint();
    void withFilesBoxFindsOnlyCardsWithFiles();
    void resultOpensItsCardInTheRightWindowAndView_data();
    void resultOpensItsCardInTheRightWindowAndView();
    void ctrlFOpensTheSearchFromBothWindows_data();
    void ctrlFOpensTheSearchFromBothWindows();
    void printedListHasTitleCriteriaAndPageNumbers();
    void upgradeBuildsTheIndexOfAnEarlierDatabase();
    void checkFindsAnIndexThatDisagrees();
    void cardsPostedOneByOneAreTakenIntoTheIndexByTheScore();
    void resultsGoToASpreadsheetFromTheWindow_data();
    void resultsGoToASpreadsheetFromTheWindow();
    void exportStoppedFromTheWindowLeavesNoFile();

private:
    void startProgramOnFixture();
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<DialogSink> m_sink;
    bool m_program = false;
};

void TstSearch::criteria_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QStringList>("expected");
    const auto row = [](const char* name, const char* spec, const QStringList& e) { QTest::newRow(name) << QString::fromUtf8(spec) << e; };
    row("everything", "", {"in:3", "in:2", "in:1", "inA:4", "out:5", "outA:6"});
    row("two words, any text of the card", "words=отопит сезон", {"in:1", "inA:4", "out:5"});
    row("capitals", "words=ОТОПИТЕЛЬН СЕЗОН", {"in:1", "inA:4", "out:5"});
    row("part of a word", "words=топит", {"in:1", "inA:4", "out:5"});
    row("yo written as ye", "words=елки", {"in:2"});
    row("ye written as yo", "words=ЁЛКИ", {"in:2"});
    row("summary", "words=котельн", {"in:3", "in:1"});
    row("first resolution", "words=срок", {"in:1"});
    row("second resolution", "words=снять", {"inA:4"});
    row("decision", "words=сведению", {"out:5"});
    row("every word must occur", "words=отопит снега", {});
    row("short word alone", "words=ок", {"in:1", "outA:6"});
    row("short word with yo", "words=ёл", {"in:3", "in:2", "in:1", "inA:4", "out:5"});
    row("short and long word", "words=ок срок", {"in:1"});
    row("short word and a requisite", "words=ок|signer=2", {"outA:6"});
    row("registration number beginning", "number=10", {"in:2", "in:1"});
    row("document number beginning", "number=7-", {"in:1"});
    row("outgoing number beginning", "number=И-1", {"out:5"});
    row("document date range", "date=2025-01-01..2025-12-31", {"in:2", "in:1", "out:5"});
    row("date from only", "date=2026-01-01..", {"in:3"});
    row("due or dispatch range", "due=2025-03-13..2025-04-01", {"in:1", "out:5"});
    row("type", "type=1", {"in:3", "in:1", "inA:4"});
    row("author and executor", "author=1|executor=2", {"in:3"});
    row("first resolution's author", "resolution=1", {"in:1"});
    row("signer", "signer=1", {"out:5"});
    row("addressee", "addressee=2", {"outA:6"});
    row("on control", "state=1", {"in:3", "in:1"});
    row("on control and overdue", "state=2", {"in:1"});
    row("executed", "state=3", {"in:2", "inA:4", "outA:6"});
    row("outgoing archive only", "where=0001", {"outA:6"});
    row("archives only", "where=0101", {"inA:4", "outA:6"});
    row("none of the places", "where=0000", {});
    row("words, type and date combined", "words=сезон|type=1|date=2025-01-01..", {"in:1"});
    row("with files (a removed one counts not)", "files=1", {"in:1", "inA:4", "out:5"});
    row("with files and words", "words=котельн|files=1", {"in:1"});
    row("with files and a requisite of outgoing cards", "files=1|signer=1", {"out:5"});
    row("with files in the outgoing archive", "files=1|where=0001", {});
    row("requisites of both kinds exclude each other", "type=1|signer=1", {});
}

void TstSearch::criteria()
{
    QFETCH(QString, spec);
    QFETCH(QStringList, expected);
    // as written (noted, not yet in the index), taken in, and some noted again
    QCOMPARE(run(parse(spec)), expected);
    takeIntoIndex(*m_db);
    QCOMPARE(run(parse(spec)), expected);
    noteAgain(*m_db);
    QCOMPARE(run(parse(spec)), expected);
}

void TstSearch::hostileTextIsTakenLiterally_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<QStringList>("expected");
    const auto row = [](const char* name, const char* w, const QStringList& e) { QTest::newRow(name) << QString::fromUtf8(w) << e; };
    row("quoted operator", "\"NEAR\"", {"outA:6"});
    row("operator word OR", "OR", {"outA:6"});
    row("NEAR with parenthesis", "NEAR(", {});
    row("AND alone", "AND", {});
    row("parentheses", "(срочно)", {"outA:6"});
    row("closing parenthesis", ")", {"outA:6"});
    row("a lone quote", "\"", {"outA:6"});
    row("prefix star", "отоп*", {});
    row("star", "*", {});
    row("minus", "-сезон", {});
    row("column filter", "Nazvan:сезон", {});
    row("column filter of the index", "Doc_in_words:сезон", {});
    row("LIKE wildcards", "%", {});
    row("LIKE one character", "_", {});
    row("SQL", "'; DROP TABLE Doc_in; --", {});
    row("backslash", "\\", {});
}

void TstSearch::hostileTextIsTakenLiterally()
{
    QFETCH(QString, words);
    QFETCH(QStringList, expected);
    Criteria c;
    c.words = words;
    QCOMPARE(run(c), expected);
    takeIntoIndex(*m_db);
    QCOMPARE(run(c), expected);
    QCOMPARE(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 3);
}

void TstSearch::cardWrittenByAnotherConnectionIsFoundAtOnce()
{
    search::Results r;
    Criteria c;
    c.words = QStringLiteral("паводк");
    r.search(c, false);
    QVERIFY(r.isEmpty());
    m_db->execOther(QStringLiteral("INSERT INTO Doc_in (Id, Regnom, Nazvan) VALUES (10, '500', 'О паводке')"));
    r.search(c, false);
    QCOMPARE(found(r), QStringList{QStringLiteral("in:10")});
    // changed and deleted by the other connection: the index follows in the same transaction
    m_db->execOther(QStringLiteral("UPDATE Doc_in SET Nazvan = 'О ледоходе' WHERE Id = 10"));
    r.search(c, false);
    QVERIFY(r.isEmpty());
    c.words = QStringLiteral("ледоход");
    r.search(c, false);
    QCOMPARE(found(r), QStringList{QStringLiteral("in:10")});
    m_db->execOther(QStringLiteral("DELETE FROM Doc_in WHERE Id = 10"));
    r.search(c, false);
    QVERIFY(r.isEmpty());
    QVERIFY(tools::checkDatabase(*m_db->openOther()).isEmpty());
}

void TstSearch::manyResultsPageByKeyAndCountAfterFirstRows()
{
    // more results than the first read: paged by key, counted apart, positions and jumps agree
    QStringList values;
    for (int i = 0; i < 400; ++i)
        values << QStringLiteral("(%1, 'N%1', 'Пакет документов %1')").arg(100 + i);
    m_db->execOther(QStringLiteral("INSERT INTO Doc_in (Id, Regnom, Nazvan) VALUES ") + values.join(','));
    values.clear();
    for (int i = 0; i < 50; ++i)
        values << QStringLiteral("(%1, 'A%1', 'Пакет в архиве %1')").arg(1000 + i);
    m_db->execOther(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom, Nazvan) VALUES ") + values.join(','));
    search::Results r;
    Criteria c;
    c.words = QStringLiteral("пакет");
    QSignalSpy counted(&r, &search::Results::countChanged);
    r.search(c);
    QVERIFY(r.total() < 0);              // not counted with the first rows
    QCOMPARE(r.recordCount(), 101);      // only what is known so far
    QVERIFY(counted.wait(5000));
    QCOMPARE(counted.last().at(0).toLongLong(), 450);
    QCOMPARE(r.recordCount(), 450);
    // the register's newest card first, the archive after the register
    const QVector<db::Row> all = r.rowsAfter(nullptr, 1000);
    QCOMPARE(all.size(), 450);
    QCOMPARE(search::cardOf(db::KeysetDataSet::rowId(all.first())), 499);
    QCOMPARE(search::placeOf(db::KeysetDataSet::rowId(all[400])), Place::IncomingArchive);
    QCOMPARE(search::cardOf(db::KeysetDataSet::rowId(all.last())), 1000);
    for (const qint64 at : {0, 1, 150, 399, 400, 449}) {
        const QVector<db::Row> one = r.rowsAt(at, 3);
        QCOMPARE(db::KeysetDataSet::rowId(one.first()), db::KeysetDataSet::rowId(all[at]));
        QCOMPARE(r.positionOf(all[at]), at);
    }
    const QVector<db::Row> before = r.rowsBefore(&all[401], 3);
    QCOMPARE(db::KeysetDataSet::rowId(before[0]), db::KeysetDataSet::rowId(all[400]));
    QCOMPARE(db::KeysetDataSet::rowId(before[1]), db::KeysetDataSet::rowId(all[399]));
    QCOMPARE(r.rowsBefore(nullptr, 1).first(), all.last());
}

void TstSearch::windowSearchesAfterAPauseAndCountsAfterTheFirstRows()
{
    DialogSink sink;
    search::SearchWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int before = w.results()->searches();
    typeText(w.wordsBox(), QStringLiteral("отопит"));
    // typing restarts the pause: one search when the clerk stops
    QCOMPARE(w.results()->searches(), before);
    QTRY_COMPARE(w.results()->searches(), before + 1);
    QCOMPARE(w.grid()->rowCount(), 3);
    QCOMPARE(w.grid()->cellDisplayText(0, search::Title), QStringLiteral("О начале ОТОПИТЕЛЬНОГО сезона"));
    QCOMPARE(w.grid()->cellDisplayText(0, search::Where), QStringLiteral("Входящие"));
    QCOMPARE(w.grid()->cellDisplayText(0, search::Type), QStringLiteral("Письмо"));
    QCOMPARE(w.grid()->cellDisplayText(0, search::Party), QStringLiteral("Администрация района"));
    QCOMPARE(w.grid()->cellDisplayText(0, search::StateText), QStringLiteral("Контроль, просрочено"));
    QCOMPARE(w.grid()->cellDisplayText(2, search::Party), QStringLiteral("Школа № 5"));
    QTRY_COMPARE(w.foundLabel()->text(), QStringLiteral("Найдено: 3"));
    // a reference book's drop-down narrows at once after the pause
    w.typeBox()->setCurrentIndex(w.typeBox()->findText(QStringLiteral("Письмо")));
    QTRY_COMPARE(w.results()->searches(), before + 2);
    QCOMPARE(w.grid()->rowCount(), 2);
    QTRY_COMPARE(w.foundLabel()->text(), QStringLiteral("Найдено: 2"));
    QVERIFY(sink.errors.isEmpty());
}

void TstSearch::newerSearchSupersedesARunningOne()
{
    QStringList values;
    for (int i = 0; i < 300; ++i)
        values << QStringLiteral("(%1, 'Сводка %1')").arg(100 + i);
    m_db->execOther(QStringLiteral("INSERT INTO Doc_in (Id, Nazvan) VALUES ") + values.join(','));
    search::Results r;
    QSignalSpy counted(&r, &search::Results::countChanged);
    Criteria older;
    older.words = QStringLiteral("сводка");
    r.search(older);
    Criteria newer;
    newer.words = QStringLiteral("отопит");
    r.search(newer);
    // the newer rows at once, and only the newer count ever arrives
    QCOMPARE(found(r), (QStringList{QStringLiteral("in:1"), QStringLiteral("inA:4"), QStringLiteral("out:5")}));
    QVERIFY(counted.wait(5000) || !counted.isEmpty());
    QTest::qWait(200);
    for (const QList<QVariant>& c : counted)
        QCOMPARE(c.at(0).toLongLong(), 3);
    QCOMPARE(r.total(), 3);
}

void TstSearch::shortWordsGetAHint()
{
    search::SearchWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.wordsBox()->setText(QStringLiteral("ок"));
    w.searchNow();
    QVERIFY(w.hintLabel()->text().contains(QStringLiteral("короче трёх букв")));
    QCOMPARE(w.grid()->rowCount(), 2);
    w.wordsBox()->setText(QStringLiteral("срок"));
    w.searchNow();
    QVERIFY(w.hintLabel()->text().isEmpty());
}

void TstSearch::withFilesBoxFindsOnlyCardsWithFiles()
{
    DialogSink sink;
    {
        search::SearchWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE(w.grid()->rowCount(), 6);
        QCheckBox* box = w.withFilesBox();
        QVERIFY(box->isEnabled());
        QCOMPARE(box->text(), QStringLiteral("с &файлами"));
        const int before = w.results()->searches();
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->isChecked());
        QTRY_COMPARE(w.results()->searches(), before + 1);
        QCOMPARE(w.grid()->rowCount(), 3);
        QTRY_COMPARE(w.foundLabel()->text(), QStringLiteral("Найдено: 3"));
        QVERIFY(search::describeCriteria(w.criteria()).contains(QStringLiteral("с файлами")));
        QVERIFY(sink.errors.isEmpty());
    }
    if (m_db->postgres())
        return;
    // a database made before the files were kept: nothing to ask for, and the box says why
    db::Database::closeAll();
    m_db->execOther(QStringLiteral("DROP TABLE Attachment; DROP TABLE Files_part; DROP TABLE Files_content"));
    search::SearchWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.withFilesBox()->isEnabled());
    QVERIFY(w.withFilesBox()->toolTip().contains(QStringLiteral("registron-db upgrade")));
    Criteria c;
    c.withFiles = true;
    search::Results r;
    try {
        r.search(c, false);
        QFAIL("searched a database without files for cards with files");
    } catch (const db::DbError& e) {
        QCOMPARE(e.message(), files::unavailableMessage());
    }
    QVERIFY(sink.errors.isEmpty());
}

void TstSearch::startProgramOnFixture()
{
    m_sink = std::make_unique<DialogSink>();
    QCOMPARE(startProgram(), 0);
    finishStartup();
    m_program = true;
    QVERIFY(FormSearch);
}

void TstSearch::resultOpensItsCardInTheRightWindowAndView_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<bool>("enter");  // Enter, else a double click
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("view");
    QTest::addColumn<qint64>("card");
    QTest::newRow("incoming card, double click") << QStringLiteral("уборке") << false << QStringLiteral("in") << QStringLiteral("Panel1") << qint64(3);
    QTest::newRow("incoming archive, Enter") << QStringLiteral("2024 отопит") << true << QStringLiteral("in") << QStringLiteral("Panel3") << qint64(4);
    QTest::newRow("outgoing card, Enter") << QStringLiteral("готовности") << true << QStringLiteral("out") << QStringLiteral("Panel1") << qint64(5);
    QTest::newRow("outgoing archive, double click") << QStringLiteral("срочно") << false << QStringLiteral("out") << QStringLiteral("Panel3") << qint64(6);
}

void TstSearch::resultOpensItsCardInTheRightWindowAndView()
{
    QFETCH(QString, words);
    QFETCH(bool, enter);
    QFETCH(QString, window);
    QFETCH(QString, view);
    QFETCH(qint64, card);
    startProgramOnFixture();
    auto* in = static_cast<TForm1*>(Form1);
    auto* out = static_cast<TForm20*>(Form20);
    // the document windows' own order and search stay as they were
    in->build();
    in->ui->Edit1->setText(QString());
    DM1->T_in->setIndexName(QStringLiteral("reg"));
    FormSearch->show();
    QVERIFY(QTest::qWaitForWindowExposed(FormSearch));
    FormSearch->wordsBox()->setText(words);
    FormSearch->searchNow();
    ui::DBGrid* g = FormSearch->grid();
    QCOMPARE(g->rowCount(), 1);
    if (enter) {
        g->setFocus();
        QTest::keyClick(g, Qt::Key_Return);
    } else {
        const QRect cell = g->cellRect(0, search::Title);
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    }
    QVERIFY(m_sink->errors.isEmpty());
    RegisterWindow* w = window == QLatin1String("in") ? static_cast<RegisterWindow*>(in) : static_cast<RegisterWindow*>(out);
    QTRY_VERIFY(w->isVisible());
    QCOMPARE(w->visibleView()->objectName(), view);
    const bool archived = view == QLatin1String("Panel3");
    db::Table* t = window == QLatin1String("in") ? (archived ? DM1->T_in_arx : DM1->T_in) : (archived ? DM1->T_outA : DM1->T_out);
    QCOMPARE(t->fieldByName(QStringLiteral("Id"))->asInteger(), int(card));
    QCOMPARE(DM1->T_in->indexName(), QStringLiteral("reg"));
    QVERIFY(FormSearch->isVisible());  // not modal: it stays beside
}

void TstSearch::ctrlFOpensTheSearchFromBothWindows_data()
{
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<QString>("focus");
    QTest::newRow("incoming, in the title box") << true << QStringLiteral("DBMemo1");
    QTest::newRow("incoming, in the number box") << true << QStringLiteral("DBEdit1");
    QTest::newRow("incoming, in the search box") << true << QStringLiteral("Edit1");
    QTest::newRow("outgoing, in the title box") << false << QStringLiteral("DBMemo1");
    QTest::newRow("outgoing, in the number box") << false << QStringLiteral("DBEdit1");
}

void TstSearch::ctrlFOpensTheSearchFromBothWindows()
{
    QFETCH(bool, incoming);
    QFETCH(QString, focus);
    startProgramOnFixture();
    RegisterWindow* w = incoming ? static_cast<RegisterWindow*>(static_cast<TForm1*>(Form1)) : static_cast<RegisterWindow*>(static_cast<TForm20*>(Form20));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto* box = w->findChild<QWidget*>(focus);
    QVERIFY(box);
    box->setFocus();
    // the item stands in the first menu with its key
    QAction* item = w->findChild<QAction*>(QStringLiteral("SearchDocuments"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Поиск документов..."));
    QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QVERIFY(w->menuBar()->actions().first()->menu()->actions().contains(item));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(FormSearch->isVisible());
    QVERIFY(m_sink->errors.isEmpty());
}

void TstSearch::printedListHasTitleCriteriaAndPageNumbers()
{
    QStringList values;
    for (int i = 0; i < 60; ++i)
        values << QStringLiteral("(%1, 'R%1', 'Отчёт о сезоне %1')").arg(100 + i);
    m_db->execOther(QStringLiteral("INSERT INTO Doc_in (Id, Regnom, Nazvan) VALUES ") + values.join(','));
    Criteria c;
    c.words = QStringLiteral("сезон");
    c.type = 1;
    c.places = {true, true, false, false};
    c.type = QVariant();
    search::SearchList list(c);
    auto layout = list.makeLayout();
    QCOMPARE(layout->definition().orientation, report::Orientation::Landscape);
    QCOMPARE(layout->rowCount(), 62);  // 60, card 1 and the archived card 4
    QVERIFY(layout->pageCount() >= 2);
    const report::Page first = layout->page(0);
    QCOMPARE(first.texts(QStringLiteral("Heading")), QStringList{QStringLiteral("Результаты поиска")});
    QCOMPARE(first.texts(QStringLiteral("Criteria")).join(' '), QStringLiteral("слова: сезон; где: входящие, архив входящих"));
    QCOMPARE(first.texts(QStringLiteral("Page")), QStringList{QStringLiteral("Страница 1")});
    QCOMPARE(first.texts(QStringLiteral("Number")).first(), QStringLiteral("R159"));
    const report::Page last = layout->page(layout->pageCount() - 1);
    QCOMPARE(last.texts(QStringLiteral("Page")), QStringList{QStringLiteral("Страница %1").arg(layout->pageCount())});
    QCOMPARE(last.texts(QStringLiteral("Where")).last(), QStringLiteral("Архив входящих"));
    QVERIFY(last.texts(QStringLiteral("Heading")).isEmpty());  // the title on the first page only
    // every row once, in the order of the results
    QStringList numbers;
    for (int p = 0; p < layout->pageCount(); ++p)
        numbers << layout->page(p).texts(QStringLiteral("Number"));
    QCOMPARE(numbers.size(), 62);
    QCOMPARE(numbers.last(), QStringLiteral("90"));
    if (m_db->postgres())
        return;
    // the same without a screen
    QTemporaryDir out;
    QProcess p;
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    p.start(QStringLiteral(REGISTRON_BIN_DIR "/registron-print"),
            {QStringLiteral("search"), QStringLiteral("--db"), m_db->dir(), QStringLiteral("--words"), QStringLiteral("отопит сезон"),
             QStringLiteral("--where"), QStringLiteral("incoming,outgoing"), QStringLiteral("-o"), out.filePath(QStringLiteral("s.pdf"))});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {out.filePath(QStringLiteral("s.pdf")), QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString t = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(t.contains(QStringLiteral("Результаты поиска")), qPrintable(t));
    QVERIFY(t.contains(QStringLiteral("Ответ о готовности")));
    QVERIFY(t.contains(QStringLiteral("О начале ОТОПИТЕЛЬНОГО")));
    QVERIFY(!t.contains(QStringLiteral("Отопительный сезон 2024")));  // the archive was not asked for
    // only the cards with files
    p.start(QStringLiteral(REGISTRON_BIN_DIR "/registron-print"),
            {QStringLiteral("search"), QStringLiteral("--db"), m_db->dir(), QStringLiteral("--words"), QStringLiteral("котельн"),
             QStringLiteral("--with-files"), QStringLiteral("-o"), out.filePath(QStringLiteral("f.pdf"))});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    text.start(QStringLiteral("pdftotext"), {out.filePath(QStringLiteral("f.pdf")), QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString f = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(f.contains(QStringLiteral("О начале ОТОПИТЕЛЬНОГО")), qPrintable(f));
    QVERIFY(f.contains(QStringLiteral("с файлами")));
    QVERIFY(!f.contains(QStringLiteral("Об уборке снега")));  // card 3 has no files
}

void TstSearch::upgradeBuildsTheIndexOfAnEarlierDatabase()
{
    // a database made before the search: no text index, no indexes of requisites
    auto c = m_db->openOther();
    for (const tools::TableDef& t : tools::schema()) {
        for (const db::TextIndex& ix : t.textIndexes)
            for (const QString& st : c->sql().textIndexes().drop(t.name, ix))
                c->exec(st);
        for (const tools::IndexDef& ix : t.indexes)
            if (ix.name.endsWith(QLatin1String("_Tip")))
                c->exec(c->sql().dropIndex(ix.name));
    }
    QStringList problems = tools::checkDatabase(*c);
    QVERIFY(problems.join('\n').contains(QStringLiteral("text index 'Doc_in_words' is missing")));
    // words cannot be searched for meanwhile, and the clerk is told how to make them searchable
    {
        search::Results r;
        r.search(parse(QStringLiteral("type=1")), false);
        QCOMPARE(found(r), (QStringList{"in:3", "in:1", "inA:4"}));
        try {
            r.search(parse(QStringLiteral("words=отопит")), false);
            QFAIL("words searched for without their index");
        } catch (const db::DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("registron-db upgrade")), qPrintable(e.message()));
        }
    }
    QVERIFY(problems.join('\n').contains(QStringLiteral("Doc_in_Tip")));
    QVector<qint64> steps;
    const QStringList added = tools::upgradeDatabase(*c, [&](const QString&, qint64 done, qint64 total) {
        QVERIFY(done <= total);
        steps << done;
    });
    QVERIFY(added.contains(QStringLiteral("Built text index Doc_in_words of table Doc_in")));
    QVERIFY(added.contains(QStringLiteral("Added index Doc_in_Tip of table Doc_in")));
    QVERIFY(!steps.isEmpty());
    QCOMPARE(tools::checkDatabase(*c), QStringList());
    // the cards that were there are found, and the index keeps up from now on
    QCOMPARE(run(parse(QStringLiteral("words=отопит сезон"))), (QStringList{"in:1", "inA:4", "out:5"}));
    QVERIFY(tools::upgradeDatabase(*c).isEmpty());
}

void TstSearch::checkFindsAnIndexThatDisagrees()
{
    if (m_db->postgres())
        return;  // the server keeps its indexes itself: no client writes past them
    takeIntoIndex(*m_db);
    auto c = m_db->openOther();
    // a client that wrote past the triggers (they were dropped and made again)
    c->exec(QStringLiteral("DROP TRIGGER Doc_in_words_upd"));
    c->exec(QStringLiteral("UPDATE Doc_in SET Nazvan = 'О паводке' WHERE Id = 1"));
    const db::TextIndex ix = tools::schema().first().textIndexes.first();
    for (const QString& st : c->sql().textIndexes().build(QStringLiteral("Doc_in"), ix).after)
        if (st.contains(QStringLiteral("_upd")))
            c->exec(st);
    const QStringList problems = tools::checkDatabase(*c);
    QCOMPARE(problems.size(), 1);
    QVERIFY(problems.first().contains(QStringLiteral("does not agree")));
    QVERIFY(tools::upgradeDatabase(*c).contains(QStringLiteral("Rebuilt text index Doc_in_words of table Doc_in")));
    QCOMPARE(tools::checkDatabase(*c), QStringList());
    QCOMPARE(run(parse(QStringLiteral("words=паводк"))), QStringList{QStringLiteral("in:1")});
}

void TstSearch::cardsPostedOneByOneAreTakenIntoTheIndexByTheScore()
{
    // each card its own transaction, as a clerk posts them
    auto c = m_db->openOther();
    for (int i = 0; i < 150; ++i)
        c->exec(QStringLiteral("INSERT INTO Doc_in (Id, Regnom, Nazvan) VALUES (%1, 'P%1', 'Паводок на реке, сводка %1')").arg(100 + i));
    const QStringList words{QStringLiteral("words=паводок"), QStringLiteral("words=СВОДКА 12")};
    QCOMPARE(run(parse(words[0])).size(), 150);
    QCOMPARE(run(parse(words[1])).size(), 12);  // 112, 120..129, 212
    if (!m_db->postgres()) {
        // the index took in all but the last few, which a search matches by their texts
        const qint64 noted = m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in_words_pending"));
        QVERIFY2(noted > 0 && noted < 64, qPrintable(QString::number(noted)));
        QVERIFY(m_db->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in_words")) >= 150 - noted);
    }
    // a card the index holds, changed and deleted: its old words no longer find it
    c->exec(QStringLiteral("UPDATE Doc_in SET Nazvan = 'Ледоход' WHERE Id = 100"));
    QCOMPARE(run(parse(words[0])).size(), 149);
    QCOMPARE(run(parse(QStringLiteral("words=ледоход"))), QStringList{QStringLiteral("in:100")});
    c->exec(QStringLiteral("DELETE FROM Doc_in WHERE Id = 101"));
    QCOMPARE(run(parse(words[0])).size(), 148);
    // moved to the archive with its id: found there, not in the register
    c->exec(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom, Nazvan) SELECT Id, Regnom, Nazvan FROM Doc_in WHERE Id = 102;"
                           "DELETE FROM Doc_in WHERE Id = 102"));
    QCOMPARE(run(parse(QStringLiteral("words=сводка 102"))), QStringList{QStringLiteral("inA:102")});
    QCOMPARE(tools::checkDatabase(*c), QStringList());
    takeIntoIndex(*m_db);
    QCOMPARE(run(parse(words[0])).size(), 148);
    QCOMPARE(tools::checkDatabase(*c), QStringList());
}

void TstSearch::resultsGoToASpreadsheetFromTheWindow_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("Excel") << QStringLiteral("xlsx");
    QTest::newRow("CSV") << QStringLiteral("csv");
}

void TstSearch::resultsGoToASpreadsheetFromTheWindow()
{
    QFETCH(QString, format);
    startProgramOnFixture();
    FormSearch->show();
    QVERIFY(QTest::qWaitForWindowExposed(FormSearch));
    // typed, and the button pressed before the pause is over: what the words find goes out
    typeText(FormSearch->wordsBox(), QStringLiteral("отопит сезон"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("found.") + format);
    QPushButton* b = FormSearch->exportButton(format == QLatin1String("xlsx") ? report::ExportFormat::Xlsx : report::ExportFormat::Csv);
    QCOMPARE(b->text(), format == QLatin1String("xlsx") ? QStringLiteral("В Excel") : QStringLiteral("В CSV"));
    {
        drive::Script script(drive::chooseFile(path));
        QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE(script.done(), 2);
    }
    QCOMPARE(FormSearch->grid()->rowCount(), 3);
    QCOMPARE(drive::filesIn(dir), QStringList{QFileInfo(path).fileName()});
    QVERIFY(m_sink->errors.isEmpty());
    const QString today = QDate::currentDate() > QDate(2025, 4, 1) ? QStringLiteral("Контроль, просрочено") : QStringLiteral("Контроль");
    if (format == QLatin1String("csv")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray expected = QByteArray("\xEF\xBB\xBF")
                                    + QStringLiteral("Где;Номер;Дата;Тип;Корреспондент, адресат;Название;Срок;Состояние\r\n"
                                                     "Входящие;101;10.03.2025;Письмо;Администрация района;О начале ОТОПИТЕЛЬНОГО сезона;01.04.2025;%1\r\n"
                                                     "Архив входящих;90;01.10.2024;Письмо;Администрация района;Отопительный сезон 2024;;Исполнено\r\n"
                                                     "Исходящие;И-15;12.03.2025;;Школа № 5;Ответ о готовности к отопительному сезону;13.03.2025;\r\n")
                                          .arg(today)
                                          .toUtf8();
        QCOMPARE(f.readAll(), expected);
        return;
    }
    const sheet::Sheet s = sheet::read(path);
    QVERIFY(s.ok);
    QCOMPARE(s.sheetNames, QStringList{QStringLiteral("Результаты поиска")});
    const QStringList heads{"Где", "Номер", "Дата", "Тип", "Корреспондент, адресат", "Название", "Срок", "Состояние"};
    for (int c = 0; c < heads.size(); ++c) {
        QCOMPARE(s.shown(sheet::ref(0, c)), heads[c]);
        QVERIFY(s.isBold(sheet::ref(0, c)));
    }
    QCOMPARE(s.paneState, QStringLiteral("frozen"));
    QCOMPARE(s.paneYSplit, QStringLiteral("1"));
    QCOMPARE(s.lastRow, 4);
    QCOMPARE(s.shown(sheet::ref(1, 0)), QStringLiteral("Входящие"));
    QVERIFY(s.isText(sheet::ref(1, 1)));  // numbers of cards stay texts: "7-а", "И-15"
    QCOMPARE(s.shown(sheet::ref(1, 1)), QStringLiteral("101"));
    QVERIFY(s.isDate(sheet::ref(1, 2)));
    QCOMPARE(s.shown(sheet::ref(1, 2)).toLongLong(), QDate(1899, 12, 30).daysTo(QDate(2025, 3, 10)));
    QCOMPARE(s.shown(sheet::ref(1, 5)), QStringLiteral("О начале ОТОПИТЕЛЬНОГО сезона"));
    QVERIFY(s.isDate(sheet::ref(1, 6)));
    QCOMPARE(s.shown(sheet::ref(1, 7)), today);
    QCOMPARE(s.shown(sheet::ref(2, 6)), QString());  // no due date
    QCOMPARE(s.shown(sheet::ref(3, 1)), QStringLiteral("И-15"));
    QCOMPARE(s.shown(sheet::ref(3, 4)), QStringLiteral("Школа № 5"));
    QVERIFY(s.isDate(sheet::ref(3, 6)));
}

void TstSearch::exportStoppedFromTheWindowLeavesNoFile()
{
    m_db->execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Nazvan) "
                                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                                   "SELECT CAST(1000 + i AS VARCHAR(10)), 'Сводка о паводке ' || CAST(i AS VARCHAR(10)) FROM n"));
    startProgramOnFixture();
    FormSearch->show();
    QVERIFY(QTest::qWaitForWindowExposed(FormSearch));
    FormSearch->wordsBox()->setText(QStringLiteral("паводк"));
    FormSearch->searchNow();
    QTemporaryDir dir;
    QString title, label, cancel;
    bool stopped = false;
    {
        drive::Script script(drive::chooseFile(dir.filePath(QStringLiteral("found.xlsx"))) + QVector<drive::Script::Step>{
            {[&] {
                 auto* p = FormSearch->findChild<report::ProgressWindow*>();
                 return p && p->isVisible();
             },
             [&] {
                 auto* p = FormSearch->findChild<report::ProgressWindow*>();
                 title = p->windowTitle();
                 label = p->text();
                 cancel = p->cancelButton()->text();
                 QTest::mouseClick(p->cancelButton(), Qt::LeftButton);
                 stopped = true;
             }},
        });
        QTest::mouseClick(FormSearch->exportButton(report::ExportFormat::Xlsx), Qt::LeftButton);
    }
    QVERIFY(stopped);
    QCOMPARE(title, QStringLiteral("Выгрузка списка"));
    const auto m = QRegularExpression(QStringLiteral("^Выгрузка: строка (\\d+) из 200000$")).match(label);
    QVERIFY2(m.hasMatch(), qPrintable(label));
    QCOMPARE(cancel, QStringLiteral("Отмена"));
    QVERIFY2(drive::filesIn(dir).isEmpty(), qPrintable(drive::filesIn(dir).join(QLatin1Char(' '))));
    QVERIFY(m_sink->errors.isEmpty());
    QVERIFY(FormSearch->isVisible());
}

QTEST_MAIN(TstSearch)
#include "tst_search.moc"
