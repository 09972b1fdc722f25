// registron-db upgrade of a server database made by an earlier version, run by the tables'
// owner: the roles that may change the register are let use every table it adds as the program
// does, so that a clerk goes on saving cards, attaching files, clearing archives and putting
// batches back, and the start's care goes on dropping what is past keeping. Nothing more: the
// journal stays append-only, a part of a file is never rewritten, a role that only reads gets
// nothing, and a second upgrade changes no grant. The clerk is the real program on a connection
// of its own role.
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

// Takes from a database of this version what an earlier one lacked, leaving its cards.
void makeOlder(TestDb& t)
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
    Roles(TestDb& db, bool throughGroup) : t(db)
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
    }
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
    void cleanupTestCase()
    {
        m_sharedRoles.reset();
        m_shared.reset();
    }

    void theClerkGoesOnWorking_data();
    void theClerkGoesOnWorking();
    void eachRoleGetsWhatTheProgramUsesAndNoMore_data();
    void eachRoleGetsWhatTheProgramUsesAndNoMore();
    void theClerkStillCannotAlterTheJournal();
    void aSecondUpgradeChangesNothing();

private:
    // An earlier version's database with its roles, upgraded by its owner; the upgrade's output.
    static QString upgrade(std::unique_ptr<TestDb>& db, std::unique_ptr<Roles>& roles, bool throughGroup)
    {
        db = std::make_unique<TestDb>(TestDb::postgresql, true);
        makeOlder(*db);
        roles = std::make_unique<Roles>(*db, throughGroup);
        const ToolRun r = runDbTool({QStringLiteral("upgrade"), db->connectionString()});
        if (r.code != 0)
            qWarning("upgrade failed: %s", qPrintable(r.out + r.err));
        return r.code == 0 ? r.out : QString();
    }
    QString upgraded(bool throughGroup = false) { return upgrade(m_db, m_roles, throughGroup); }

    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<Roles> m_roles;
    // one upgraded database that the rows of a table of grants only look at
    std::unique_ptr<TestDb> m_shared;
    std::unique_ptr<Roles> m_sharedRoles;
    QString m_sharedOut;
};

void TstUpgradeGrants::theClerkGoesOnWorking_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("throughGroup");
    QTest::newRow("save a card: Doc_in_Due, Journal") << int(Action::SaveCard) << false;
    QTest::newRow("save a card, the rights held through a group role") << int(Action::SaveCard) << true;
    QTest::newRow("execute a card and move it with its file into the archive: Doc_in_Due, Attachment") << int(Action::ExecuteAndArchive) << false;
    QTest::newRow("attach a file and one stored already: Files_content, Files_part, Attachment") << int(Action::AttachFiles) << false;
    QTest::newRow("remove a file and put it back: Attachment") << int(Action::RemoveAndPutBack) << false;
    QTest::newRow("clear the incoming archive with its files: Cleared, Doc_inA_Cleared") << int(Action::ClearIncoming) << false;
    QTest::newRow("clear the outgoing archive: Cleared, Doc_outA_Cleared") << int(Action::ClearOutgoing) << false;
    QTest::newRow("put a cleared batch back: Cleared, Doc_inA_Cleared") << int(Action::PutBatchBack) << false;
    QTest::newRow("the start drops what is past keeping: every table of the files and the store") << int(Action::StartCare) << false;
}

