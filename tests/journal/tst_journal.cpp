// The journal of changes: what each kind of change leaves in it on both engines, who it names,
// that a change and its entry are never apart (also when the writer is killed), that check
// finds an entry altered or removed, and the windows that show it.
#include "app/startup.h"
#include "common/dialogsink.h"
#include "common/enginesuite.h"
#include "common/sheet.h"
#include "common/testdb.h"
#include "data/clearedstore.h"
#include "data/dm1.h"
#include "db/database.h"
#include "db/journal.h"
#include "incoming/form1.h"
#include "journal/historywindow.h"
#include "journal/journalreader.h"
#include "journal/journalwindow.h"
#include "schema/schema.h"
#include "schema/upgrade.h"
#include "ui/linelist.h"
#include "ui/textview.h"
#include "ui_form1.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QAccessible>
#include <QTextBrowser>
#include <QTreeView>
#include <QtTest>

namespace {

struct Run {
    int code = -1;
    QString out, err;
};
Run tool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(REGISTRON_DB_BIN), args);
    if (!p.waitForFinished(120000))
        qFatal("registron-db did not finish");
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// The entries as the clerk reads them, newest first.
QVector<history::Entry> entries(db::Connection& c) { return history::Reader(c).page({}, 0, -1); }
QVector<history::Entry> entries(TestDb& t)
{
    auto c = t.openOther();
    return entries(*c);
}

// What a row of the journal says in one line: table, kind (and its event's), label, fields.
QString said(const history::Entry& e)
{
    QStringList f;
    for (const history::Change& c : e.changes())
        f << QStringLiteral("%1=%2>%3").arg(c.field, c.hadBefore ? c.before : QStringLiteral("-"), c.hasAfter ? c.after : QStringLiteral("-"));
    return QStringLiteral("%1 %2%3 [%4] %5").arg(e.table, e.kind, e.eventKind.isEmpty() ? QString() : QLatin1Char('/') + e.eventKind, e.label, f.join(' '));
}

// A cell of a grid or a list as it shows it.
QString cell(const QAbstractItemView* v, int row, int column) { return v->model()->index(row, column).data().toString(); }
QString cell(const ui::LineList* v, int row, int column) { return v->cellText(row, column); }

// The records of a CSV file as a spreadsheet reads them: the byte-order mark, ';' between
// fields, quoted fields with their quotes doubled and their line breaks kept.
QVector<QStringList> csvRecords(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return {};
    const QString text = QString::fromUtf8(bytes.mid(3));
    QVector<QStringList> out;
    QStringList record;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += text[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(';')) {
            record << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            ++i;
            record << field;
            out << record;
            record.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !record.isEmpty())
        out << (record << field);
    return out;
}

QString who(const TestDb& t)
{
    const QString me = db::journal::clientIdentity();
    if (!t.postgres())
        return me;
    auto c = t.openOther();
    auto st = c->prepare(QStringLiteral("SELECT session_user"));
    return QString::fromUtf8(db::readValue(*st).toByteArray()) + QStringLiteral(": ") + me;
}

// A card on control and the reference rows it names.
void fill(TestDb& t)
{
    t.execOther(QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (1, 'Минфин');"
                               "INSERT INTO Doc_in (Regnom, Nom, Avtor, Kontrol, Fabula) VALUES ('12', '5', 1, 'Контроль', 'Просят ответить до конца месяца')"));
}

} // namespace

class TstJournal : public EngineSuite {
    Q_OBJECT
private slots:
    void initTestCase() { initApplication(); }
    void cleanup() { db::Database::closeAll(); }

    void everyKindOfChangeIsJournalled_data();
    void everyKindOfChangeIsJournalled();
    void theProgramSignsWithItsUserAndMachine();
    void anotherClientIsUnknownProgram();
    void refusedTransferJournalsNothing();
    void clearingOfManyCardsIsChainedAfterAnotherClientsEntries();
    void killedWriterLeavesEveryChangeWithItsEntry();
    void checkFindsAnEntryAlteredOrRemoved_data();
    void checkFindsAnEntryAlteredOrRemoved();
    void clerkRoleMayOnlyAddToTheJournal();
    void upgradeAddsTheJournal();
    void pruneIsItselfJournalled();
    void restoreOfTheDatabaseIsAnEvent();
    void historyWindowTellsTheCardsEvents();
    void historyWindowReadsALongHistoryAsItIsShown();
    void historyWindowIsUsedFromTheKeyboardAndRead();
    void historyWindowShowsItsMomentsOnOneLine_data();
    void historyWindowShowsItsMomentsOnOneLine();
    void journalWindowShowsItsMomentsOnOneLine_data();
    void journalWindowShowsItsMomentsOnOneLine();
    void ctrlHOpensTheHistoryOfTheShownCard();
    void journalWindowFiltersAndReadsLazily();
    void journalWindowExportsTheEventsShown();
};

