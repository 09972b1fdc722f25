// registron-db upgrade of a server database made by an earlier version, run by the tables'
// owner: the roles that may change the register are let use the program's own tables as the
// program does, both those it adds and those an earlier upgrade added without grants, so that a
// clerk goes on saving cards, attaching files, clearing archives and putting batches back, and
// the start's care goes on dropping what is past keeping. Nothing more and nothing taken away:
// the journal stays append-only, a part of a file is never rewritten, a role that only reads
// gets nothing, and where nothing is missing (a second upgrade) it grants and says nothing. The
// clerk is the real program on a connection of its own role.
#include "app/startup.h"
#include "common/dialogsink.h"
#include "common/testdb.h"
#include "common/toolrun.h"
#include "common/typing.h"
#include "data/attachments.h"
#include "data/clearedstore.h"
#include "data/databasecare.h"
#include "data/dm1.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/journal.h"
#include "db/sql.h"
#include "db/textindex.h"
#include "files/fileswindow.h"
#include "incoming/form1.h"
#include "outgoing/form20.h"
#include "schema/schema.h"
#include "ui/speedbutton.h"
#include "ui_form1.h"
#include "ui_form20.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDropEvent>
#include <QMap>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// What a version before the store of cleared archives, the files, the kept due dates, the text
// indexes and the journal did not have.
const QStringList kAdded{QStringLiteral("Cleared"),    QStringLiteral("Doc_inA_Cleared"), QStringLiteral("Doc_outA_Cleared"),
                         QStringLiteral("Files_content"), QStringLiteral("Files_part"),  QStringLiteral("Attachment"),
                         QStringLiteral("Doc_in_Due"), QStringLiteral("Journal")};

const QByteArray kOwnersFile = "%PDF-1.4 the owner's scan";

// How the database stood before the upgrade, with the grants its administrator made then.
enum class Before {
    EarlierVersion,  // made by a version without the program's newer tables
    EarlierUpgrade,  // those tables added by an upgrade that granted the clerks only the journal
    Granted,         // made by this version and granted as the administrator's steps say
};

// The program's own tables and their sequences as an earlier upgrade left them: the owner's alone
// but for the journal, which the clerks could add to and read.
const char* const kEarlierUpgradeGrants = "REVOKE ALL ON cleared, doc_ina_cleared, doc_outa_cleared, files_content, files_part, attachment, doc_in_due, "
                                          "journal FROM %1;"
                                          "REVOKE ALL ON SEQUENCE files_content_id_seq, attachment_id_seq, journal_id_seq FROM %1;"
                                          "GRANT SELECT, INSERT ON journal TO %2; GRANT USAGE ON SEQUENCE journal_id_seq TO %2";

// Takes from a database of this version what an earlier one lacked, where it lacked it, and
// gives it the cards of the tests.
void makeOlder(TestDb& t, Before before)
{
    auto c = t.openOther();
    QStringList drops;
    for (const QString& name : tools::journalledTables())
        drops << QStringLiteral("DROP FUNCTION %1_journal() CASCADE").arg(name);
    drops << QStringLiteral("DROP FUNCTION journal_lock() CASCADE") << QStringLiteral("DROP FUNCTION doc_in_doc_in_due_add() CASCADE")
          << QStringLiteral("DROP FUNCTION doc_in_doc_in_due_remove() CASCADE");
    for (const QString& name : kAdded)
        drops << QStringLiteral("DROP TABLE %1 CASCADE").arg(name) << QStringLiteral("DROP FUNCTION IF EXISTS %1_numbered()").arg(name);
    drops << QStringLiteral("DROP FUNCTION journal_entry()") << QStringLiteral("DROP FUNCTION journal_part(text)");
    for (const tools::TableDef& td : tools::schema())
        for (const db::TextIndex& ix : td.textIndexes)
            drops << c->sql().textIndexes().drop(td.name, ix);
    if (before == Before::EarlierVersion)
        for (const QString& st : drops)
            c->exec(st);
    c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol, Date_isp, Nazvan) VALUES ('12', 'Контроль', '2030-01-15', 'О поставке угля')"));
    c->exec(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom) VALUES (100, '7'), (101, '8')"));
    c->exec(QStringLiteral("INSERT INTO Doc_outA (Id, Ish_N) VALUES (200, '01-12/7')"));
}

qint64 scalar(db::Connection& c, const QString& sql)
{
    auto st = c.prepare(sql);
    return db::readValue(*st).toLongLong();
}

