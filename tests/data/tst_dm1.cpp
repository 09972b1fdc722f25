#include "common/enginesuite.h"
#include "common/testdb.h"
#include "data/dm1.h"
#include "db/datasource.h"
#include "db/dberror.h"

#include <QtTest>

namespace {

QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const db::DbError& e) {
        return e.message();
    }
    return {};
}

// Reference rows 1..3 in every book; cards refer to them or to codes nobody has.
void fillReferences(TestDb& tdb)
{
    tdb.execOther(QStringLiteral(
        "INSERT INTO Avtor (Id, Avtor) VALUES (1, 'Минфин'), (2, 'Прокуратура');"
        "INSERT INTO Tip (Id, Tip) VALUES (1, 'Письмо'), (2, 'Приказ');"
        "INSERT INTO Isp_in (Id, Isp) VALUES (1, 'Иванов И.И.'), (2, 'Петров П.П.'), (3, 'Иванов И.И.');"
        "INSERT INTO Rez (Id, Rez) VALUES (1, 'Директор');"
        "INSERT INTO Rez2 (Id, Rez) VALUES (1, 'Зам. директора');"
        "INSERT INTO Client (Id, Name, Adres) VALUES (1, 'ООО Ромашка', 'Москва');"));
}

void card(TestDb& tdb, const QString& regnom, const QString& kontrol, int tip, int avtor, int isp, int rez, const QString& due)
{
    auto q = [](const QString& s) { return s.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(s); };
    auto n = [](int v) { return v ? QString::number(v) : QStringLiteral("NULL"); };
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol, Tip, Avtor, Isp, A1_rez, Date_isp) VALUES (%1, %2, %3, %4, %5, %6, %7)")
                      .arg(q(regnom), q(kontrol), n(tip), n(avtor), n(isp), n(rez), q(due)));
}

// A trigger that makes every delete from the table fail with the message.
QString refusingDelete(const TestDb& tdb, const QString& table, const QString& message)
{
    if (tdb.postgres())
        return QStringLiteral("CREATE FUNCTION keep() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '%2'; END $$;"
                              "CREATE TRIGGER keep BEFORE DELETE ON %1 FOR EACH ROW EXECUTE FUNCTION keep()")
            .arg(table, message);
    return QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, '%2'); END").arg(table, message);
}

QStringList column(db::Query* q, const char* field)
{
    QStringList out;
    for (q->first(); !q->eof(); q->next())
        out << q->fieldByName(QString::fromLatin1(field))->asString();
    out.sort();
    return out;
}

} // namespace

class TstDm1 : public EngineSuite {
    Q_OBJECT
private slots:
    void opensEveryTableWithItsFields();
    void stopsNamingTheTableThatCannotOpen_data();
    void stopsNamingTheTableThatCannotOpen();
    void storedQueriesJoinAndFilter();
    void storedQueriesListInRegisterOrderAfterUpdates_data();
    void storedQueriesListInRegisterOrderAfterUpdates();
    void outgoingPeriodQuery();
    void transferMovesTheCardAtomically();
    void transferAgainReplacesTheCopy();
    void transferDropsUntouchedNewCard();
    void failedTransferLeavesCardInRegisterAlone();
    void transferFromEmptyRegisterIsRefused();
    void transferOfACardAnotherCopyTouchedIsRefused_data();
    void transferOfACardAnotherCopyTouchedIsRefused();
    void deleteOfARecordAnotherCopyTouchedIsRefused_data();
    void deleteOfARecordAnotherCopyTouchedIsRefused();
    void transferNotifiesOnceAfterTheCommit();
    void clearingEmptiesOnlyTheArchive();
    void failedClearingKeepsArchiveOpenWithItsRecords();
    void saveAllPendingSavesChangedRecords();
    void keptCountsFollowEveryChange();
};

void TstDm1::opensEveryTableWithItsFields()
{
    TestDb tdb;
    TDM1 dm;
    QCOMPARE(DM1, &dm);
    for (db::Table* t : dm.tables())
        QVERIFY2(t->active(), qPrintable(t->objectName()));
    QCOMPARE(dm.T_in->fieldCount(), 16);
    QCOMPARE(dm.T_out->fieldCount(), 11);
    QCOMPARE(dm.T_outA->fieldCount(), 11);
    QCOMPARE(dm.T_inKontrol->name(), QStringLiteral("T_inKontrol"));
    QCOMPARE(dm.T_inDate_isp->editMask(), QStringLiteral("90\\.90\\.\\2\\000;1;_"));
    QVERIFY(dm.T_outADate_doc->editMask().isEmpty());
    QCOMPARE(dm.T_in_arx->fieldCount(), 16);  // taken from the table
    QCOMPARE(dm.findChild<db::DataSource*>(QStringLiteral("DS11"))->dataSet(), dm.T_in_arx);
    QCOMPARE(dm.T_const->recordCount(), 1);
    QVERIFY(!dm.Q1->active());
}