void TstJournal::everyKindOfChangeIsJournalled_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("newest");  // the newest entries after the step, newest first
    QTest::newRow("card created") << 0 << QStringList{QStringLiteral("Doc_in insert [77] Regnom=->77 Nazvan=->Запрос Id=->2")};
    QTest::newRow("card changed") << 1
                                  << QStringList{QStringLiteral("Doc_in update [12] Date_isp=->31.12.2026 Kontrol=Контроль>Исполнено")};
    QTest::newRow("card deleted") << 2
                                  << QStringList{QStringLiteral("Doc_in delete [12] Nom=5>- Regnom=12>- Avtor=1>- Fabula=Просят ответить до конца месяца>- "
                                                                "Kontrol=Контроль>- Id=1>-")};
    QTest::newRow("card moved to the archive")
        << 3
        << QStringList{QStringLiteral("Doc_in delete/transfer [12] Nom=5>- Regnom=12>- Avtor=1>- Fabula=Просят ответить до конца месяца>- "
                                      "Kontrol=Контроль>- Id=1>-"),
                       QStringLiteral("Doc_inA insert/transfer [12] Nom=->5 Regnom=->12 Avtor=->1 Fabula=->Просят ответить до конца месяца "
                                      "Kontrol=->Контроль Id=->1"),
                       QStringLiteral("Doc_in transfer [12] ")};
    QTest::newRow("archive cleared") << 4
                                     << QStringList{QStringLiteral("Doc_inA delete/clear [12] Nom=5>- Regnom=12>- Avtor=1>- "
                                                                   "Fabula=Просят ответить до конца месяца>- Kontrol=Контроль>- Id=1>-"),
                                                    QStringLiteral("Doc_inA clear [] ")};
    QTest::newRow("cleared batch put back")
        << 5
        << QStringList{QStringLiteral("Doc_inA insert/restore-batch [12] Nom=->5 Regnom=->12 Avtor=->1 Fabula=->Просят ответить до конца месяца "
                                      "Kontrol=->Контроль Id=->1"),
                       QStringLiteral("Doc_inA restore-batch [] ")};
    QTest::newRow("reference book changed") << 6 << QStringList{QStringLiteral("Avtor update [] Avtor=Минфин>Минфин России")};
    QTest::newRow("constants changed") << 7 << QStringList{QStringLiteral("Constant update [] Name=->Управление")};
}

void TstJournal::everyKindOfChangeIsJournalled()
{
    QFETCH(int, step);
    QFETCH(QStringList, newest);
    TestDb t;
    fill(t);
    TDM1 dm;
    const int before = int(entries(t).size());
    const auto edit = [](db::Table* tb, const char* field, const QString& value) {
        tb->edit();
        tb->fieldByName(QLatin1String(field))->setAsString(value);
        tb->post();
    };
    switch (step) {
    case 0:
        dm.T_in->insert();
        dm.T_inRegnom->setAsString(QStringLiteral("77"));
        dm.T_inNazvan->setAsString(QStringLiteral("Запрос"));
        dm.T_in->post();
        break;
    case 1:
        dm.T_in->edit();
        dm.T_inKontrol->setAsString(TDM1::kExecuted);
        dm.T_inDate_isp->setAsString(QStringLiteral("31.12.2026"));
        dm.T_in->post();
        break;
    case 2: dm.T_in->deleteRecord(); break;
    case 3: dm.transferIncoming(); break;
    case 4:
    case 5:
        dm.transferIncoming();
        dm.clearIncomingArchive();
        if (step == 5) {
            auto c = t.openOther();
            QCOMPARE(cleared::restore(*c, cleared::list(*c).value(0).number).restored, qint64(1));
        }
        break;
    case 6: edit(dm.T_a, "Avtor", QStringLiteral("Минфин России")); break;
    case 7: edit(dm.T_const, "Name", QStringLiteral("Управление")); break;
    }
    const QVector<history::Entry> all = entries(t);
    QStringList got;
    for (int i = 0; i < newest.size() && i < all.size(); ++i)
        got << said(all[i]);
    QCOMPARE(got, newest);
    if (step < 3 || step > 5)
        QCOMPARE(all.size(), before + 1);
    for (const history::Entry& e : all)
        QVERIFY2(!e.who.isEmpty(), qPrintable(said(e)));
    auto c = t.openOther();
    QCOMPARE(db::journal::verify(*c), QStringList());
}