// The roles of the test, made as an earlier version's administrator steps made them, and gone
// with it (roles outlive the test's database).
struct Roles {
    TestDb& t;
    QString clerk, group, reader;
    Roles(TestDb& db, bool throughGroup, Before before) : t(db)
    {
        static int made = 0;
        const QString suffix = QStringLiteral("%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
        clerk = QStringLiteral("clerk_up_") + suffix;
        reader = QStringLiteral("reader_up_") + suffix;
        if (throughGroup)
            group = QStringLiteral("clerks_up_") + suffix;
        drop();
        const QString holder = group.isEmpty() ? clerk : group;
        if (!group.isEmpty())
            t.execOther(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(group));
        t.execOther(QStringLiteral("CREATE ROLE %1 LOGIN%2; CREATE ROLE %3 LOGIN;"
                                   "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %4;"
                                   "GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO %4;"
                                   "GRANT SELECT ON ALL TABLES IN SCHEMA public TO %3")
                        .arg(clerk, group.isEmpty() ? QString() : QStringLiteral(" IN ROLE ") + group, reader, holder));
        if (before == Before::EarlierUpgrade)
            t.execOther(QString::fromLatin1(kEarlierUpgradeGrants).arg(holder + QStringLiteral(", ") + reader, holder));
        else if (before == Before::Granted)
            t.execOther(QStringLiteral("REVOKE ALL ON journal FROM %1; GRANT SELECT, INSERT ON journal TO %1").arg(holder));
    }
    // the role that holds the rights on the register's tables
    QString holder() const { return group.isEmpty() ? clerk : group; }
    ~Roles()
    {
        db::Database::closeAll();
        try {
            for (const QString& r : {clerk, reader, group})
                if (!r.isEmpty())
                    t.execOther(QStringLiteral("DROP OWNED BY %1").arg(r));
            drop();
        } catch (const db::DbError& e) {
            qWarning("roles not dropped: %s", qPrintable(e.message()));
        }
    }
    void drop()
    {
        for (const QString& r : {clerk, reader, group})
            if (!r.isEmpty())
                t.execOther(QStringLiteral("DROP ROLE IF EXISTS %1").arg(r));
    }
    QString connection(const QString& role) const { return t.connectionString() + QStringLiteral(" user=") + role; }
};

// The clerk's actions, each through the program's windows.
enum class Action { SaveCard, ExecuteAndArchive, AttachFiles, RemoveAndPutBack, ClearIncoming, ClearOutgoing, PutBatchBack, StartCare };

void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

TForm1* incoming() { return static_cast<TForm1*>(Form1); }
TForm20* outgoing() { return static_cast<TForm20*>(Form20); }

void showIncoming()
{
    incoming()->show();
    QVERIFY(QTest::qWaitForWindowExposed(incoming()));
}

// The files window beside the incoming card view, opened by its button.
files::FilesWindow* openFiles()
{
    showIncoming();
    if (QTest::currentTestFailed())
        return nullptr;
    auto* button = incoming()->ui->Panel1->findChild<ui::SpeedButton*>(QStringLiteral("FilesButton"));
    if (!button)
        return nullptr;
    click(button);
    return incoming()->findChild<files::FilesWindow*>();
}

void drop(QWidget* target, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

QString write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
    return path;
}

QStringList names(QTreeWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// Every grant of every table and sequence of the schema, as the catalogue holds them.
QString grantsOf(db::Connection& c)
{
    auto st = c.prepare(QStringLiteral("SELECT string_agg(relname || '=' || coalesce(relacl::text, '-'), ' ' ORDER BY relname) FROM pg_class "
                                       "WHERE relnamespace = current_schema()::regnamespace AND relkind IN ('r', 'S')"));
    return QString::fromUtf8(db::readValue(*st).toByteArray());
}

} // namespace

class TstUpgradeGrants : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initApplication(); }
    void cleanup()
    {
        endProgram();
        m_roles.reset();
        m_db.reset();
    }
    void cleanupTestCase() { m_shared.clear(); }

    void theClerkGoesOnWorking_data();
    void theClerkGoesOnWorking();
    void eachRoleGetsWhatTheProgramUsesAndNoMore_data();
    void eachRoleGetsWhatTheProgramUsesAndNoMore();
    void theUpgradeSaysWhatItGranted_data();
    void theUpgradeSaysWhatItGranted();
    void aRoleOfAnyNameIsGranted_data();
    void aRoleOfAnyNameIsGranted();
    void theClerkStillCannotAlterTheJournal();
    void aSecondUpgradeChangesNothing_data();
    void aSecondUpgradeChangesNothing();