void TstDm1::stopsNamingTheTableThatCannotOpen_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing table") << "DROP TABLE Rez2" << "T_rez1: Table 'Rez2.db' does not exist in database 'Doc'";
    QTest::newRow("missing field") << "ALTER TABLE Doc_out RENAME COLUMN Resh TO Reshenie" << "T_out: Field 'Resh' not found";
    QTest::newRow("mistyped field") << TestDb::withoutJournal(QStringLiteral("Doc_out")) + "ALTER TABLE Doc_out DROP COLUMN Resh; ALTER TABLE Doc_out ADD COLUMN Resh TEXT"
                                    << "T_out: Type mismatch for field 'Resh', expecting: String actual: FmtMemo";
    QTest::newRow("kept count missing") << "DROP TABLE Doc_in_OnControl"
                                        << "DM1: Table 'Doc_in_OnControl' that keeps a count of table 'Doc_in' does not exist in database 'Doc'";
    QTest::newRow("trigger of a kept count missing")
        << "DROP TRIGGER Doc_out_Doc_out_Dates_upd_new ON Doc_out"
        << "DM1: Trigger 'Doc_out_Doc_out_Dates_upd_new' that keeps table 'Doc_out_Dates' up to date does not exist in database 'Doc'";
    QTest::newRow("archive field of another size")
        << "ALTER TABLE Doc_inA RENAME COLUMN Regnom TO old; ALTER TABLE Doc_inA ADD COLUMN Regnom VARCHAR(12)"
        << "T_in_arx: Field 3 ('old') differs from field 3 ('Regnom') of T_in: an archive has the fields of its register in the same order, "
           "with the same types and sizes";
    QTest::newRow("archive field missing") << TestDb::withoutJournal(QStringLiteral("Doc_outA")) + "ALTER TABLE Doc_outA DROP COLUMN Date_isp"
                                           << "T_outA: Field 'Date_isp' not found";
}

void TstDm1::stopsNamingTheTableThatCannotOpen()
{
    QFETCH(QString, sql);
    QFETCH(QString, message);
    TestDb tdb;
    tdb.execOther(sql);
    QCOMPARE(messageOf([] { TDM1 dm; }), message);
    QVERIFY(!DM1);
}