void TstJournal::theProgramSignsWithItsUserAndMachine()
{
    TestDb t;
    fill(t);
    TDM1 dm;
    dm.T_in->edit();
    dm.T_inKontrol->setAsString(TDM1::kExecuted);
    dm.T_in->post();
    dm.transferIncoming();
    const QVector<history::Entry> all = entries(t);
    QVERIFY(all.size() >= 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(all[i].who, who(t));
    QVERIFY(db::journal::clientIdentity().contains(QLatin1Char('@')));
}

void TstJournal::anotherClientIsUnknownProgram()
{
    TestDb t;
    fill(t);
    QProcess p;
    if (t.postgres()) {
        p.start(QStringLiteral("psql"), {QStringLiteral("-q"), QStringLiteral("-d"), t.connectionString(), QStringLiteral("-c"),
                                          QStringLiteral("UPDATE doc_in SET kontrol = 'Исполнено'")});
    } else {
        p.start(QStringLiteral("sqlite3"), {t.file(), QStringLiteral("UPDATE Doc_in SET Kontrol = 'Исполнено'")});
    }
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const history::Entry e = entries(t).first();
    QCOMPARE(said(e), QStringLiteral("Doc_in update [12] Kontrol=Контроль>Исполнено"));
    if (t.postgres())
        QVERIFY2(e.who.endsWith(QLatin1String(": unknown program (psql)")), qPrintable(e.who));
    else
        QCOMPARE(e.who, db::journal::kUnknown);
    // the program's next change chains the other client's entry too
    {
        TDM1 dm;
        dm.T_in->edit();
        dm.T_inNom->setAsString(QStringLiteral("6"));
        dm.T_in->post();
    }
    auto c = t.openOther();
    QCOMPARE(db::journal::verify(*c), QStringList());
    QCOMPARE(db::readValue(*c->prepare(QStringLiteral("SELECT count(*) FROM \"Journal\" WHERE \"Hash\" IS NULL"))).toLongLong(), 0);
}

void TstJournal::refusedTransferJournalsNothing()
{
    // A refused transfer changed nothing, so it leaves nothing: a change and its entry exist
    // together or not at all.
    TestDb t;
    fill(t);
    TDM1 dm;
    t.execOther(QStringLiteral("UPDATE Doc_in SET Kontrol = 'Исполнено'"));  // another clerk, meanwhile
    const int before = int(entries(t).size());
    DialogSink sink;
    QVERIFY_THROWS_EXCEPTION(db::DbError, dm.transferIncoming());
    QCOMPARE(int(entries(t).size()), before);
    QCOMPARE(t.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA")), 0);
}

void TstJournal::clearingOfManyCardsIsChainedAfterAnotherClientsEntries()
{
    // Another client fills the archive (its entries come unchained on a file database), then a
    // clearing signs one entry per card: every entry chained, each card's tied to the clearing.
    TestDb t;
    fill(t);
    const int cards = 2500;  // more than the program chains another client's entries in at a time
    const QString insert = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                          "INSERT INTO Doc_inA (Id, Regnom, Nom, Fabula) SELECT 100 + i, 'A' || i, i, 'Письмо ' || i FROM n")
                               .arg(cards);
    QProcess p;
    if (t.postgres())
        p.start(QStringLiteral("psql"), {QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
                                          t.connectionString(), QStringLiteral("-c"), insert});
    else
        p.start(QStringLiteral("sqlite3"), {t.file(), insert});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    {
        TDM1 dm;
        dm.clearIncomingArchive();
    }
    auto c = t.openOther();
    QCOMPARE(db::journal::verify(*c), QStringList());
    QCOMPARE(db::readValue(*c->prepare(QStringLiteral("SELECT count(*) FROM \"Journal\" WHERE \"Hash\" IS NULL"))).toLongLong(), 0);
    const QVector<history::Entry> all = entries(*c);
    QCOMPARE(all.size(), 2 + cards + 1 + cards);  // the card and its author, the cards put in, the clearing, the cards cleared
    const history::Entry clearing = all[cards];
    QCOMPARE(clearing.kind, QStringLiteral("clear"));
    QCOMPARE(clearing.who, who(t));
    for (int i = 0; i < cards; ++i) {
        QCOMPARE(all[i].kind, QStringLiteral("delete"));
        QCOMPARE(all[i].event, clearing.seq);
        QCOMPARE(all[i].who, who(t));
        QCOMPARE(all[i].label, QStringLiteral("A%1").arg(cards - i));
    }
    // numbered one after another, as the file's table numbers its rows (a server's numbers
    // only rise)
    for (int i = 1; i < all.size(); ++i)
        QVERIFY2(t.postgres() ? all[i - 1].seq > all[i].seq : all[i - 1].seq == all[i].seq + 1, qPrintable(QString::number(all[i].seq)));
    QVERIFY(all[cards + 1].who != who(t));  // another client's entry stays its own
}

void TstJournal::killedWriterLeavesEveryChangeWithItsEntry()
{
    TestDb t;
    fill(t);
    for (int round = 0; round < 3; ++round) {
        t.execOther(QStringLiteral("UPDATE Doc_in SET Nom = '0' WHERE Id = 1"));
        const auto updates = [&] {
            QVector<history::Entry> out;
            for (const history::Entry& e : entries(t))
                if (e.kind == QLatin1String("update") && e.rowKey == 1)
                    out << e;
            return out;
        };
        const qsizetype base = updates().size();
        QProcess p;
        p.start(QStringLiteral(POSTER_BIN), {t.postgres() ? QStringLiteral("pg") : QStringLiteral("sqlite"), t.postgres() ? t.connectionString() : t.file(),
                                            QStringLiteral("1")});
        QVERIFY(p.waitForStarted());
        int said = 0;
        while (said < 20 + 17 * round && p.waitForReadyRead(20000))
            said += p.readAll().count('\n');
        p.kill();  // SIGKILL, somewhere inside a save
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        // every committed save is in the journal with exactly its value, and nothing else is
        const qint64 stored = t.scalarOther(QStringLiteral("SELECT CAST(Nom AS INTEGER) FROM Doc_in WHERE Id = 1"));
        QVERIFY(stored >= said);
        const QVector<history::Entry> got = updates();
        QCOMPARE(got.size() - base, stored);
        for (int i = 0; i < stored; ++i)
            QCOMPARE(got[i].changes().value(0).after, QString::number(stored - i));
        auto c = t.openOther();
        QCOMPARE(db::journal::verify(*c), QStringList());
    }
}

void TstJournal::checkFindsAnEntryAlteredOrRemoved_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("found");
    QTest::newRow("who altered") << "UPDATE Journal SET Who = 'someone else' WHERE Seq = (SELECT min(Seq) FROM Journal WHERE Kind = 'update')"
                                 << "does not follow from the entries before it";
    QTest::newRow("value altered") << "UPDATE Journal SET Changes = replace(Changes, 'Исполнено', 'Контроль') WHERE Kind = 'update'"
                                   << "does not follow from the entries before it";
    QTest::newRow("entry removed") << "DELETE FROM Journal WHERE Seq = (SELECT min(Seq) FROM Journal WHERE Kind = 'update')"
                                   << "does not follow from the entries before it";
}