private:
    // A database as it stood before, with its roles.
    static void prepare(std::unique_ptr<TestDb>& db, std::unique_ptr<Roles>& roles, bool throughGroup, Before before)
    {
        db = std::make_unique<TestDb>(TestDb::postgresql, true);
        makeOlder(*db, before);
        roles = std::make_unique<Roles>(*db, throughGroup, before);
    }
    // registron-db upgrade run by the tables' owner; what it printed, or nothing when it failed.
    static QString runUpgrade(TestDb& db)
    {
        const ToolRun r = runDbTool({QStringLiteral("upgrade"), db.connectionString()});
        if (r.code != 0)
            qWarning("upgrade failed: %s", qPrintable(r.out + r.err));
        return r.code == 0 ? r.out : QString();
    }
    static QString upgrade(std::unique_ptr<TestDb>& db, std::unique_ptr<Roles>& roles, bool throughGroup, Before before)
    {
        prepare(db, roles, throughGroup, before);
        return runUpgrade(*db);
    }
    QString upgraded(bool throughGroup = false, Before before = Before::EarlierVersion) { return upgrade(m_db, m_roles, throughGroup, before); }

    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<Roles> m_roles;
    // upgraded databases that the rows of a table of grants only look at, one for each start
    struct Shared {
        std::unique_ptr<TestDb> db;
        std::unique_ptr<Roles> roles;
        QString out;
    };
    QMap<int, std::shared_ptr<Shared>> m_shared;
};

void TstUpgradeGrants::theClerkGoesOnWorking_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("throughGroup");
    QTest::addColumn<int>("before");
    const int earlier = int(Before::EarlierVersion);
    QTest::newRow("save a card: Doc_in_Due, Journal") << int(Action::SaveCard) << false << earlier;
    QTest::newRow("save a card, the rights held through a group role") << int(Action::SaveCard) << true << earlier;
    QTest::newRow("execute a card and move it with its file into the archive: Doc_in_Due, Attachment") << int(Action::ExecuteAndArchive) << false << earlier;
    QTest::newRow("attach a file and one stored already: Files_content, Files_part, Attachment") << int(Action::AttachFiles) << false << earlier;
    QTest::newRow("remove a file and put it back: Attachment") << int(Action::RemoveAndPutBack) << false << earlier;
    QTest::newRow("clear the incoming archive with its files: Cleared, Doc_inA_Cleared") << int(Action::ClearIncoming) << false << earlier;
    QTest::newRow("clear the outgoing archive: Cleared, Doc_outA_Cleared") << int(Action::ClearOutgoing) << false << earlier;
    QTest::newRow("put a cleared batch back: Cleared, Doc_inA_Cleared") << int(Action::PutBatchBack) << false << earlier;
    QTest::newRow("the start drops what is past keeping: every table of the files and the store") << int(Action::StartCare) << false << earlier;
    // the tables there already, added by an earlier upgrade without the clerks' grants
    const int mended = int(Before::EarlierUpgrade);
    QTest::newRow("earlier upgrade: save a card") << int(Action::SaveCard) << false << mended;
    QTest::newRow("earlier upgrade: save a card, the rights held through a group role") << int(Action::SaveCard) << true << mended;
    QTest::newRow("earlier upgrade: attach a file and one stored already") << int(Action::AttachFiles) << false << mended;
    QTest::newRow("earlier upgrade: clear the incoming archive with its files") << int(Action::ClearIncoming) << false << mended;
    QTest::newRow("earlier upgrade: clear the outgoing archive") << int(Action::ClearOutgoing) << false << mended;
    QTest::newRow("earlier upgrade: the start drops what is past keeping") << int(Action::StartCare) << false << mended;
}