void TstDm1::storedQueriesJoinAndFilter()
{
    TestDb tdb;
    fillReferences(tdb);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString later = QDate::currentDate().addDays(5).toString(Qt::ISODate);
    card(tdb, "1", "Контроль", 1, 1, 1, 1, today);      // everything matches
    card(tdb, "2", "Контроль", 2, 2, 3, 0, today);      // no first-resolution author
    card(tdb, "3", "Контроль", 1, 9, 1, 1, later);      // an author code nobody has
    card(tdb, "7", "Контроль", 0, 0, 0, 0, today);      // no codes at all
    card(tdb, "4", "Исполнено", 1, 1, 1, 1, today);     // executed
    card(tdb, "5", "", 1, 1, 1, 1, today);              // no status
    card(tdb, "6", "контроль", 1, 1, 1, 1, today);      // other case: not on control
    TDM1 dm;

    dm.Q1->close();
    dm.Q1->prepare();
    dm.Q1->paramByName(QStringLiteral("K")).setAsString(TDM1::kOnControl);
    dm.Q1->open();
    // every card on control is listed, whatever its codes refer to
    QCOMPARE(column(dm.Q1, "Regnom"), (QStringList{"1", "2", "3", "7"}));
    QStringList names;
    for (db::Field* f : dm.Q1->fields())
        names << f->fieldName();
    QCOMPARE(names, (QStringList{"Nom", "Date", "Tip", "Avtor", "Nazvan", "Regnom", "Isp", "Date_isp", "Kontrol", "Rez1", "Id",
                                 "Avtor_1", "Id_1", "Tip_1", "Id_2", "Isp_1"}));
    QCOMPARE(column(dm.Q1, "Isp_1"), (QStringList{"", "Иванов И.И.", "Иванов И.И.", "Иванов И.И."}));
    QCOMPARE(column(dm.Q1, "Avtor_1"), (QStringList{"", "", "Минфин", "Прокуратура"}));
    QCOMPARE(column(dm.Q1, "Tip_1"), (QStringList{"", "Письмо", "Письмо", "Приказ"}));

    dm.Q2->close();
    dm.Q2->param(0).setAsDate(QDate::currentDate());
    dm.Q2->open();
    QCOMPARE(column(dm.Q2, "Regnom"), (QStringList{"1", "2", "7"}));
    QCOMPARE(column(dm.Q2, "Rez"), (QStringList{"", "", "Директор"}));
    QCOMPARE(column(dm.Q2, "Tip_1"), (QStringList{"", "Письмо", "Приказ"}));
    dm.Q2->close();
    dm.Q2->param(0).setAsDate(QDate::currentDate().addDays(10));
    dm.Q2->open();
    QCOMPARE(column(dm.Q2, "Regnom"), (QStringList{"1", "2", "3", "7"}));

    // two executors bear the same name: the documents of both are selected
    dm.Q3->close();
    dm.Q3->paramByName(QStringLiteral("I")).setAsString(QStringLiteral("Иванов И.И."));
    dm.Q3->open();
    QCOMPARE(column(dm.Q3, "Regnom"), (QStringList{"1", "2", "3"}));
    QCOMPARE(column(dm.Q3, "Avtor"), (QStringList{"", "Минфин", "Прокуратура"}));
    dm.Q3->close();
    dm.Q3->paramByName(QStringLiteral("I")).setAsString(QString());
    dm.Q3->open();
    QCOMPARE(dm.Q3->recordCount(), 0);

    dm.Q4->close();
    dm.Q4->paramByName(QStringLiteral("T")).setAsString(QStringLiteral("Приказ"));
    dm.Q4->open();
    QCOMPARE(column(dm.Q4, "Regnom"), (QStringList{"2"}));
    QCOMPARE(dm.Q4->fieldByName(QStringLiteral("Isp"))->asString(), QStringLiteral("Иванов И.И."));
}

void TstDm1::storedQueriesListInRegisterOrderAfterUpdates_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("param");  // name=value; dates as ISO
    QTest::addColumn<QString>("field");
    QTest::newRow("on control") << "Q1" << "K=Контроль" << "Regnom";
    QTest::newRow("due by date") << "Q2" << "Date=+0" << "Regnom";
    QTest::newRow("by executor") << "Q3" << "I=Иванов И.И." << "Regnom";
    QTest::newRow("by type") << "Q4" << "T=Письмо" << "Regnom";
    QTest::newRow("dispatched") << "Q5" << "" << "Ish_N";
}

void TstDm1::storedQueriesListInRegisterOrderAfterUpdates()
{
    QFETCH(QString, query);
    QFETCH(QString, param);
    QFETCH(QString, field);
    TestDb tdb;
    fillReferences(tdb);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // registered in an order of their own: neither the numbers' nor the storage's
    const QStringList numbers{"15", "11", "14", "10", "13", "12"};
    for (const QString& n : numbers) {
        card(tdb, n, "Контроль", 1, 1, n.toInt() % 2 ? 1 : 2, 1, today);
        tdb.execOther(QStringLiteral("INSERT INTO Doc_out (Ish_N, Client, Podpis, Date_otpr) VALUES ('%1', 1, 1, '2004-03-05')").arg(n));
    }
    // changed cards move to the end of a server's storage, and so would their place in the list
    tdb.execOther(QStringLiteral("UPDATE Doc_in SET Nazvan = 'изменено' WHERE Regnom IN ('10', '12');"
                                 "UPDATE Doc_out SET Nazvan = 'изменено' WHERE Ish_N IN ('10', '13');"
                                 "UPDATE Doc_in SET Fabula = 'снова' WHERE Regnom = '10'"));
    TDM1 dm;
    db::Query* q = dm.findChild<db::Query*>(query);
    QVERIFY(q);
    q->close();
    if (query == QLatin1String("Q5")) {
        q->param(0).setAsDate(QDate(2004, 3, 1));
        q->param(1).setAsDate(QDate(2004, 3, 31));
    } else {
        const QString name = param.section(QLatin1Char('='), 0, 0), value = param.section(QLatin1Char('='), 1);
        if (name == QLatin1String("Date"))
            q->paramByName(name).setAsDate(QDate::currentDate());
        else
            q->paramByName(name).setAsString(value);
    }
    q->open();
    QStringList listed;
    for (q->first(); !q->eof(); q->next())
        listed << q->fieldByName(field)->asString();
    QStringList want = numbers;
    if (query == QLatin1String("Q3"))
        want = {"15", "11", "13"};  // the others are another executor's
    QCOMPARE(listed, want);
}