void TstJournal::checkFindsAnEntryAlteredOrRemoved()
{
    QFETCH(QString, sql);
    QFETCH(QString, found);
    TestDb t;
    fill(t);
    {
        TDM1 dm;
        for (const QString& k : {TDM1::kExecuted, TDM1::kOnControl, TDM1::kExecuted}) {
            dm.T_in->edit();
            dm.T_inKontrol->setAsString(k);
            dm.T_in->post();
        }
    }
    db::Database::closeAll();
    {
        auto c = t.openOther();
        QCOMPARE(tools::checkDatabase(*c), QStringList());
    }
    // The file's own guard refuses the edit: it is made behind the program's back, without it.
    if (!t.postgres())
        t.execOther(QStringLiteral("DROP TRIGGER Journal_keep_upd; DROP TRIGGER Journal_keep_del"));
    t.execOther(sql);
    if (!t.postgres())
        for (const QString& st : db::openDatabaseFile(t.file())->sql().journalSetup())
            t.execOther(st);
    auto c = t.openOther();
    const QStringList problems = tools::checkDatabase(*c);
    // every entry altered is found, and nothing else is said
    QVERIFY2(!problems.isEmpty(), "nothing found");
    for (const QString& p : problems)
        QVERIFY2(p.contains(found), qPrintable(problems.join('\n')));
}

void TstJournal::clerkRoleMayOnlyAddToTheJournal()
{
    TestDb t;
    if (!t.postgres()) {
        // a file database refuses the edit itself, through its triggers
        fill(t);
        QVERIFY_THROWS_EXCEPTION(db::DbError, t.execOther(QStringLiteral("UPDATE Journal SET Who = 'x'")));
        QVERIFY_THROWS_EXCEPTION(db::DbError, t.execOther(QStringLiteral("DELETE FROM Journal")));
        return;
    }
    // the administrator's steps of the README
    const QString role = QStringLiteral("clerk_%1").arg(QCoreApplication::applicationPid());
    t.execOther(QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN;"
                               "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %1;"
                               "GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO %1;"
                               "REVOKE ALL ON journal FROM %1; GRANT SELECT, INSERT ON journal TO %1")
                    .arg(role));
    auto clerk = db::Database::connectServer(t.connectionString() + QStringLiteral(" user=") + role);
    clerk->exec(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol) VALUES ('3', 'Контроль')"));
    clerk->exec(QStringLiteral("UPDATE Doc_in SET Kontrol = 'Исполнено'"));
    const QVector<history::Entry> all = entries(*clerk);
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.first().who, role + QStringLiteral(": ") + db::journal::clientIdentity());
    QVERIFY_THROWS_EXCEPTION(db::DbError, clerk->exec(QStringLiteral("UPDATE journal SET who = 'x'")));
    QVERIFY_THROWS_EXCEPTION(db::DbError, clerk->exec(QStringLiteral("DELETE FROM journal")));
    QVERIFY_THROWS_EXCEPTION(db::DbError, clerk->exec(QStringLiteral("TRUNCATE journal")));
    // what the clerk adds by hand is signed and chained by the server all the same
    clerk->exec(QStringLiteral("INSERT INTO journal (kind, who) VALUES ('import', 'the director')"));
    QCOMPARE(entries(*clerk).first().who, role + QStringLiteral(": ") + db::journal::clientIdentity());
    QCOMPARE(db::journal::verify(*clerk), QStringList());
    clerk.reset();
    t.execOther(QStringLiteral("DROP OWNED BY %1; DROP ROLE %1").arg(role));
}

void TstJournal::upgradeAddsTheJournal()
{
    // A database made before the journal: registron-db upgrade adds it, on a server as well,
    // and a server's clerks go on saving (now journalled) and may only add to it.
    TestDb t;
    QStringList drops;
    for (const QString& name : tools::journalledTables()) {
        drops << TestDb::withoutJournal(name);
        if (t.postgres())
            drops << QStringLiteral("DROP TRIGGER %1_journal_lock ON %1; DROP FUNCTION %1_journal(); ").arg(name);
    }
    drops << QStringLiteral("DROP TABLE Journal; ");
    if (t.postgres())
        drops << QStringLiteral("DROP FUNCTION journal_entry(); DROP FUNCTION journal_part(text); DROP FUNCTION journal_lock(); "
                                "DROP FUNCTION journal_numbered(); ");
    t.execOther(drops.join(QString()));
    const QString role = QStringLiteral("clerk_up_%1").arg(QCoreApplication::applicationPid());
    if (t.postgres())
        // the administrator's steps of a version without the journal
        t.execOther(QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN;"
                                   "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %1;"
                                   "GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO %1")
                        .arg(role));
    const QString target = t.postgres() ? t.connectionString() : t.dir();
    Run r = tool({QStringLiteral("check"), target});
    QVERIFY2(r.code != 0 && (r.out + r.err).contains(QLatin1String("Table 'Journal' is missing")), qPrintable(r.out + r.err));
    r = tool({QStringLiteral("upgrade"), target});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY2(r.out.contains(QLatin1String("Added the journal of changes")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QLatin1String("is in order")), qPrintable(r.out));  // check, after it
    QCOMPARE(r.out.contains(QStringLiteral("Role %1, which may change the tables, may add to the journal").arg(role)), t.postgres());
    fill(t);
    QCOMPARE(entries(t).size(), 2);
    {
        auto c = t.openOther();
        QCOMPARE(tools::checkDatabase(*c), QStringList());
    }
    if (!t.postgres())
        return;
    auto clerk = db::Database::connectServer(t.connectionString() + QStringLiteral(" user=") + role);
    clerk->exec(QStringLiteral("UPDATE Doc_in SET Kontrol = 'Исполнено'"));
    const QVector<history::Entry> all = entries(*clerk);
    QCOMPARE(all.size(), 3);
    QCOMPARE(all.first().who, role + QStringLiteral(": ") + db::journal::clientIdentity());
    QVERIFY_THROWS_EXCEPTION(db::DbError, clerk->exec(QStringLiteral("UPDATE journal SET who = 'x'")));
    QVERIFY_THROWS_EXCEPTION(db::DbError, clerk->exec(QStringLiteral("DELETE FROM journal")));
    QCOMPARE(db::journal::verify(*clerk), QStringList());
    clerk.reset();
    // a second upgrade finds nothing to add
    r = tool({QStringLiteral("upgrade"), target});
    QVERIFY2(r.code == 0 && !r.out.contains(QLatin1String("journal")), qPrintable(r.out + r.err));
    t.execOther(QStringLiteral("DROP OWNED BY %1; DROP ROLE %1").arg(role));
}