void TstUpgradeGrants::theClerkGoesOnWorking()
{
    QFETCH(int, which);
    const auto action = Action(which);
    QFETCH(bool, throughGroup);
    QFETCH(int, before);
    const QString out = upgraded(throughGroup, Before(before));
    QVERIFY(out.contains(QLatin1String("Role ")));
    // the files the owner kept with a card of the register and one of the archive after the upgrade
    auto owner = m_db->openOther();
    qint64 kept = 0;
    {
        QBuffer b;
        b.setData(kOwnersFile);
        b.open(QIODevice::ReadOnly);
        kept = files::add(*owner, QStringLiteral("Doc_in"), 1, b, QStringLiteral("скан.pdf")).id;
        b.seek(0);
        files::add(*owner, QStringLiteral("Doc_inA"), 100, b, QStringLiteral("скан архива.pdf"));
    }
    const QString clerk = m_roles->connection(m_roles->clerk);
    db::Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("postgresql"), {}, {}, clerk});
    DialogSink sink;
    QCOMPARE(startProgram(), 0);
    finishStartup();
    QTemporaryDir dir;
    const auto count = [&](const char* sql) { return scalar(*owner, QString::fromUtf8(sql)); };

    switch (action) {
    case Action::SaveCard:
        showIncoming();
        click(incoming()->ui->SpeedButton1);
        QTest::keyClicks(incoming()->ui->DBEdit3, QStringLiteral("77"));
        incoming()->ui->DBMemo1->setFocus();
        typeText(incoming()->ui->DBMemo1, QStringLiteral("О ремонте кровли"));
        incoming()->ui->DBEdit4->setFocus();
        QTest::keyClicks(incoming()->ui->DBEdit4, QStringLiteral("200231"));
        click(incoming()->ui->DBEdit3);
        click(incoming()->ui->DBEdit4);  // on control, saved
        QCOMPARE(DM1->T_in->state(), db::DataSetState::Browse);
        QCOMPARE(count("SELECT count(*) FROM Doc_in WHERE Regnom = '77' AND Kontrol = 'Контроль' AND Date_isp = '2031-02-20'"), 1);
        QCOMPARE(count("SELECT n FROM Doc_in_Due WHERE Date_isp = '2031-02-20'"), 1);
        QCOMPARE(count("SELECT count(*) FROM Journal WHERE Tbl = 'Doc_in' AND Label = '77'"), 1);
        QCOMPARE(count(qPrintable(QStringLiteral("SELECT count(*) FROM Journal WHERE Label = '77' AND Who LIKE '%1: %'").arg(m_roles->clerk))), 1);
        break;
    case Action::ExecuteAndArchive:
        showIncoming();
        DM1->T_in->first();
        click(incoming()->ui->DBEdit5);  // executed: off the due dates
        QCOMPARE(count("SELECT count(*) FROM Doc_in_Due"), 0);
        QVERIFY(incoming()->ui->SpeedButton7->isVisible());
        click(incoming()->ui->SpeedButton7);
        QCOMPARE(count("SELECT count(*) FROM Doc_in"), 0);
        QCOMPARE(count("SELECT count(*) FROM Doc_inA WHERE Id = 1 AND Regnom = '12'"), 1);
        QCOMPARE(count(qPrintable(QStringLiteral("SELECT count(*) FROM Attachment WHERE Id = %1 AND Place = 'Doc_inA' AND Card = 1").arg(kept))), 1);
        break;
    case Action::AttachFiles: {
        files::FilesWindow* w = openFiles();
        QVERIFY(w && w->isVisible());
        drop(w, {write(dir.filePath(QStringLiteral("письмо.txt")), QByteArray(3 << 19, 'x')),  // two parts
                 write(dir.filePath(QStringLiteral("тот же скан.pdf")), kOwnersFile)});
        QCOMPARE(names(w->list()), (QStringList{QStringLiteral("скан.pdf"), QStringLiteral("письмо.txt"), QStringLiteral("тот же скан.pdf")}));
        QCOMPARE(count("SELECT count(*) FROM Attachment WHERE Place = 'Doc_in' AND Card = 1"), 3);
        QCOMPARE(count("SELECT count(*) FROM Files_content"), 2);  // the same bytes once
        QCOMPARE(count("SELECT count(*) FROM Files_part"), 3);
        break;
    }
    case Action::RemoveAndPutBack: {
        files::FilesWindow* w = openFiles();
        QVERIFY(w && w->isVisible());
        QCOMPARE(names(w->list()), QStringList{QStringLiteral("скан.pdf")});
        w->list()->setCurrentItem(w->list()->topLevelItem(0));
        click(w->removeButton());
        QCOMPARE(sink.questions.size(), 1);
        QCOMPARE(count("SELECT count(*) FROM Attachment WHERE Removed_at IS NOT NULL"), 1);
        click(w->removedBox());
        QCOMPARE(names(w->list()), QStringList{QStringLiteral("скан.pdf")});
        click(w->restoreButton());
        QCOMPARE(count("SELECT count(*) FROM Attachment WHERE Removed_at IS NOT NULL"), 0);
        break;
    }
    case Action::ClearIncoming:
    case Action::PutBatchBack:
        showIncoming();
        click(incoming()->ui->SpeedButton6);
        click(incoming()->ui->SpeedButton10);
        QVERIFY(DM1->T_in_arx->isEmpty());
        QCOMPARE(count("SELECT count(*) FROM Doc_inA"), 0);
        QCOMPARE(count("SELECT Cards FROM Cleared WHERE Archive = 'Doc_inA'"), 2);
        QCOMPARE(count("SELECT count(*) FROM Doc_inA_Cleared"), 2);
        QCOMPARE(count("SELECT count(*) FROM Attachment WHERE Place = 'Doc_inA_Cleared' AND Card = 100"), 1);
        if (action == Action::ClearIncoming)
            break;
        {
            // registron-db restore-cleared run by the clerk
            const ToolRun r = runDbTool({QStringLiteral("restore-cleared"), clerk, QString::number(count("SELECT Batch FROM Cleared"))});
            QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        }
        QCOMPARE(count("SELECT count(*) FROM Doc_inA"), 2);
        QCOMPARE(count("SELECT count(*) FROM Cleared"), 0);
        QCOMPARE(count("SELECT count(*) FROM Doc_inA_Cleared"), 0);
        QCOMPARE(count("SELECT count(*) FROM Attachment WHERE Place = 'Doc_inA' AND Card = 100 AND Batch IS NULL"), 1);
        break;
    case Action::ClearOutgoing:
        outgoing()->show();
        QVERIFY(QTest::qWaitForWindowExposed(outgoing()));
        click(outgoing()->ui->SpeedButton6);
        click(outgoing()->ui->SpeedButton10);
        QVERIFY(DM1->T_outA->isEmpty());
        QCOMPARE(count("SELECT count(*) FROM Doc_outA_Cleared WHERE Id = 200 AND Ish_N = '01-12/7'"), 1);
        QCOMPARE(count("SELECT Cards FROM Cleared WHERE Archive = 'Doc_outA'"), 1);
        break;
    case Action::StartCare: {
        // the archive cleared and the register's file removed, both long ago at the next start
        showIncoming();
        click(incoming()->ui->SpeedButton6);
        click(incoming()->ui->SpeedButton10);
        QCOMPARE(count("SELECT count(*) FROM Cleared"), 1);
        files::FilesWindow* w = openFiles();
        QVERIFY(w && w->isVisible());
        w->list()->setCurrentItem(w->list()->topLevelItem(0));
        click(w->removeButton());
        QCOMPARE(count("SELECT count(*) FROM Attachment WHERE Removed_at IS NOT NULL"), 1);
        DatabaseCare care(QStringLiteral("Doc"));
        QVERIFY(care.hold());
        care.afterStart(QDateTime::currentDateTime().addDays(cleared::kDefaultKeepDays + 10));
        for (const char* table : {"Cleared", "Doc_inA_Cleared", "Attachment", "Files_content", "Files_part"})
            QVERIFY2(count(qPrintable(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)))) == 0, table);
        break;
    }
    }
    QCOMPARE(sink.errors, QStringList());
    // the kept counts agree with the register, every file reads back, the journal is chained
    QCOMPARE(tools::checkDatabase(*owner), QStringList());
}