void TstDm1::outgoingPeriodQuery()
{
    TestDb tdb;
    fillReferences(tdb);
    tdb.execOther(QStringLiteral("INSERT INTO Doc_out (Ish_N, Client, Podpis, Date_otpr) VALUES ('a', 1, 1, '2004-03-05'), "
                                 "('b', 1, 1, '2004-03-06'), ('c', 1, NULL, '2004-03-05'), ('d', 1, 1, NULL), ('e', 2, 1, '2004-03-05')"));
    TDM1 dm;
    auto run = [&](QDate from, QDate to) {
        dm.Q5->close();
        dm.Q5->param(0).setAsDate(from);
        dm.Q5->param(1).setAsDate(to);
        dm.Q5->open();
        return column(dm.Q5, "Ish_N");
    };
    // without a known signer or addressee a dispatched document is still in the register
    QCOMPARE(run(QDate(2004, 3, 5), QDate(2004, 3, 5)), (QStringList{"a", "c", "e"}));
    QCOMPARE(run(QDate(2004, 3, 1), QDate(2004, 3, 31)), (QStringList{"a", "b", "c", "e"}));
    QCOMPARE(column(dm.Q5, "Name"), (QStringList{"", "ООО Ромашка", "ООО Ромашка", "ООО Ромашка"}));
    QCOMPARE(column(dm.Q5, "Rez"), (QStringList{"", "Директор", "Директор", "Директор"}));
    QCOMPARE(run(QDate(2004, 3, 6), QDate(2004, 3, 5)), QStringList());
    QCOMPARE(dm.Q5->fieldCount(), 11);
}

void TstDm1::transferMovesTheCardAtomically()
{
    TestDb tdb;
    card(tdb, "1", "Исполнено", 0, 0, 0, 0, {});
    card(tdb, "2", "Контроль", 0, 0, 0, 0, {});
    card(tdb, "3", "", 0, 0, 0, 0, {});
    TDM1 dm;
    dm.T_in->first();
    dm.T_in->next();
    dm.T_in->edit();
    dm.T_inNom->setValue(QStringLiteral("edited"));  // unposted change goes with the card
    dm.transferIncoming();
    QCOMPARE(dm.T_inRegnom->asString(), QStringLiteral("3"));  // the following card
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 2);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA WHERE Regnom = '2' AND Nom = 'edited'")), 1);
    QVERIFY(dm.T_in_arx->active());
    QVERIFY(dm.T_in_arx->bof());
    QCOMPARE(dm.T_in_arx->fieldByName(QStringLiteral("Regnom"))->asString(), QStringLiteral("2"));
    dm.T_in->last();
    dm.transferIncoming();  // the last card: the new last one becomes current
    QCOMPARE(dm.T_inRegnom->asString(), QStringLiteral("1"));
}

void TstDm1::transferAgainReplacesTheCopy()
{
    TestDb tdb;
    card(tdb, "1", "Исполнено", 0, 0, 0, 0, {});
    TDM1 dm;
    const qint64 id = dm.T_inId->asInteger();
    tdb.execOther(QStringLiteral("INSERT INTO Doc_inA (Id, Regnom, Nom) VALUES (%1, '1', 'old copy')").arg(id));
    dm.transferIncoming();
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA")), 1);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA WHERE Nom IS NULL")), 1);
    // a new card never receives the code of an archived one
    dm.T_in->insert();
    dm.T_inRegnom->setValue(QStringLiteral("new"));
    dm.T_in->post();
    QVERIFY(dm.T_inId->asInteger() > id);
}

void TstDm1::transferDropsUntouchedNewCard()
{
    TestDb tdb;
    card(tdb, "1", "Исполнено", 0, 0, 0, 0, {});
    card(tdb, "2", "", 0, 0, 0, 0, {});
    TDM1 dm;
    dm.T_in->first();
    dm.T_in->insert();
    dm.transferIncoming();
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT Regnom FROM Doc_inA")), 1);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 1);
}