void TstUpgradeGrants::theClerkGoesOnWorking()
{
    QFETCH(int, which);
    const auto action = Action(which);
    QFETCH(bool, throughGroup);
    const QString out = upgraded(throughGroup);
    QVERIFY(!out.isEmpty());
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
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("privilege");
    QTest::addColumn<bool>("clerk");
    QTest::addColumn<bool>("reader");
    const char* const changed[] = {"cleared", "doc_ina_cleared", "doc_outa_cleared", "files_content", "attachment", "doc_in_due"};
    for (const char* t : changed) {
        for (const char* p : {"SELECT", "INSERT", "UPDATE", "DELETE"})
            QTest::addRow("%s %s", t, p) << t << p << true << false;
        QTest::addRow("%s TRUNCATE", t) << t << "TRUNCATE" << false << false;
        QTest::addRow("%s TRIGGER", t) << t << "TRIGGER" << false << false;
    }
    // written once, never rewritten
    QTest::newRow("files_part SELECT") << "files_part" << "SELECT" << true << false;
    QTest::newRow("files_part INSERT") << "files_part" << "INSERT" << true << false;
    QTest::newRow("files_part DELETE") << "files_part" << "DELETE" << true << false;
    QTest::newRow("files_part UPDATE") << "files_part" << "UPDATE" << false << false;
    // added to and read, never altered
    QTest::newRow("journal SELECT") << "journal" << "SELECT" << true << false;
    QTest::newRow("journal INSERT") << "journal" << "INSERT" << true << false;
    QTest::newRow("journal UPDATE") << "journal" << "UPDATE" << false << false;
    QTest::newRow("journal DELETE") << "journal" << "DELETE" << false << false;
    QTest::newRow("journal TRUNCATE") << "journal" << "TRUNCATE" << false << false;
    // the numbering: the next number, never set back
    for (const char* s : {"files_content_id_seq", "attachment_id_seq", "journal_id_seq"}) {
        QTest::addRow("%s USAGE", s) << s << "USAGE" << true << false;
        QTest::addRow("%s UPDATE", s) << s << "UPDATE" << false << false;
    }
}

void TstUpgradeGrants::eachRoleGetsWhatTheProgramUsesAndNoMore()
{
    QFETCH(QString, object);
    QFETCH(QString, privilege);
    QFETCH(bool, clerk);
    QFETCH(bool, reader);
    if (!m_shared) {
        m_sharedOut = upgrade(m_shared, m_sharedRoles, false);
        // the upgrade says what it granted, to whom
        const QString& out = m_sharedOut;
        QVERIFY2(out.contains(QStringLiteral("Role %1, which may change the tables, may add to the journal and read it").arg(m_sharedRoles->clerk)),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Role %1, which may change the tables, may use the tables added as the program does: ").arg(m_sharedRoles->clerk)
                              + QStringLiteral("Cleared (SELECT, INSERT, UPDATE, DELETE), ")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Files_part (SELECT, INSERT, DELETE)")), qPrintable(out));
        QVERIFY2(!out.contains(m_sharedRoles->reader), qPrintable(out));  // it changes nothing
    }
    QVERIFY(!m_sharedOut.isEmpty());
    auto owner = m_shared->openOther();
    const bool sequence = object.endsWith(QLatin1String("_seq"));
    const auto holds = [&](const QString& role) {
        return scalar(*owner, QStringLiteral("SELECT CASE WHEN has_%1_privilege('%2', '%3', '%4') THEN 1 ELSE 0 END")
                                  .arg(sequence ? QStringLiteral("sequence") : QStringLiteral("table"), role, object, privilege)) == 1;
    };
    QCOMPARE(holds(m_sharedRoles->clerk), clerk);
    QCOMPARE(holds(m_sharedRoles->reader), reader);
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

void TstUpgradeGrants::aSecondUpgradeChangesNothing()
{
    QVERIFY(!upgraded().isEmpty());
    auto owner = m_db->openOther();
    const QString before = grantsOf(*owner);
    QVERIFY2(before.contains(QStringLiteral("attachment={")), qPrintable(before));
    const ToolRun r = runDbTool({QStringLiteral("upgrade"), m_db->connectionString()});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY2(!r.out.contains(QLatin1String("Added")) && !r.out.contains(QLatin1String("Role")) && !r.out.contains(QLatin1String("Built")),
             qPrintable(r.out));
    QCOMPARE(grantsOf(*owner), before);
    // and the clerk goes on saving
    auto clerk = db::Database::connectServer(m_roles->connection(m_roles->clerk));
    clerk->exec(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol, Date_isp) VALUES ('13', 'Контроль', '2030-01-15')"));
    QCOMPARE(scalar(*owner, QStringLiteral("SELECT n FROM Doc_in_Due WHERE Date_isp = '2030-01-15'")), 2);
}

QTEST_MAIN(TstUpgradeGrants)
#include "tst_upgradegrants.moc"