void TstUpgradeGrants::eachRoleGetsWhatTheProgramUsesAndNoMore_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("privilege");
    QTest::addColumn<bool>("clerk");
    QTest::addColumn<bool>("reader");
    const std::pair<Before, const char*> befores[] = {{Before::EarlierVersion, "added"}, {Before::EarlierUpgrade, "mended"}};
    for (const auto& [before, b] : befores) {
        const int w = int(before);
        const char* const changed[] = {"cleared", "doc_ina_cleared", "doc_outa_cleared", "files_content", "attachment", "doc_in_due"};
        for (const char* t : changed) {
            for (const char* p : {"SELECT", "INSERT", "UPDATE", "DELETE"})
                QTest::addRow("%s: %s %s", b, t, p) << w << t << p << true << false;
            QTest::addRow("%s: %s TRUNCATE", b, t) << w << t << "TRUNCATE" << false << false;
            QTest::addRow("%s: %s TRIGGER", b, t) << w << t << "TRIGGER" << false << false;
        }
        // written once, never rewritten
        QTest::addRow("%s: files_part SELECT", b) << w << "files_part" << "SELECT" << true << false;
        QTest::addRow("%s: files_part INSERT", b) << w << "files_part" << "INSERT" << true << false;
        QTest::addRow("%s: files_part DELETE", b) << w << "files_part" << "DELETE" << true << false;
        QTest::addRow("%s: files_part UPDATE", b) << w << "files_part" << "UPDATE" << false << false;
        // added to and read, never altered
        QTest::addRow("%s: journal SELECT", b) << w << "journal" << "SELECT" << true << false;
        QTest::addRow("%s: journal INSERT", b) << w << "journal" << "INSERT" << true << false;
        QTest::addRow("%s: journal UPDATE", b) << w << "journal" << "UPDATE" << false << false;
        QTest::addRow("%s: journal DELETE", b) << w << "journal" << "DELETE" << false << false;
        QTest::addRow("%s: journal TRUNCATE", b) << w << "journal" << "TRUNCATE" << false << false;
        // the numbering: the next number, never set back
        for (const char* s : {"files_content_id_seq", "attachment_id_seq", "journal_id_seq"}) {
            QTest::addRow("%s: %s USAGE", b, s) << w << s << "USAGE" << true << false;
            QTest::addRow("%s: %s UPDATE", b, s) << w << s << "UPDATE" << false << false;
        }
    }
}