void TstJournal::pruneIsItselfJournalled()
{
    TestDb t(TestDb::sqlite, true);
    fill(t);
    Run r = tool({QStringLiteral("journal"), t.dir(), QStringLiteral("--prune-before"), QDate::currentDate().addDays(1).toString(QStringLiteral("dd.MM.yyyy"))});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(r.out.contains(QLatin1String("Removed 2 entries")));
    const QVector<history::Entry> all = entries(t);
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first().kind, QStringLiteral("prune"));
    QVERIFY(all.first().who.endsWith(QLatin1String("(registron-db)")));
    QCOMPARE(tools::checkDatabase(t.dir()), QStringList());
    // a server's journal is kept whole
    TestDb pg(TestDb::postgresql, true);
    r = tool({QStringLiteral("journal"), pg.connectionString(), QStringLiteral("--prune-before"), QStringLiteral("01.01.2030")});
    QCOMPARE(r.code, 1);
    // and the printed journal tells the card's events
    fill(pg);
    r = tool({QStringLiteral("journal"), pg.connectionString(), QStringLiteral("--card"), QStringLiteral("12")});
    QVERIFY2(r.code == 0 && r.out.contains(QLatin1String("insert  Doc_in 1 [12]")) && r.out.contains(QStringLiteral("Kontrol: Контроль")),
             qPrintable(r.out + r.err));
}

void TstJournal::restoreOfTheDatabaseIsAnEvent()
{
    // one entry stands for a restore of the whole database, and the copy's own journal goes on
    TestDb t(TestDb::sqlite, true);
    fill(t);
    Run r = tool({QStringLiteral("backup"), t.dir(), t.root() + QStringLiteral("/copy.sqlite")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    t.execOther(QStringLiteral("UPDATE Doc_in SET Nom = '9'"));
    r = tool({QStringLiteral("restore"), t.root() + QStringLiteral("/copy.sqlite"), t.dir()});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    const QVector<history::Entry> all = entries(t);
    QCOMPARE(all.size(), 3);
    QCOMPARE(all.first().kind, QStringLiteral("restore"));
    QCOMPARE(all.first().details().value(QStringLiteral("from")).toString(), QStringLiteral("copy.sqlite"));
    QCOMPARE(all[1].kind, QStringLiteral("insert"));
}

void TstJournal::historyWindowTellsTheCardsEvents()
{
    TestDb t;
    fill(t);
    TDM1 dm;
    dm.T_in->edit();
    dm.T_inKontrol->setAsString(TDM1::kExecuted);
    dm.T_inFabula->setAsString(QStringLiteral("Просят ответить до конца квартала"));
    dm.T_in->post();
    dm.transferIncoming();
    history::HistoryWindow w(dm.T_in_arx->database()->connection(), QStringLiteral("Doc_inA"), 1, QStringLiteral("12"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("История входящего документа рег № 12"));
    ui::LineList* g = w.events();
    QCOMPARE(g->model()->rowCount(), 3);  // created, changed, moved: the move's two rows are one line
    QCOMPARE(cell(g, 0, 2), QStringLiteral("перенесена в архив"));
    QCOMPARE(cell(g, 1, 2), QStringLiteral("изменена: Краткое содержание, Контроль"));
    QCOMPARE(cell(g, 2, 2), QStringLiteral("создана"));
    QCOMPARE(cell(g, 1, 1), who(t));
    // the newest line's fields are there at once: the move, with what the card held as it left
    QVERIFY2(w.details()->toPlainText().contains(QStringLiteral("перенесена в архив"))
                 && w.details()->toPlainText().contains(QStringLiteral("Просят ответить до конца квартала")),
             qPrintable(w.details()->toPlainText()));
    // the change, fields side by side, the long text with its difference marked
    QTest::mouseClick(g, Qt::LeftButton, {}, g->cellRect(1, 2).center());
    const QString html = w.details()->toHtml(), text = w.details()->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Поле")) && text.contains(QStringLiteral("Было")) && text.contains(QStringLiteral("Стало")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Контроль\tКонтроль\tИсполнено")) || text.contains(QStringLiteral("Контроль\nКонтроль\nИсполнено")),
             qPrintable(text));
    QVERIFY2(html.contains(QLatin1String("line-through")) && html.contains(QLatin1String("underline")), qPrintable(html));
    if (const QString shot = qEnvironmentVariable("JOURNAL_SHOT"); !shot.isEmpty() && !t.postgres())
        w.grab().save(shot);
    QCOMPARE(history::differencePieces(QStringLiteral("до конца месяца"), QStringLiteral("до конца квартала"), true),
             (QVector<history::Piece>{{QStringLiteral("до конца "), false}, {QStringLiteral("квартала"), true}}));
}