void TstDm1::failedTransferLeavesCardInRegisterAlone()
{
    TestDb tdb;
    card(tdb, "1", "Исполнено", 0, 0, 0, 0, {});
    tdb.execOther(QStringLiteral("INSERT INTO Doc_inA (Regnom) VALUES ('old')"));
    // the delete step fails after the copy was made
    tdb.execOther(refusingDelete(tdb, QStringLiteral("Doc_in"), QStringLiteral("record locked")));
    TDM1 dm;
    const QString msg = messageOf([&] { dm.transferIncoming(); });
    QVERIFY2(msg.contains(QLatin1String("record locked")), qPrintable(msg));
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 1);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA")), 1);  // no copy left behind
    QCOMPARE(dm.T_inRegnom->asString(), QStringLiteral("1"));
    QVERIFY(dm.T_in_arx->active());
    QCOMPARE(dm.T_in_arx->fieldByName(QStringLiteral("Regnom"))->asString(), QStringLiteral("old"));
}

void TstDm1::transferFromEmptyRegisterIsRefused()
{
    TestDb tdb;
    TDM1 dm;
    QVERIFY(!messageOf([&] { dm.transferIncoming(); }).isEmpty());
    QVERIFY(dm.T_in_arx->active());
    QVERIFY(!messageOf([&] { dm.transferOutgoing(); }).isEmpty());
}

void TstDm1::transferOfACardAnotherCopyTouchedIsRefused_data()
{
    QTest::addColumn<QString>("other");     // what another program copy did after this one read card 2
    QTest::addColumn<QString>("message");   // what the refusal says
    QTest::addColumn<QString>("shown");     // the register's current card afterwards
    QTest::addColumn<QString>("registered");  // the register's cards by number and Nom
    QTest::addColumn<QString>("archive");   // the archive's cards by number and Nom
    QTest::newRow("edited") << "UPDATE Doc_in SET Nom = 'theirs' WHERE Regnom = '2'"
                            << "changed by another user" << "2 theirs" << "1 ,2 theirs,3 " << "";
    QTest::newRow("deleted") << "DELETE FROM Doc_in WHERE Regnom = '2'"
                             << "deleted by another user" << "3 " << "1 ,3 " << "";
    QTest::newRow("edited and archived")
        << "UPDATE Doc_in SET Nom = 'newer' WHERE Regnom = '2'; INSERT INTO Doc_inA (Id, Nom, Regnom) SELECT Id, Nom, Regnom FROM Doc_in WHERE Regnom = '2';"
           "DELETE FROM Doc_in WHERE Regnom = '2'"
        << "deleted by another user" << "3 " << "1 ,3 " << "2 newer";
}

void TstDm1::transferOfACardAnotherCopyTouchedIsRefused()
{
    QFETCH(QString, other);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QFETCH(QString, registered);
    QFETCH(QString, archive);
    TestDb tdb;
    for (const char* n : {"1", "2", "3"})
        card(tdb, QString::fromLatin1(n), "Исполнено", 0, 0, 0, 0, {});
    TDM1 dm;
    dm.T_in->first();
    dm.T_in->next();
    tdb.execOther(other);
    const QString msg = messageOf([&] { dm.transferIncoming(); });
    QVERIFY2(msg.contains(message), qPrintable(msg));
    QCOMPARE(dm.T_inRegnom->asString() + QLatin1Char(' ') + dm.T_inNom->asString(), shown);
    auto cards = [&](const char* table) {
        QStringList out;
        auto c = tdb.openOther();
        auto st = c->prepare(QStringLiteral("SELECT Regnom || ' ' || coalesce(Nom, '') FROM %1 ORDER BY Regnom").arg(QLatin1String(table)));
        while (st->step())
            out << QString::fromUtf8(st->column(0).toByteArray());
        return out.join(QLatin1Char(','));
    };
    QCOMPARE(cards("Doc_in"), registered);
    QCOMPARE(cards("Doc_inA"), archive);
    QVERIFY(dm.T_in_arx->active());
    QCOMPARE(dm.T_in_arx->recordCount(), archive.isEmpty() ? 0 : 1);
}