void TstUpgradeGrants::eachRoleGetsWhatTheProgramUsesAndNoMore()
{
    QFETCH(int, before);
    QFETCH(QString, object);
    QFETCH(QString, privilege);
    QFETCH(bool, clerk);
    QFETCH(bool, reader);
    std::shared_ptr<Shared>& shared = m_shared[before];
    if (!shared) {
        shared = std::make_shared<Shared>();
        shared->out = upgrade(shared->db, shared->roles, false, Before(before));
    }
    QVERIFY(!shared->out.isEmpty());
    auto owner = shared->db->openOther();
    const bool sequence = object.endsWith(QLatin1String("_seq"));
    const auto holds = [&](const QString& role) {
        return scalar(*owner, QStringLiteral("SELECT CASE WHEN has_%1_privilege('%2', '%3', '%4') THEN 1 ELSE 0 END")
                                  .arg(sequence ? QStringLiteral("sequence") : QStringLiteral("table"), role, object, privilege)) == 1;
    };
    QCOMPARE(holds(shared->roles->clerk), clerk);
    QCOMPARE(holds(shared->roles->reader), reader);
}

void TstUpgradeGrants::theUpgradeSaysWhatItGranted_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("byHand");    // what the administrator granted besides (%1: the clerks' role)
    QTest::addColumn<QString>("granted");   // what the upgrade says it granted the clerk; empty: nothing
    QTest::addColumn<bool>("journal");      // and whether it let the clerk add to the journal
    QTest::addColumn<bool>("savedBefore");  // whether the clerk could save a card on control before
    QTest::addColumn<QStringList>("kept");  // privileges held beyond the program's needs, still held after
    const QString all = QStringLiteral("SELECT, INSERT, UPDATE, DELETE");
    const QString numbered = all + QStringLiteral("; USAGE of its sequence");
    const QString stores = QStringLiteral("Cleared (%1), Doc_inA_Cleared (%1), Doc_outA_Cleared (%1)").arg(all);
    const QString files = QStringLiteral("Files_content (%1), Files_part (SELECT, INSERT, DELETE)").arg(numbered);
    QTest::newRow("tables added") << int(Before::EarlierVersion) << QString() << QStringLiteral("Doc_in_Due (%1), %2, %3, Attachment (%4)").arg(all, stores, files, numbered) << true << true << QStringList();
    QTest::newRow("tables of an earlier upgrade") << int(Before::EarlierUpgrade) << QString() << QStringLiteral("Doc_in_Due (%1), %2, %3, Attachment (%4)").arg(all, stores, files, numbered)
                                                 << false << false << QStringList();
    // only what is missing; what the role holds besides stays, beyond the program's needs or not
    QTest::newRow("tables of an earlier upgrade, some granted by hand")
        << int(Before::EarlierUpgrade)
        << QStringLiteral("GRANT SELECT, INSERT ON attachment TO %1; GRANT USAGE ON SEQUENCE attachment_id_seq TO %1; GRANT ALL ON files_part TO %1;"
                          "GRANT SELECT, INSERT, UPDATE, DELETE, TRUNCATE ON doc_in_due, cleared TO %1")
        << QStringLiteral("Doc_inA_Cleared (%1), Doc_outA_Cleared (%1), Files_content (%2), Attachment (UPDATE, DELETE)").arg(all, numbered) << false << true
        << QStringList{QStringLiteral("files_part UPDATE"), QStringLiteral("files_part TRUNCATE"), QStringLiteral("cleared TRUNCATE"), QStringLiteral("doc_in_due TRUNCATE")};
    QTest::newRow("the numbering alone missing")
        << int(Before::EarlierUpgrade)
        << QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %1; "
                          "GRANT USAGE ON SEQUENCE files_content_id_seq TO %1")
        << QStringLiteral("Attachment (USAGE of its sequence)") << false << true << QStringList{QStringLiteral("files_part UPDATE"), QStringLiteral("journal UPDATE")};
    QTest::newRow("everything granted already") << int(Before::Granted) << QString() << QString() << false << true << QStringList();
}