void TstJournal::historyWindowReadsALongHistoryAsItIsShown()
{
    // what each line changed is read a stretch of lines at a time, as the lines are shown: a
    // line far down tells the same as the first ones
    TestDb t;
    fill(t);
    TDM1 dm;
    const int edits = 90;  // more lines than two stretches
    for (int i = 0; i < edits; ++i) {
        dm.T_in->edit();
        dm.T_inNom->setAsString(QString::number(100 + i));
        dm.T_in->post();
    }
    history::HistoryWindow w(dm.T_in->database()->connection(), QStringLiteral("Doc_in"), 1, QStringLiteral("12"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ui::LineList* g = w.events();
    QCOMPARE(g->model()->rowCount(), edits + 1);
    QCOMPARE(cell(g, edits, 2), QStringLiteral("создана"));
    for (int row : {0, history::HistoryModel::kStretch - 1, history::HistoryModel::kStretch, edits - 1}) {
        QCOMPARE(cell(g, row, 2), QStringLiteral("изменена: Номер документа"));
        QCOMPARE(cell(g, row, 1), who(t));
        // the line's fields, once it is the current one: line 0 is the last edit
        const int edit = edits - 1 - row;
        g->scrollTo(row);
        QTest::mouseClick(g, Qt::LeftButton, {}, g->cellRect(row, 2).center());
        QCOMPARE(g->currentRow(), row);
        const QString before = edit == 0 ? QStringLiteral("5") : QString::number(100 + edit - 1), after = QString::number(100 + edit);
        const QString text = w.details()->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("Номер документа\t%1\t%2").arg(before, after))
                     || text.contains(QStringLiteral("Номер документа\n%1\n%2").arg(before, after)),
                 qPrintable(QString::number(row) + QLatin1Char(' ') + text));
    }
}

void TstJournal::historyWindowIsUsedFromTheKeyboardAndRead()
{
    // the list has the keys as the window opens, the details are one Tab away, and a screen
    // reader reads the list as a table and the details as text
    TestDb t;
    fill(t);
    TDM1 dm;
    dm.T_in->edit();
    dm.T_inKontrol->setAsString(TDM1::kExecuted);
    dm.T_in->post();
    dm.transferIncoming();
    history::HistoryWindow w(dm.T_in_arx->database()->connection(), QStringLiteral("Doc_inA"), 1, QStringLiteral("12"));
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    ui::LineList* g = w.events();
    QTRY_VERIFY(g->hasFocus());
    const auto details = [&] { return w.details()->toPlainText(); };
    QVERIFY2(details().startsWith(QStringLiteral("перенесена в архив")), qPrintable(details()));
    QTest::keyClick(g, Qt::Key_Down);
    QVERIFY2(details().startsWith(QStringLiteral("изменена")) && details().contains(QStringLiteral("Исполнено")), qPrintable(details()));
    QTest::keyClick(g, Qt::Key_End);
    QVERIFY2(details().startsWith(QStringLiteral("создана")) && details().contains(QStringLiteral("Просят ответить до конца месяца")),
             qPrintable(details()));
    QTest::keyClick(g, Qt::Key_Home);
    QCOMPARE(g->currentRow(), 0);
    QVERIFY2(details().startsWith(QStringLiteral("перенесена в архив")), qPrintable(details()));
    QTest::keyClick(g, Qt::Key_Tab);
    QVERIFY(w.details()->hasFocus());
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(g);
    QCOMPARE(list->role(), QAccessible::Table);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("События"));
    QCOMPARE(list->tableInterface()->rowCount(), 3);
    QCOMPARE(list->tableInterface()->columnDescription(0), QStringLiteral("Когда"));
    QCOMPARE(list->tableInterface()->cellAt(1, 2)->text(QAccessible::Name), QStringLiteral("изменена: Контроль"));
    QCOMPARE(list->tableInterface()->cellAt(2, 0)->text(QAccessible::Name), cell(g, 2, 0));
    QAccessibleInterface* fields = QAccessible::queryAccessibleInterface(w.details());
    QCOMPARE(fields->text(QAccessible::Name), QStringLiteral("Поля события"));
    QVERIFY(fields->textInterface());
    const QString read = fields->textInterface()->text(0, fields->textInterface()->characterCount());
    QVERIFY2(read.contains(QStringLiteral("перенесена в архив")) && read.contains(QStringLiteral("Исполнено")), qPrintable(read));
}

void TstJournal::historyWindowShowsItsMomentsOnOneLine_data()
{
    QTest::addColumn<int>("points");
    QTest::newRow("small font") << 8;
    QTest::newRow("usual font") << 11;
    QTest::newRow("large font") << 16;
}