void TstDm1::deleteOfARecordAnotherCopyTouchedIsRefused_data()
{
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("left");
    QTest::newRow("edited") << "UPDATE Avtor SET Avtor = 'theirs' WHERE Id = 2" << "changed by another user" << "theirs" << 3;
    QTest::newRow("recoded") << "UPDATE Avtor SET Id = 7 WHERE Id = 2" << "deleted by another user" << "third" << 3;
    QTest::newRow("deleted") << "DELETE FROM Avtor WHERE Id = 2" << "deleted by another user" << "third" << 2;
    QTest::newRow("deleted and added again") << "DELETE FROM Avtor WHERE Id = 2; INSERT INTO Avtor VALUES (2, 'new one')"
                                             << "changed by another user" << "new one" << 3;
}

void TstDm1::deleteOfARecordAnotherCopyTouchedIsRefused()
{
    QFETCH(QString, other);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QFETCH(int, left);
    TestDb tdb;
    tdb.execOther(QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (1, 'first'), (2, 'second'), (3, 'third')"));
    TDM1 dm;
    dm.T_a->first();
    dm.T_a->next();
    tdb.execOther(other);
    const QString msg = messageOf([&] { dm.T_a->deleteRecord(); });
    QVERIFY2(msg.contains(message), qPrintable(msg));
    QCOMPARE(dm.T_a->fieldByName(QStringLiteral("Avtor"))->asString(), shown);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Avtor")), qint64(left));
    // what is shown now is what is stored: deleting it again goes through
    dm.T_a->deleteRecord();
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Avtor")), qint64(left - 1));
}

void TstDm1::transferNotifiesOnceAfterTheCommit()
{
    // what hangs on the register and the archive hears of the transfer when it is committed
    struct Listener : db::DataLink {
        QStringList heard;
        void note(const char* what)
        {
            const bool inWrite = DM1->T_in->database()->connection().inTransaction();
            heard << QString::fromLatin1(what) + (inWrite ? QStringLiteral(" inside the transaction") : QString());
        }
        void activeChanged(bool a) override { note(a ? "opened" : "closed"); }
        void dataSetChanged() override { note("changed"); }
        void scrolled(int) override { note("scrolled"); }
        void recordChanged(db::Field*) override { note("record"); }
    };
    TestDb tdb;
    card(tdb, "1", "Исполнено", 0, 0, 0, 0, {});
    card(tdb, "2", "", 0, 0, 0, 0, {});
    TDM1 dm;
    Listener reg, archive;
    reg.setDataSource(dm.DS1);
    archive.setDataSource(dm.DS11);
    dm.transferIncoming();
    QCOMPARE(reg.heard, QStringList{QStringLiteral("changed")});
    QCOMPARE(archive.heard, (QStringList{QStringLiteral("closed"), QStringLiteral("opened")}));
    QCOMPARE(dm.T_inRegnom->asString(), QStringLiteral("2"));

    // a refused transfer is heard once too, with the register as stored
    tdb.execOther(QStringLiteral("UPDATE Doc_in SET Nom = 'theirs'"));
    reg.heard.clear();
    archive.heard.clear();
    QVERIFY(messageOf([&] { dm.transferIncoming(); }).contains(QLatin1String("changed by another user")));
    QCOMPARE(reg.heard, QStringList{QStringLiteral("changed")});
    QCOMPARE(archive.heard, (QStringList{QStringLiteral("closed"), QStringLiteral("opened")}));
    QCOMPARE(dm.T_inNom->asString(), QStringLiteral("theirs"));
}

void TstDm1::clearingEmptiesOnlyTheArchive()
{
    TestDb tdb;
    card(tdb, "1", "", 0, 0, 0, 0, {});
    tdb.execOther(QStringLiteral("INSERT INTO Doc_inA (Regnom) VALUES ('a'), ('b')"));
    TDM1 dm;
    dm.clearIncomingArchive();
    QVERIFY(dm.T_in_arx->active() && dm.T_in_arx->isEmpty());
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 1);
    dm.clearIncomingArchive();  // an empty archive: nothing happens
    QVERIFY(dm.T_in_arx->active());
    dm.transferIncoming();
    QCOMPARE(dm.T_in_arx->fieldByName(QStringLiteral("Regnom"))->asString(), QStringLiteral("1"));
}