void TstUpgradeGrants::theUpgradeSaysWhatItGranted()
{
    QFETCH(int, before);
    QFETCH(QString, byHand);
    QFETCH(QString, granted);
    QFETCH(bool, journal);
    QFETCH(bool, savedBefore);
    QFETCH(QStringList, kept);
    prepare(m_db, m_roles, false, Before(before));
    if (!byHand.isEmpty())
        m_db->execOther(byHand.arg(m_roles->holder()));
    auto owner = m_db->openOther();
    {
        // a save on control writes the due dates through a trigger, as the clerk
        auto clerk = db::Database::connectServer(m_roles->connection(m_roles->clerk));
        bool saved = true;
        try {
            clerk->exec(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol, Date_isp) VALUES ('13', 'Контроль', '2030-01-15')"));
        } catch (const db::DbError&) {
            saved = false;
        }
        QCOMPARE(saved, savedBefore);
    }
    const QString held = grantsOf(*owner);
    const QString out = runUpgrade(*m_db);
    QVERIFY(!out.isEmpty());
    QStringList roleLines;
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Role ")))
            roleLines << line;
    if (granted.isEmpty()) {
        QCOMPARE(roleLines, QStringList());
        QCOMPARE(grantsOf(*owner), held);
        return;
    }
    // for the clerks' role only, none for the one that only reads
    QStringList expected{QStringLiteral("Role %1, which may change the tables, was granted what the program does with its own tables: %2").arg(m_roles->clerk, granted)};
    if (journal)
        expected << QStringLiteral("Role %1, which may change the tables, may add to the journal and read it").arg(m_roles->clerk);
    QCOMPARE(roleLines, expected);
    // nothing taken away
    const auto holds = [&](const QString& what) {
        const QStringList p = what.split(QLatin1Char(' '));
        return scalar(*owner, QStringLiteral("SELECT CASE WHEN has_table_privilege('%1', '%2', '%3') THEN 1 ELSE 0 END").arg(m_roles->clerk, p[0], p[1])) == 1;
    };
    for (const QString& what : kept + QStringList{QStringLiteral("doc_in UPDATE"), QStringLiteral("journal SELECT")})
        QVERIFY2(holds(what), qPrintable(what));
    // and the clerk saves now
    auto clerk = db::Database::connectServer(m_roles->connection(m_roles->clerk));
    clerk->exec(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol, Date_isp) VALUES ('14', 'Контроль', '2030-01-15')"));
    QCOMPARE(scalar(*owner, QStringLiteral("SELECT n FROM Doc_in_Due WHERE Date_isp = '2030-01-15'")), savedBefore ? 3 : 2);
}

void TstUpgradeGrants::aRoleOfAnyNameIsGranted_data()
{
    QTest::addColumn<bool>("everyone");  // the rights on the register given to PUBLIC
    QTest::newRow("a name with capitals, spaces and Cyrillic, quoted in a grant") << false;
    QTest::newRow("PUBLIC") << true;
}