void TstJournal::historyWindowShowsItsMomentsOnOneLine()
{
    // "Когда" is as wide as the toolkit's item views ask for the moments it shows, whatever the
    // font, and a line is one line of text
    QFETCH(int, points);
    TestDb t;
    fill(t);
    TDM1 dm;
    dm.T_in->edit();
    dm.T_inNom->setAsString(QStringLiteral("6"));
    dm.T_in->post();
    history::HistoryWindow w(dm.T_in->database()->connection(), QStringLiteral("Doc_in"), 1, QStringLiteral("12"));
    QFont f = w.font();
    f.setPointSize(points);
    w.setFont(f);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ui::LineList* g = w.events();
    QTreeView oracle;
    oracle.setRootIsDecorated(false);
    oracle.setFont(f);
    oracle.setModel(w.model());
    const int needed = static_cast<QAbstractItemView&>(oracle).sizeHintForColumn(0);
    QVERIFY2(g->columnWidth(0) >= needed, qPrintable(QStringLiteral("%1 < %2").arg(g->columnWidth(0)).arg(needed)));
    // a date and a time, as the toolkit's formatter writes them (in other zones too)
    QCOMPARE(cell(g, 0, 0), w.model()->entry(0).at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    for (const QByteArray& zone : {QByteArray("UTC"), QByteArray("Europe/Moscow"), QByteArray("America/New_York"), QByteArray("Asia/Kathmandu")})
        for (const QDateTime& at : {QDateTime(QDate(2026, 1, 5), QTime(9, 7, 3, 999), Qt::UTC), QDateTime(QDate(1999, 7, 31), QTime(23, 59, 59), Qt::UTC)})
            QCOMPARE(history::localText(at, QTimeZone(zone)), at.toTimeZone(QTimeZone(zone)).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    QVERIFY(g->lineHeight() < 2 * QFontMetrics(f).lineSpacing());
    QCOMPARE(g->cellRect(0, 0).height(), g->lineHeight());
    QVERIFY(g->cellRect(0, 1).left() > g->cellRect(0, 0).right());
    if (const QString shot = qEnvironmentVariable("JOURNAL_SHOT"); !shot.isEmpty() && !t.postgres())
        w.grab().save(QString(shot).replace(QLatin1String(".png"), QStringLiteral("-%1pt.png").arg(points)));
}

void TstJournal::journalWindowShowsItsMomentsOnOneLine_data() { historyWindowShowsItsMomentsOnOneLine_data(); }

void TstJournal::journalWindowShowsItsMomentsOnOneLine()
{
    // the same in "Журнал изменений": as wide as its own view asks for the moments, unwrapped,
    // also when the font changes after the window is made
    QFETCH(int, points);
    TestDb t;
    fill(t);
    TDM1 dm;
    history::JournalWindow w(dm.T_in->database()->connection());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QFont f = w.font();
    f.setPointSize(points);
    w.setFont(f);
    QTableView* g = w.grid();
    QTRY_VERIFY(g->model()->rowCount() > 0);
    QVERIFY(!g->wordWrap());
    const int needed = static_cast<QAbstractItemView*>(g)->sizeHintForColumn(0);
    QVERIFY2(g->columnWidth(0) >= needed, qPrintable(QStringLiteral("%1 < %2").arg(g->columnWidth(0)).arg(needed)));
    if (const QString shot = qEnvironmentVariable("JOURNAL_SHOT"); !shot.isEmpty() && !t.postgres())
        w.grab().save(QString(shot).replace(QLatin1String(".png"), QStringLiteral("-journal-%1pt.png").arg(points)));
}

void TstJournal::ctrlHOpensTheHistoryOfTheShownCard()
{
    TestDb t;
    fill(t);
    DialogSink sink;
    QCOMPARE(startProgram(), 0);
    finishStartup();
    auto* f = static_cast<TForm1*>(Form1);
    f->show();
    QApplication::setActiveWindow(f);
    QVERIFY(QTest::qWaitForWindowActive(f));
    QTest::keyClick(f->windowHandle(), Qt::Key_H, Qt::ControlModifier);
    auto* w = f->findChild<history::HistoryWindow*>();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("История входящего документа рег № 12"));
    QCOMPARE(w->events()->model()->rowCount(), 1);
    QVERIFY(!w->isModal());
    // the same command stands in the window's menu and in the card view's context menu
    auto* a = f->findChild<QAction*>(QStringLiteral("HistoryCommand"));
    QVERIFY(a && f->ui->N1->actions().contains(a) && f->ui->Panel1->actions().contains(a));
    QCOMPARE(f->ui->Panel1->contextMenuPolicy(), Qt::ActionsContextMenu);
    QVERIFY(f->findChild<QAction*>(QStringLiteral("JournalCommand")));
    QCOMPARE(sink.texts, QStringList());
    endProgram();
}

void TstJournal::journalWindowFiltersAndReadsLazily()
{
    TestDb t;
    fill(t);
    {
        auto c = t.openOther();
        c->begin(true);
        auto st = c->prepare(QStringLiteral("INSERT INTO Tip (Id, Tip) VALUES (?, ?)"));
        for (int i = 1; i <= 450; ++i) {
            st->bind(0, i);
            st->bind(1, QStringLiteral("Тип %1").arg(i).toUtf8());
            db::readValue(*st);
        }
        c->commit();
    }
    TDM1 dm;
    dm.T_in->deleteRecord();  // a deleted card's history stays readable
    history::JournalWindow w(dm.T_in->database()->connection());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // one page read, more as the grid is scrolled down
    QCOMPARE(w.model()->rowCount(), history::JournalModel::kPage);
    w.grid()->scrollToBottom();
    QTRY_VERIFY(w.model()->rowCount() > history::JournalModel::kPage);
    // only the register's events
    w.tableBox()->setFocus();
    w.tableBox()->setCurrentIndex(w.tableBox()->findData(QStringLiteral("Doc_in")));
    QTest::mouseClick(w.showButton(), Qt::LeftButton);
    QCOMPARE(w.model()->rowCount(), 2);
    QCOMPARE(w.model()->data(w.model()->index(0, 4), Qt::DisplayRole).toString(), QStringLiteral("удалена"));
    QVERIFY2(w.details()->toPlainText().contains(QStringLiteral("Просят ответить до конца месяца")), qPrintable(w.details()->toPlainText()));
    // by user: nobody of that name
    QTest::keyClicks(w.userBox(), QStringLiteral("nobody-such"));
    QTest::keyClick(w.userBox(), Qt::Key_Return);
    QCOMPARE(w.model()->rowCount(), 0);
    // the deleted card's history from here
    w.userBox()->clear();
    QTest::mouseClick(w.showButton(), Qt::LeftButton);
    w.grid()->setCurrentIndex(w.model()->index(0, 0));
    QTest::mouseClick(w.historyButton(), Qt::LeftButton);
    auto* h = w.findChild<history::HistoryWindow*>();
    QVERIFY(h);
    QCOMPARE(h->events()->model()->rowCount(), 2);
    QCOMPARE(cell(h->events(), 0, 2), QStringLiteral("удалена"));
}

void TstJournal::journalWindowExportsTheEventsShown()
{
    // The window's buttons hand on the events it shows as the lists are handed on; the file is
    // read back. Many entries, so that they are written in more than one stretch.
    TestDb t;
    fill(t);
    const int books = 700;
    {
        auto c = t.openOther();
        c->begin(true);
        auto st = c->prepare(QStringLiteral("INSERT INTO Tip (Id, Tip) VALUES (?, ?)"));
        for (int i = 1; i <= books; ++i) {
            st->bind(0, i);
            st->bind(1, QStringLiteral("Тип %1").arg(i).toUtf8());
            db::readValue(*st);
        }
        c->commit();
    }
    TDM1 dm;
    // a memo text in full, with what a CSV file must quote
    const QString fabula = QStringLiteral("Просят ответить; срок — \"до 1 июля\".\n") + QString(400, QLatin1Char('x'));
    dm.T_in->edit();
    dm.T_inKontrol->setAsString(TDM1::kExecuted);
    dm.T_inFabula->setAsString(fabula);
    dm.T_in->post();
    history::JournalWindow w(dm.T_in->database()->connection());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.xlsxButton()->text(), QStringLiteral("В Excel"));
    QCOMPARE(w.csvButton()->text(), QStringLiteral("В CSV"));
    QTemporaryDir dir;
    const QStringList header{QStringLiteral("Когда"), QStringLiteral("Кто"), QStringLiteral("Таблица"), QStringLiteral("Запись"),
                             QStringLiteral("Что"), QStringLiteral("Поля")};
    // everything: newest first, every entry once
    const QString all = dir.filePath(QStringLiteral("all.csv"));
    QVERIFY(w.exportTo(all, report::ExportFormat::Csv));
    QVector<QStringList> rows = csvRecords(all);
    const int entries = int(history::Reader(dm.T_in->database()->connection()).page({}, 0, -1).size());
    QCOMPARE(entries, 2 + books + 1);
    QCOMPARE(rows.size(), 1 + entries);
    QCOMPARE(rows[0], header);
    const QString changed = QStringLiteral("изменена: Краткое содержание, Контроль");
    QCOMPARE(rows[1].value(4), changed);
    QCOMPARE(rows[1].value(1), who(t));
    QCOMPARE(rows[1].value(2), QStringLiteral("Входящие"));
    QCOMPARE(rows[1].value(3), QStringLiteral("12"));
    QCOMPARE(rows[1].value(5), QStringLiteral("Краткое содержание: Просят ответить до конца месяца → %1\nКонтроль: Контроль → Исполнено").arg(fabula));
    QCOMPARE(rows[1].value(0), cell(w.grid(), 0, 0));
    // a reference book's row: its key for a record, each field on a line of its own
    QCOMPARE(rows[2].value(3), QString::number(books));
    QCOMPARE(rows[2].value(4), QStringLiteral("создана — Типы документов"));
    QCOMPARE(rows[2].value(5).split(QLatin1Char('\n')).size(), 2);
    QVERIFY2(rows[2].value(5).contains(QStringLiteral("Тип документа: Тип %1").arg(books)) && rows[2].value(5).contains(QStringLiteral("Код: %1").arg(books)),
             qPrintable(rows[2].value(5)));
    // the oldest last: the card's author, then the card
    QCOMPARE(rows.last().value(2), QStringLiteral("Авторы"));
    QCOMPARE(rows[rows.size() - 2].value(3), QStringLiteral("12"));
    QCOMPARE(rows[rows.size() - 2].value(4), QStringLiteral("создана"));
    // what the filter shows, into a workbook
    w.tableBox()->setCurrentIndex(w.tableBox()->findData(QStringLiteral("Doc_in")));
    QTest::mouseClick(w.showButton(), Qt::LeftButton);
    QCOMPARE(w.model()->rowCount(), 2);
    const QString book = dir.filePath(QStringLiteral("card.xlsx"));
    QVERIFY(w.exportTo(book, report::ExportFormat::Xlsx));
    const sheet::Sheet x = sheet::read(book);
    QVERIFY(x.ok);
    QCOMPARE(x.sheetNames, QStringList{QStringLiteral("Журнал изменений")});
    QCOMPARE(x.lastRow, 3);
    for (int c = 0; c < header.size(); ++c)
        QCOMPARE(x.shown(QChar(u'A' + c) + QStringLiteral("1")), header[c]);
    QCOMPARE(x.shown(QStringLiteral("E2")), changed);
    QVERIFY2(x.shown(QStringLiteral("F2")).contains(fabula), qPrintable(x.shown(QStringLiteral("F2"))));
    QCOMPARE(x.shown(QStringLiteral("E3")), QStringLiteral("создана"));
    QVERIFY(x.isText(QStringLiteral("D2")));
}

QTEST_MAIN(TstJournal)
#include "tst_journal.moc"