void TstDm1::failedClearingKeepsArchiveOpenWithItsRecords()
{
    TestDb tdb;
    tdb.execOther(QStringLiteral("INSERT INTO Doc_outA (Ish_N) VALUES ('a'), ('b');"));
    tdb.execOther(refusingDelete(tdb, QStringLiteral("Doc_outA"), QStringLiteral("in use")));
    TDM1 dm;
    QVERIFY(messageOf([&] { dm.clearOutgoingArchive(); }).contains(QLatin1String("in use")));
    QVERIFY(dm.T_outA->active());
    QCOMPARE(dm.T_outA->recordCount(), 2);
    QCOMPARE(dm.T_outAIsh_N->asString(), QStringLiteral("a"));
}

void TstDm1::saveAllPendingSavesChangedRecords()
{
    TestDb tdb;
    card(tdb, "1", "", 0, 0, 0, 0, {});
    TDM1 dm;
    dm.T_in->edit();
    dm.T_inNom->setValue(QStringLiteral("x"));
    dm.T_a->insert();  // untouched: dropped
    dm.saveAllPending();
    QCOMPARE(dm.T_in->state(), db::DataSetState::Browse);
    QCOMPARE(dm.T_a->state(), db::DataSetState::Browse);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Nom = 'x'")), 1);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Avtor")), 0);
}

void TstDm1::keptCountsFollowEveryChange()
{
    TestDb tdb;
    TDM1 dm;
    auto agree = [&] {
        const qint64 kept = tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in_OnControl"));
        const qint64 real = tdb.scalarOther(QStringLiteral("SELECT count(DISTINCT Regnom) FROM Doc_in WHERE Kontrol = 'Контроль'"));
        const qint64 keptDates = tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out_Dates"));
        const qint64 realDates = tdb.scalarOther(QStringLiteral("SELECT count(DISTINCT Date_isp) FROM Doc_out"));
        const qint64 sums = tdb.scalarOther(QStringLiteral("SELECT (SELECT coalesce(sum(n), 0) FROM Doc_in_OnControl) = "
                                                           "(SELECT count(Regnom) FROM Doc_in WHERE Kontrol = 'Контроль')"));
        return kept == real && keptDates == realDates && sums == 1 ? real : -1;
    };
    auto card = [&](const QString& regnom, const QString& kontrol) {
        dm.T_in->insert();
        dm.T_inRegnom->setValue(regnom);
        dm.T_inKontrol->setValue(kontrol);
        dm.T_in->post();
    };
    card(QStringLiteral("1"), TDM1::kOnControl);
    card(QStringLiteral("1"), TDM1::kOnControl);   // shares the number
    card(QString(), TDM1::kOnControl);             // no number
    card(QStringLiteral("2"), QStringLiteral("контроль"));
    QCOMPARE(agree(), 1);
    dm.T_in->edit();
    dm.T_inKontrol->setValue(TDM1::kOnControl);
    dm.T_in->post();
    QCOMPARE(agree(), 2);
    dm.T_in->edit();
    dm.T_inRegnom->setValue(QStringLiteral("1"));  // a number changed on a card on control
    dm.T_in->post();
    QCOMPARE(agree(), 1);
    dm.T_in->first();
    dm.T_in->deleteRecord();
    QCOMPARE(agree(), 1);
    dm.T_in->first();
    dm.T_in->edit();
    dm.T_inKontrol->setValue(TDM1::kExecuted);
    dm.T_in->post();
    QCOMPARE(agree(), 1);
    dm.transferIncoming();
    QCOMPARE(agree(), 1);
    tdb.execOther(QStringLiteral("UPDATE Doc_in SET Kontrol = 'Контроль', Regnom = 'x' || Id"));  // another program copy
    QCOMPARE(agree(), tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")));
    dm.T_in->emptyTable();
    QCOMPARE(agree(), 0);
    // outgoing execution dates
    for (const char* d : {"05.03.2004", "05.03.2004", "06.03.2004", ""}) {
        dm.T_out->insert();
        dm.T_outDate_isp->setAsString(QString::fromLatin1(d));
        dm.T_outIsh_N->setValue(QStringLiteral("n"));
        dm.T_out->post();
    }
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out_Dates")), 2);
    dm.T_out->first();
    dm.T_out->deleteRecord();
    dm.T_out->edit();
    dm.T_outDate_isp->clear();
    dm.T_out->post();
    QCOMPARE(agree(), 0);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_out_Dates")), 1);
    dm.transferOutgoing();
    QCOMPARE(agree(), 0);
}

QTEST_GUILESS_MAIN(TstDm1)
#include "tst_dm1.moc"