void TstUpgradeGrants::aRoleOfAnyNameIsGranted()
{
    QFETCH(bool, everyone);
    prepare(m_db, m_roles, false, Before::EarlierUpgrade);
    const QString name = QStringLiteral("Clerk Иванов %1").arg(QCoreApplication::applicationPid());
    const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
    struct Gone {
        TestDb& t;
        QString role;
        ~Gone()
        {
            db::Database::closeAll();
            if (!role.isEmpty())
                t.execOther(QStringLiteral("DO $t$BEGIN DROP OWNED BY %1; DROP ROLE %1; END$t$").arg(role));
        }
    } gone{*m_db, everyone ? QString() : quoted};
    if (everyone)
        m_db->execOther(QStringLiteral("GRANT UPDATE ON avtor TO PUBLIC"));
    else
        // in a body of its own: the test's connection folds quoted names as well
        m_db->execOther(QStringLiteral("DO $t$BEGIN DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN; GRANT SELECT, INSERT ON doc_in TO %1; "
                                       "GRANT USAGE ON SEQUENCE doc_in_id_seq TO %1; END$t$").arg(quoted));
    const QString out = runUpgrade(*m_db);
    const QString line = QStringLiteral("Role %1, which may change the tables, was granted what the program does with its own tables: ").arg(everyone ? QStringLiteral("PUBLIC") : quoted);
    QVERIFY2(out.contains(line), qPrintable(out));
    auto owner = m_db->openOther();
    const QString role = everyone ? QStringLiteral("'public'") : QStringLiteral("(SELECT oid FROM pg_roles WHERE rolname = '%1')").arg(name);
    for (const char* p : {"has_table_privilege(%1, 'doc_in_due', 'INSERT')", "has_table_privilege(%1, 'journal', 'INSERT')",
                          "has_sequence_privilege(%1, 'attachment_id_seq', 'USAGE')", "NOT has_table_privilege(%1, 'journal', 'UPDATE')"})
        QVERIFY2(scalar(*owner, QStringLiteral("SELECT CASE WHEN %1 THEN 1 ELSE 0 END").arg(QString::fromLatin1(p).arg(role))) == 1, p);
    if (!everyone) {
        // the role saves a card on control, its triggers writing the due dates and the journal
        auto clerk = db::Database::connectServer(m_db->connectionString() + QStringLiteral(" user='%1'").arg(name));
        clerk->exec(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol, Date_isp) VALUES ('13', 'Контроль', '2030-01-15')"));
        QCOMPARE(scalar(*owner, QStringLiteral("SELECT n FROM Doc_in_Due WHERE Date_isp = '2030-01-15'")), 2);
    }
    const QString again = runUpgrade(*m_db);
    QVERIFY2(!again.isEmpty() && !again.contains(QLatin1String("Role ")), qPrintable(again));
}

void TstUpgradeGrants::theClerkStillCannotAlterTheJournal()
{
    QVERIFY(!upgraded().isEmpty());
    auto clerk = db::Database::connectServer(m_roles->connection(m_roles->clerk));
    clerk->exec(QStringLiteral("UPDATE Doc_in SET Kontrol = 'Исполнено'"));
    QCOMPARE(scalar(*clerk, QStringLiteral("SELECT count(*) FROM Journal")), 1);
    QCOMPARE(scalar(*clerk, QStringLiteral("SELECT count(*) FROM Doc_in_Due")), 0);
    QVERIFY_THROWS_EXCEPTION(db::DbError, clerk->exec(QStringLiteral("UPDATE Journal SET Who = 'x'")));
    QVERIFY_THROWS_EXCEPTION(db::DbError, clerk->exec(QStringLiteral("DELETE FROM Journal")));
    QVERIFY_THROWS_EXCEPTION(db::DbError, clerk->exec(QStringLiteral("TRUNCATE Journal")));
    QVERIFY_THROWS_EXCEPTION(db::DbError, clerk->exec(QStringLiteral("SELECT setval('journal_id_seq', 1)")));
    QCOMPARE(scalar(*clerk, QStringLiteral("SELECT count(*) FROM Journal")), 1);
    QCOMPARE(db::journal::verify(*clerk), QStringList());
}

void TstUpgradeGrants::aSecondUpgradeChangesNothing_data()
{
    QTest::addColumn<int>("before");
    QTest::newRow("tables added") << int(Before::EarlierVersion);
    QTest::newRow("tables of an earlier upgrade") << int(Before::EarlierUpgrade);
}

void TstUpgradeGrants::aSecondUpgradeChangesNothing()
{
    QFETCH(int, before);
    QVERIFY(upgraded(false, Before(before)).contains(QLatin1String("Role ")));
    auto owner = m_db->openOther();
    const QString held = grantsOf(*owner);
    QVERIFY2(held.contains(QStringLiteral("attachment={")), qPrintable(held));
    const ToolRun r = runDbTool({QStringLiteral("upgrade"), m_db->connectionString()});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY2(!r.out.contains(QLatin1String("Added")) && !r.out.contains(QLatin1String("Role")) && !r.out.contains(QLatin1String("Built")),
             qPrintable(r.out));
    QCOMPARE(grantsOf(*owner), held);
    // and the clerk goes on saving
    auto clerk = db::Database::connectServer(m_roles->connection(m_roles->clerk));
    clerk->exec(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol, Date_isp) VALUES ('13', 'Контроль', '2030-01-15')"));
    QCOMPARE(scalar(*owner, QStringLiteral("SELECT n FROM Doc_in_Due WHERE Date_isp = '2030-01-15'")), 2);
}

QTEST_MAIN(TstUpgradeGrants)
#include "tst_upgradegrants.moc"
