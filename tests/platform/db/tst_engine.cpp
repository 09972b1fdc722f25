#include "common/enginesuite.h"
#include "common/testdb.h"
#include "db/batchmove.h"
#include "db/database.h"
#include "db/datasource.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/query.h"
#include "db/table.h"

#include <QFile>
#include <QSettings>
#include <QtTest>
#include <unistd.h>

using namespace db;

namespace {

// Counts what a data source reports.
struct Counter : DataLink {
    int scrolls = 0, changes = 0, records = 0, actives = 0;
    void scrolled(int) override { ++scrolls; }
    void dataSetChanged() override { ++changes; }
    void recordChanged(Field* f) override { records += f ? 0 : 1; }
    void activeChanged(bool) override { ++actives; }
};

std::unique_ptr<Table> openTable(const QString& name, const QString& index = {})
{
    auto t = std::make_unique<Table>();
    t->setObjectName(QStringLiteral("T"));
    t->setDatabaseName(QStringLiteral("Doc"));
    t->setTableName(name);
    t->setIndexName(index);
    t->open();
    return t;
}

void addCard(Table& t, const QVariant& regnom, const QString& kontrol = {})
{
    t.append();
    t.fieldByName(QStringLiteral("Regnom"))->setValue(regnom);
    if (!kontrol.isEmpty())
        t.fieldByName(QStringLiteral("Kontrol"))->setValue(kontrol);
    t.post();
}

QString regnom(Table& t) { return t.fieldByName(QStringLiteral("Regnom"))->asString(); }

QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DbError& e) {
        return e.message();
    }
    return {};
}

} // namespace

class TstEngine : public EngineSuite {
    Q_OBJECT
private slots:
    void opensThroughAliasCaseInsensitively();
    void persistentFieldChecks_data();
    void persistentFieldChecks();
    void badDatabaseFilesAreRefusedAtOpen_data();
    void badDatabaseFilesAreRefusedAtOpen();
    void stepsInPrimaryOrderAndStopsAtEnds();
    void emptyKeysComeFirstInIndexOrder();
    void nearestKeySearch_data();
    void nearestKeySearch();
    void switchingIndexKeepsCurrentRecord();
    void insertPostCancelAndPendingCheck();
    void refusedValuesKeepRecordInEditing_data();
    void refusedValuesKeepRecordInEditing();
    void blankTextIsStoredAsNoValue_data();
    void blankTextIsStoredAsNoValue();
    void clearedCodeOfASavedRowIsRefusedByName();
    void datesShownInTheDateFormat_data();
    void datesShownInTheDateFormat();
    void datesTypedInTheDateFormat_data();
    void datesTypedInTheDateFormat();
    void concurrentEditIsNeverOverwritten();
    void concurrentDeleteIsReported();
    void deleteMovesToFollowingOrLastRecord();
    void locateAndLookup();
    void cascadeSeesForeignCommitsOfEachMove();
    void queryParametersAndResultNames();
    void linkedQueryFollowsOwnAndForeignCommits();
    void batchMoveAppendsOrReplacesByKey();
    void emptyTableKeepsStructure();
    void gridRowsAroundWithoutMoving();
    void tableOpensSeeSchemaChanges();
    void lockedDatabaseRefusesPostAndKeepsEditing();
    void emptyCodeTakesALowerFreeOneWhenTheNextDoesNotFit();
};

void TstEngine::opensThroughAliasCaseInsensitively()
{
    TestDb tdb;
    auto t = openTable(QStringLiteral("DOC_IN.DB"));
    QVERIFY(t->active());
    QVERIFY(t->isEmpty());
    QVERIFY(t->bof() && t->eof());
    QCOMPARE(t->realTableName(), QStringLiteral("Doc_in"));
    QCOMPARE(t->fieldCount(), 16);
    QCOMPARE(t->fieldByName(QStringLiteral("kontrol"))->size(), 9);
    QCOMPARE(t->fieldByName(QStringLiteral("Id"))->dataType(), FieldType::AutoInc);
}

void TstEngine::persistentFieldChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("message");
    QTest::newRow("fits") << "Kontrol" << int(FieldType::String) << 9 << "";
    QTest::newRow("missing") << "Kontrol2" << int(FieldType::String) << 9 << "T: Field 'Kontrol2' not found";
    QTest::newRow("type") << "Kontrol" << int(FieldType::SmallInt) << 0
                          << "T: Type mismatch for field 'Kontrol', expecting: SmallInt actual: String";
    QTest::newRow("size") << "Kontrol" << int(FieldType::String) << 8 << "T: Size mismatch for field 'Kontrol', expecting: 8 actual: 9";
    QTest::newRow("memo") << "Nazvan" << int(FieldType::Memo) << 0 << "";
    QTest::newRow("autoinc") << "Id" << int(FieldType::AutoInc) << 0 << "";
}

void TstEngine::persistentFieldChecks()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(QString, message);
    TestDb tdb;
    Table t;
    t.setObjectName(QStringLiteral("T"));
    t.setDatabaseName(QStringLiteral("Doc"));
    t.setTableName(QStringLiteral("Doc_in.db"));
    Field* f = t.addPersistentField({name, FieldType(type), size});
    QCOMPARE(messageOf([&] { t.open(); }), message);
    QCOMPARE(t.active(), message.isEmpty());
    if (t.active()) {
        QCOMPARE(t.fieldCount(), 1);
        QCOMPARE(t.fields().first(), f);
    }
}

void TstEngine::badDatabaseFilesAreRefusedAtOpen_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing directory") << "nodir" << "directory";
    QTest::newRow("missing table") << "droptable" << "Table 'Doc_in.db' does not exist";
    QTest::newRow("foreign file") << "foreign" << "is not a database file";
    QTest::newRow("read-only file") << "readonly" << "read-only";
}

void TstEngine::badDatabaseFilesAreRefusedAtOpen()
{
    QFETCH(QString, damage);
    QFETCH(QString, expected);
    TestDb tdb;
    QByteArray before;
    if (tdb.postgres()) {
        // the same faults of a database on a server: none there, a string that carries a
        // password, a database that takes no writes
        if (damage == QLatin1String("nodir")) {
            Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("postgresql"), {}, {}, QStringLiteral("dbname=nowhere_%1").arg(getpid())});
            expected = QStringLiteral("does not exist");
        } else if (damage == QLatin1String("droptable"))
            tdb.execOther(QStringLiteral("DROP TABLE Doc_in"));
        else if (damage == QLatin1String("foreign")) {
            // put there by hand: the program never writes such an alias
            QVERIFY(!messageOf([&] { Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("postgresql"), {}, {}, QStringLiteral("dbname=x password=secret")}); }).isEmpty());
            QSettings ini(Database::aliasFilePath(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Doc/connection"), tdb.connectionString() + QStringLiteral(" password=secret"));
            ini.sync();
            expected = QStringLiteral("may not carry a password");
        } else if (damage == QLatin1String("readonly"))
            tdb.execOther(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(tdb.connectionString().section('=', 1)));
        Table t;
        t.setObjectName(QStringLiteral("T_in"));
        t.setDatabaseName(QStringLiteral("Doc"));
        t.setTableName(QStringLiteral("Doc_in.db"));
        const QString msg = messageOf([&] { t.open(); });
        QVERIFY2(msg.contains(expected), qPrintable(msg));
        QVERIFY(msg.startsWith(QLatin1String("T_in: ")));
        QVERIFY(!t.active());
        return;
    }
    if (damage == QLatin1String("nodir"))
        Database::writeAlias(QStringLiteral("Doc"), {QStringLiteral("sqlite"), tdb.root() + QStringLiteral("/nowhere"), {}, {}});
    else if (damage == QLatin1String("droptable"))
        tdb.execOther(QStringLiteral("DROP TABLE Doc_in"));
    else if (damage == QLatin1String("foreign")) {
        QFile f(tdb.file());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("this is a letter, not a register\n");
    } else if (damage == QLatin1String("readonly")) {
        if (geteuid() == 0)
            QSKIP("the superuser may write any file");
        QFile::setPermissions(tdb.file(), QFileDevice::ReadOwner);
    }
    {
        QFile f(tdb.file());
        if (f.open(QIODevice::ReadOnly))
            before = f.readAll();
    }
    Table t;
    t.setObjectName(QStringLiteral("T_in"));
    t.setDatabaseName(QStringLiteral("Doc"));
    t.setTableName(QStringLiteral("Doc_in.db"));
    const QString msg = messageOf([&] { t.open(); });
    QVERIFY2(msg.contains(expected), qPrintable(msg));
    QVERIFY(msg.startsWith(QLatin1String("T_in: ")));
    QVERIFY(!t.active());
    QFile f(tdb.file());
    if (f.open(QIODevice::ReadOnly))
        QCOMPARE(f.readAll(), before);  // nothing written
    QFile::setPermissions(tdb.file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TstEngine::stepsInPrimaryOrderAndStopsAtEnds()
{
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"));
    for (const char* r : {"a", "b", "c"})
        addCard(*t, QString::fromLatin1(r));
    t->first();
    QVERIFY(t->bof());
    QCOMPARE(regnom(*t), QStringLiteral("a"));
    t->next();
    QVERIFY(!t->bof() && !t->eof());
    t->next();
    QCOMPARE(regnom(*t), QStringLiteral("c"));
    QVERIFY(!t->eof());
    t->next();
    QVERIFY(t->eof());
    QCOMPARE(regnom(*t), QStringLiteral("c"));
    t->prior();
    t->prior();
    QCOMPARE(regnom(*t), QStringLiteral("a"));
    t->prior();
    QVERIFY(t->bof());
    QCOMPARE(t->moveBy(5), 2);
    QCOMPARE(regnom(*t), QStringLiteral("c"));
    t->last();
    QVERIFY(t->eof());
}

void TstEngine::emptyKeysComeFirstInIndexOrder()
{
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"), QStringLiteral("reg"));
    addCard(*t, QStringLiteral("5"));
    addCard(*t, QVariant());
    addCard(*t, QStringLiteral("3"));
    addCard(*t, QVariant());
    QStringList seen;
    for (t->first(); !t->eof(); t->next())
        seen << regnom(*t);
    QCOMPARE(seen, (QStringList{"", "", "3", "5"}));
    QStringList back;
    for (t->last(); !t->bof(); t->prior())
        back << regnom(*t);
    QCOMPARE(back, (QStringList{"5", "3", "", ""}));
    // reading stretches of rows for a grid crosses the empty keys the same way
    Field* f = t->fieldByName(QStringLiteral("Regnom"));
    auto texts = [f](const QVector<Row>& rows) {
        QStringList out;
        for (const Row& r : rows)
            out << f->textOf(r[f->column()]);
        return out;
    };
    QCOMPARE(texts(t->rowsAfter(nullptr, 10)), (QStringList{"", "", "3", "5"}));
    QCOMPARE(texts(t->rowsBefore(nullptr, 10)), (QStringList{"5", "3", "", ""}));
    const QVector<Row> all = t->rowsAfter(nullptr, 10);
    QCOMPARE(texts(t->rowsAfter(&all[0], 2)), (QStringList{"", "3"}));
    QCOMPARE(texts(t->rowsBefore(&all[2], 5)), (QStringList{"", ""}));
    QCOMPARE(texts(t->rowsBefore(&all[1], 5)), (QStringList{""}));
}

void TstEngine::nearestKeySearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("found");
    QTest::newRow("exact 1") << "1" << "1";
    QTest::newRow("prefix goes to equal-or-greater") << "13" << "15";
    QTest::newRow("between 15 and 2") << "16" << "2";
    QTest::newRow("exact 12") << "12" << "12";
    QTest::newRow("greater than all goes to last") << "3" << "2";
    QTest::newRow("empty goes to first") << "" << "1";
    QTest::newRow("longer than the field") << "15000000000000" << "2";
}

void TstEngine::nearestKeySearch()
{
    QFETCH(QString, text);
    QFETCH(QString, found);
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"));
    for (const char* r : {"15", "2", "1", "12"})
        addCard(*t, QString::fromLatin1(r));
    t->setIndexName(QStringLiteral("reg"));
    t->last();
    t->findNearest(text);
    QCOMPARE(regnom(*t), found);
}

void TstEngine::switchingIndexKeepsCurrentRecord()
{
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"));
    for (const char* r : {"9", "1", "5"})
        addCard(*t, QString::fromLatin1(r));
    t->first();
    t->next();  // "1"
    t->edit();
    t->fieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("x"));
    t->setIndexName(QStringLiteral("reg"));  // saves the pending change first
    QCOMPARE(t->state(), DataSetState::Browse);
    QCOMPARE(regnom(*t), QStringLiteral("1"));
    QCOMPARE(t->fieldByName(QStringLiteral("Nom"))->asString(), QStringLiteral("x"));
    t->next();
    QCOMPARE(regnom(*t), QStringLiteral("5"));
    QCOMPARE(messageOf([&] { t->setIndexName(QStringLiteral("nosuch")); }), QStringLiteral("T: Index 'nosuch' not found"));
    t->next();
    QCOMPARE(regnom(*t), QStringLiteral("9"));
}

void TstEngine::insertPostCancelAndPendingCheck()
{
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"));
    addCard(*t, QStringLiteral("1"));
    addCard(*t, QStringLiteral("2"));
    t->first();
    // an untouched new record is dropped by the pending record check
    t->insert();
    QCOMPARE(t->state(), DataSetState::Insert);
    QVERIFY(regnom(*t).isEmpty());
    t->checkBrowseMode();
    QCOMPARE(t->state(), DataSetState::Browse);
    QCOMPARE(regnom(*t), QStringLiteral("1"));
    QCOMPARE(t->recordCount(), 2);
    // a touched one is saved, and a second insert saves the first
    t->insert();
    t->fieldByName(QStringLiteral("Regnom"))->setValue(QStringLiteral("3"));
    t->insert();
    QCOMPARE(t->recordCount(), 3);
    t->cancel();
    QCOMPARE(regnom(*t), QStringLiteral("3"));
    // cancel of an edit restores what was stored
    t->edit();
    t->fieldByName(QStringLiteral("Regnom"))->setValue(QStringLiteral("33"));
    QVERIFY(t->modified());
    t->cancel();
    QCOMPARE(regnom(*t), QStringLiteral("3"));
    // edit on an empty table inserts
    t->emptyTable();
    t->edit();
    QCOMPARE(t->state(), DataSetState::Insert);
    t->fieldByName(QStringLiteral("Kontrol"))->setValue(QStringLiteral("Контроль"));
    t->post();
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Kontrol = 'Контроль' AND Regnom IS NULL")), 1);
}

void TstEngine::refusedValuesKeepRecordInEditing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("too long") << "Regnom" << "12345678901" << "Value '12345678901' is too long for field 'Regnom': at most 10 characters";
    QTest::newRow("exactly full") << "Kontrol" << "Исполнено" << "";
    QTest::newRow("characters beyond 16 bits count once") << "Kontrol" << QStringLiteral("😀😀😀😀😀😀😀😀😀") << "";
    QTest::newRow("one character beyond 16 bits too many") << "Kontrol" << QStringLiteral("😀😀😀😀😀😀😀😀😀😀")
                                                           << "Value '😀😀😀😀😀😀😀😀😀😀' is too long for field 'Kontrol': at most 9 characters";
    QTest::newRow("a long value is quoted by its beginning")
        << "Regnom" << QString(100000, QLatin1Char('x'))
        << "Value '" + QString(30, QLatin1Char('x')) + "…' is too long for field 'Regnom': at most 10 characters";
    QTest::newRow("not a number") << "Tip" << "abc" << "'abc' is not a valid integer value";
    QTest::newRow("small int range") << "Tip" << "40000" << "40000 is not a valid value for field 'Tip'. The allowed range is -32768 to 32767";
    QTest::newRow("not a date") << "Date" << "31.02.2004" << "'31.02.2004' is not a valid date";
    QTest::newRow("date with blank") << "Date" << " 5.03.2004" << "";
    QTest::newRow("id is read-only") << "Id" << "5" << "Field 'Id' cannot be modified";
}

void TstEngine::refusedValuesKeepRecordInEditing()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"));
    addCard(*t, QStringLiteral("7"));
    t->edit();
    t->fieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("kept"));
    QCOMPARE(messageOf([&] { t->fieldByName(field)->setAsString(text); }), message);
    QCOMPARE(t->state(), DataSetState::Edit);
    QCOMPARE(t->fieldByName(QStringLiteral("Nom"))->asString(), QStringLiteral("kept"));
    t->post();
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Nom = 'kept' AND Regnom = '7'")), 1);
    if (message.isEmpty() && field == QLatin1String("Date"))
        QCOMPARE(t->fieldByName(field)->asDate(), QDate(2004, 3, 5));
}

void TstEngine::blankTextIsStoredAsNoValue_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");  // <null> for no value
    QTest::addColumn<int>("onControl");   // distinct numbers counted on control
    QTest::newRow("blanks") << "   " << "<null>" << 0;
    QTest::newRow("a tab and blanks") << "\t  " << "<null>" << 0;
    QTest::newRow("empty") << "" << "<null>" << 0;
    QTest::newRow("blanks around a number are kept") << " 7 " << " 7 " << 1;
}

void TstEngine::blankTextIsStoredAsNoValue()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(int, onControl);
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"));
    addCard(*t, typed, QStringLiteral("Контроль"));
    QCOMPARE(t->fieldByName(QStringLiteral("Regnom"))->isNull(), stored == QLatin1String("<null>"));
    auto c = tdb.openOther();
    auto st = c->prepare(QStringLiteral("SELECT coalesce(Regnom, '<null>') FROM Doc_in"));
    QVERIFY(st->step());
    QCOMPARE(QString::fromUtf8(st->column(0).toByteArray()), stored);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in_OnControl")), qint64(onControl));
}

void TstEngine::clearedCodeOfASavedRowIsRefusedByName()
{
    TestDb tdb;
    tdb.execOther(QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (5, 'Минфин')"));
    auto t = openTable(QStringLiteral("Avtor"));
    t->edit();
    t->fieldByName(QStringLiteral("Avtor"))->setValue(QStringLiteral("Минфин России"));
    t->fieldByName(QStringLiteral("Id"))->clear();
    QCOMPARE(messageOf([&] { t->post(); }), QStringLiteral("T: Field 'Id' must have a value"));
    QCOMPARE(t->state(), DataSetState::Edit);
    QCOMPARE(t->fieldByName(QStringLiteral("Avtor"))->asString(), QStringLiteral("Минфин России"));  // nothing typed is lost
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Avtor WHERE Id = 5 AND Avtor = 'Минфин'")), 1);
    t->fieldByName(QStringLiteral("Id"))->setValue(6);
    t->post();
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Avtor WHERE Id = 6 AND Avtor = 'Минфин России'")), 1);
}

void TstEngine::datesShownInTheDateFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("program's format") << "dd.MM.yyyy" << "2004-03-05" << "05.03.2004";
    QTest::newRow("leap day") << "dd.MM.yyyy" << "2004-02-29" << "29.02.2004";
    QTest::newRow("no such day") << "dd.MM.yyyy" << "2003-02-29" << "";
    QTest::newRow("month 13") << "dd.MM.yyyy" << "2004-13-01" << "";
    QTest::newRow("not ISO") << "dd.MM.yyyy" << "5.3.2004" << "";
    QTest::newRow("year first") << "yyyy-MM-dd" << "2004-03-05" << "2004-03-05";
    QTest::newRow("month first") << "MM/dd/yyyy" << "2004-03-05" << "03/05/2004";
    QTest::newRow("short parts") << "d.M.yyyy" << "2004-03-05" << "5.3.2004";
    QTest::newRow("two-digit year") << "dd.MM.yy" << "2004-03-05" << "05.03.04";
    QTest::newRow("with names") << "dd MMM yyyy" << "2004-03-05" << QDate(2004, 3, 5).toString(QStringLiteral("dd MMM yyyy"));
}

void TstEngine::datesShownInTheDateFormat()
{
    QFETCH(QString, format);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    TestDb tdb;
    const auto store = [&] { tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Date) VALUES ('1', '%1')").arg(stored)); };
    if (tdb.postgres() && shown.isEmpty()) {
        // the server keeps no date that is not one
        QVERIFY(!messageOf(store).isEmpty());
        QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 0);
        return;
    }
    store();
    auto t = openTable(QStringLiteral("Doc_in"));
    const QString before = shortDateFormat();
    setShortDateFormat(format);
    const QString text = t->fieldByName(QStringLiteral("Date"))->asString();
    setShortDateFormat(before);
    QCOMPARE(text, shown);
}

void TstEngine::datesTypedInTheDateFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");  // empty: refused as no valid date
    QTest::newRow("program's format") << "dd.MM.yyyy" << "05.03.2004" << "2004-03-05";
    QTest::newRow("one-digit day with a blank") << "dd.MM.yyyy" << " 5.03.2004" << "2004-03-05";
    QTest::newRow("another format's text") << "dd.MM.yyyy" << "2004-03-05" << "";
    QTest::newRow("two-digit year") << "dd.MM.yyyy" << "05.03.04" << "";
    QTest::newRow("year first") << "yyyy-MM-dd" << "2004-03-05" << "2004-03-05";
    QTest::newRow("dotted text in year-first format") << "yyyy-MM-dd" << "05.03.2004" << "";
    QTest::newRow("month first") << "MM/dd/yyyy" << "03/05/2004" << "2004-03-05";
    QTest::newRow("no such day") << "MM/dd/yyyy" << "02/30/2004" << "";
    QTest::newRow("with names") << "dd MMM yyyy" << QDate(2004, 3, 5).toString(QStringLiteral("dd MMM yyyy")) << "2004-03-05";
}

void TstEngine::datesTypedInTheDateFormat()
{
    QFETCH(QString, format);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"));
    addCard(*t, QStringLiteral("1"));
    const QString before = shortDateFormat();
    setShortDateFormat(format);
    t->edit();
    const QString msg = messageOf([&] { t->fieldByName(QStringLiteral("Date"))->setAsString(typed); });
    setShortDateFormat(before);
    QCOMPARE(msg, stored.isEmpty() ? QStringLiteral("'%1' is not a valid date").arg(typed.trimmed()) : QString());
    t->post();
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Date %1").arg(stored.isEmpty() ? QStringLiteral("IS NULL") : "= '" + stored + "'")), 1);
}

void TstEngine::concurrentEditIsNeverOverwritten()
{
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"));
    addCard(*t, QStringLiteral("1"));
    t->edit();
    t->fieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("mine"));
    tdb.execOther(QStringLiteral("UPDATE Doc_in SET Nom = 'theirs'"));
    const QString msg = messageOf([&] { t->post(); });
    QVERIFY2(msg.contains(QLatin1String("changed by another user")), qPrintable(msg));
    QCOMPARE(t->state(), DataSetState::Edit);
    QCOMPARE(t->fieldByName(QStringLiteral("Nom"))->asString(), QStringLiteral("mine"));
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Nom = 'theirs'")), 1);
    // after cancelling, the record shows the other change and can be edited again
    t->cancel();
    t->edit();
    QCOMPARE(t->fieldByName(QStringLiteral("Nom"))->asString(), QStringLiteral("theirs"));
    t->fieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("mine"));
    t->post();
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Nom = 'mine'")), 1);
}

void TstEngine::concurrentDeleteIsReported()
{
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"));
    addCard(*t, QStringLiteral("1"));
    t->edit();
    t->fieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("mine"));
    tdb.execOther(QStringLiteral("DELETE FROM Doc_in"));
    QVERIFY(messageOf([&] { t->post(); }).contains(QLatin1String("deleted by another user")));
    QCOMPARE(t->state(), DataSetState::Edit);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 0);  // not silently re-added
}

void TstEngine::deleteMovesToFollowingOrLastRecord()
{
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"));
    for (const char* r : {"a", "b", "c"})
        addCard(*t, QString::fromLatin1(r));
    t->first();
    t->next();
    t->deleteRecord();
    QCOMPARE(regnom(*t), QStringLiteral("c"));
    t->deleteRecord();
    QCOMPARE(regnom(*t), QStringLiteral("a"));
    t->deleteRecord();
    QVERIFY(t->isEmpty());
    QVERIFY(messageOf([&] { t->deleteRecord(); }).contains(QLatin1String("empty dataset")));
}

void TstEngine::locateAndLookup()
{
    TestDb tdb;
    tdb.execOther(QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (1, 'Иванов'), (2, 'Петров'), (7, 'Сидоров')"));
    auto t = openTable(QStringLiteral("Avtor.DB"));
    Counter c;
    DataSource ds;
    ds.setDataSet(t.get());
    c.setDataSource(&ds);
    QVERIFY(t->locate(QStringLiteral("Id"), 7));
    QCOMPARE(t->fieldByName(QStringLiteral("Avtor"))->asString(), QStringLiteral("Сидоров"));
    QCOMPARE(c.scrolls, 1);
    QVERIFY(!t->locate(QStringLiteral("Id"), 5));
    QVERIFY(!t->locate(QStringLiteral("Id"), QVariant()));
    QCOMPARE(t->fieldByName(QStringLiteral("Avtor"))->asString(), QStringLiteral("Сидоров"));  // not moved
    QVERIFY(t->locate(QStringLiteral("Avtor"), QStringLiteral("Петров")));
    QCOMPARE(t->fieldByName(QStringLiteral("Id"))->asInteger(), 2);
    QCOMPARE(t->lookup(QStringLiteral("Id"), 1, QStringLiteral("Avtor")).toString(), QStringLiteral("Иванов"));
    QVERIFY(t->lookup(QStringLiteral("Id"), 99, QStringLiteral("Avtor")).isNull());
    QCOMPARE(t->fieldByName(QStringLiteral("Id"))->asInteger(), 2);  // lookup does not move
    // rows found by their key are read again once anything was committed, here or elsewhere
    QVERIFY(t->locate(QStringLiteral("Id"), 7));
    tdb.execOther(QStringLiteral("UPDATE Avtor SET Avtor = 'Сидорова' WHERE Id = 7"));
    QVERIFY(t->locate(QStringLiteral("Id"), 2));
    QVERIFY(t->locate(QStringLiteral("Id"), 7));
    QCOMPARE(t->fieldByName(QStringLiteral("Avtor"))->asString(), QStringLiteral("Сидорова"));
    QCOMPARE(t->lookup(QStringLiteral("Id"), 7, QStringLiteral("Avtor")).toString(), QStringLiteral("Сидорова"));
    tdb.execOther(QStringLiteral("UPDATE Avtor SET Avtor = 'Сидоров' WHERE Id = 7"));
    QCOMPARE(t->lookup(QStringLiteral("Id"), 7, QStringLiteral("Avtor")).toString(), QStringLiteral("Сидоров"));
    tdb.execOther(QStringLiteral("DELETE FROM Avtor WHERE Id = 7"));
    QVERIFY(!t->locate(QStringLiteral("Id"), 7));
    QVERIFY(t->lookup(QStringLiteral("Id"), 7, QStringLiteral("Avtor")).isNull());
    // a code held in a float field matches a whole key only
    QVERIFY(t->locate(QStringLiteral("Id"), 2.0));
    QVERIFY(!t->locate(QStringLiteral("Id"), 1.5));
    QVERIFY(t->lookup(QStringLiteral("Id"), 1.5, QStringLiteral("Avtor")).isNull());
    QCOMPARE(t->lookup(QStringLiteral("Id"), 1.0, QStringLiteral("Avtor")).toString(), QStringLiteral("Иванов"));
    // an empty code is assigned the next free one
    t->insert();
    t->fieldByName(QStringLiteral("Avtor"))->setValue(QStringLiteral("Новый"));
    t->post();
    QCOMPARE(t->fieldByName(QStringLiteral("Id"))->asInteger(), 3);  // one past the highest code
    // a duplicate code is refused and the row stays in editing
    t->insert();
    t->fieldByName(QStringLiteral("Id"))->setValue(1);
    t->fieldByName(QStringLiteral("Avtor"))->setValue(QStringLiteral("Дубль"));
    QVERIFY(messageOf([&] { t->post(); }).contains(QLatin1String("Key violation")));
    QCOMPARE(t->state(), DataSetState::Insert);
    t->cancel();
}

// What hangs on a register looks its names up as of the move that told it, so another program
// copy's change of a name shows at the next move, read or not.
void TstEngine::cascadeSeesForeignCommitsOfEachMove()
{
    TestDb tdb;
    tdb.execOther(QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (1, 'Иванов')"));
    tdb.execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Avtor) VALUES ('1', 1), ('2', 1)"));
    auto cards = openTable(QStringLiteral("Doc_in"));
    auto books = openTable(QStringLiteral("Avtor"));
    struct Namer : DataLink {
        Table* books = nullptr;
        QString name;
        void look() { name = books->locate(QStringLiteral("Id"), 1) ? books->fieldByName(QStringLiteral("Avtor"))->asString() : QString(); }
        void scrolled(int) override { look(); }
        void recordChanged(Field*) override { look(); }
    } namer;
    namer.books = books.get();
    DataSource ds;
    ds.setDataSet(cards.get());
    namer.setDataSource(&ds);
    cards->next();
    QCOMPARE(namer.name, QStringLiteral("Иванов"));
    tdb.execOther(QStringLiteral("UPDATE Avtor SET Avtor = 'Петров' WHERE Id = 1"));
    cards->prior();
    QCOMPARE(namer.name, QStringLiteral("Петров"));
    tdb.execOther(QStringLiteral("UPDATE Avtor SET Avtor = 'Сидоров' WHERE Id = 1"));
    cards->edit();
    cards->fieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("x"));  // tells without reading
    QCOMPARE(namer.name, QStringLiteral("Сидоров"));
    cards->cancel();
    tdb.execOther(QStringLiteral("DELETE FROM Avtor"));
    cards->next();
    QCOMPARE(namer.name, QString());
}

void TstEngine::queryParametersAndResultNames()
{
    TestDb tdb;
    tdb.execOther(QStringLiteral("INSERT INTO Tip (Id, Tip) VALUES (1, 'Письмо');"
                                 "INSERT INTO Doc_in (Regnom, Tip, Kontrol, Date_isp) VALUES ('1', 1, 'Контроль', '2004-03-05'),"
                                 " ('2', 1, 'Исполнено', '2004-03-01'), ('3', 2, 'Контроль', '2004-03-01')"));
    Query q;
    q.setObjectName(QStringLiteral("Q"));
    q.setDatabaseName(QStringLiteral("Doc"));
    q.setSql({QStringLiteral("SELECT Doc_in.Tip, Tip.Tip, Doc_in.Date_isp FROM Doc_in Doc_in INNER JOIN Tip Tip ON (Doc_in.Tip = Tip.Id)"),
              QStringLiteral("WHERE (Doc_in.Kontrol=:'K') AND (Doc_in.Date_isp <= :D) AND Doc_in.Regnom <> ':notaparam'")});
    QCOMPARE(q.paramCount(), 2);
    q.paramByName(QStringLiteral("K")).setAsString(QStringLiteral("Контроль"));
    q.param(1).setAsDate(QDate(2004, 3, 5));
    q.open();
    QCOMPARE(q.recordCount(), 1);  // the card of type 2 has no type row: inner join leaves it out
    QCOMPARE(q.field(1)->fieldName(), QStringLiteral("Tip_1"));
    QCOMPARE(q.fieldByName(QStringLiteral("Tip_1"))->asString(), QStringLiteral("Письмо"));
    QCOMPARE(q.fieldByName(QStringLiteral("Date_isp"))->asString(), QStringLiteral("05.03.2004"));
    q.close();
    q.param(1).setAsDate(QDate(2004, 3, 4));
    q.open();
    QCOMPARE(q.recordCount(), 0);
    QVERIFY(messageOf([&] { q.paramByName(QStringLiteral("X")); }).contains(QLatin1String("Parameter 'X' not found")));
}

void TstEngine::linkedQueryFollowsOwnAndForeignCommits()
{
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"));
    addCard(*t, QStringLiteral("1"), QStringLiteral("Контроль"));
    addCard(*t, QStringLiteral("1"), QStringLiteral("Контроль"));  // shares the number: counts once
    addCard(*t, QVariant(), QStringLiteral("Контроль"));          // no number: not counted
    addCard(*t, QStringLiteral("2"));
    DataSource ds;
    ds.setDataSet(t.get());
    Query q;
    q.setDatabaseName(QStringLiteral("Doc"));
    q.setSql({QStringLiteral("select count (distinct Regnom) as n_naim from Doc_in where (Kontrol = 'Контроль')")});
    q.open();
    q.setLinkedSource(&ds);
    auto count = [&] { return q.fieldByName(QStringLiteral("n_naim"))->asInteger(); };
    QCOMPARE(count(), 1);
    const int runs = q.runCount();
    t->first();
    t->next();
    t->next();
    QCOMPARE(q.runCount(), runs);  // moves with nothing committed re-use the last result
    t->last();
    t->edit();
    t->fieldByName(QStringLiteral("Kontrol"))->setValue(QStringLiteral("Контроль"));
    QCOMPARE(count(), 1);  // not yet posted
    t->post();
    QCOMPARE(count(), 2);
    tdb.execOther(QStringLiteral("UPDATE Doc_in SET Kontrol = NULL WHERE Regnom = '1'"));
    t->first();  // the next notification sees the other copy's commit
    QCOMPARE(count(), 1);
    t->last();
    t->deleteRecord();
    QCOMPARE(count(), 0);
}

void TstEngine::batchMoveAppendsOrReplacesByKey()
{
    TestDb tdb;
    auto src = openTable(QStringLiteral("Doc_in"));
    auto dst = openTable(QStringLiteral("Doc_inA"));
    dst->close();
    addCard(*src, QStringLiteral("1"));
    addCard(*src, QStringLiteral("2"));
    BatchMove bm;
    bm.setSource(src.get());
    bm.setDestination(dst.get());
    bm.setRecordCount(1);
    src->first();
    bm.execute();
    QVERIFY(!dst->active());  // closed again as it was
    src->edit();
    src->fieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("later"));
    bm.execute();  // posts the pending change first, then replaces the copy
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA")), 1);
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA WHERE Nom = 'later' AND Regnom = '1'")), 1);
    src->next();
    bm.execute();
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_inA")), 2);
    src->emptyTable();
    QVERIFY(messageOf([&] { bm.execute(); }).contains(QLatin1String("no record")));
}

void TstEngine::emptyTableKeepsStructure()
{
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"), QStringLiteral("reg"));
    addCard(*t, QStringLiteral("1"));
    t->emptyTable();
    QVERIFY(t->isEmpty());
    addCard(*t, QStringLiteral("2"));
    t->findNearest(QStringLiteral("1"));
    QCOMPARE(regnom(*t), QStringLiteral("2"));
}

void TstEngine::gridRowsAroundWithoutMoving()
{
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"), QStringLiteral("reg"));
    for (int i = 0; i < 30; ++i)
        addCard(*t, QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    t->first();
    const Row cur = t->currentRow();
    const auto after = t->rowsAfter(&cur, 5);
    QCOMPARE(after.size(), 5);
    Field* f = t->fieldByName(QStringLiteral("Regnom"));
    QCOMPARE(f->textOf(after[0][f->column()]), QStringLiteral("01"));
    QCOMPARE(regnom(*t), QStringLiteral("00"));
    const auto page = t->rowsAt(10, 3);
    QCOMPARE(f->textOf(page[0][f->column()]), QStringLiteral("10"));
    QCOMPARE(t->positionOf(page[2]), 12);
    const auto before = t->rowsBefore(nullptr, 2);
    QCOMPARE(f->textOf(before[0][f->column()]), QStringLiteral("29"));
    QCOMPARE(f->textOf(before[1][f->column()]), QStringLiteral("28"));
    {
        DataSet::DisplayRow show(t.get(), &page[0]);
        QCOMPARE(regnom(*t), QStringLiteral("10"));
    }
    QCOMPARE(regnom(*t), QStringLiteral("00"));
    t->goToRow(page[1]);
    QCOMPARE(regnom(*t), QStringLiteral("11"));
}

void TstEngine::tableOpensSeeSchemaChanges()
{
    // the schema read at open is cached; a change by another copy or a rolled-back one must show
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"));
    QCOMPARE(t->fieldCount(), 16);
    t->close();
    tdb.execOther(QStringLiteral("ALTER TABLE Doc_in ADD COLUMN Extra TEXT"));
    t->open();
    QCOMPARE(t->fieldCount(), 17);
    t->close();
    auto shared = Database::open(QStringLiteral("Doc"));
    Connection& c = shared->connection();
    c.begin(true);
    c.exec(QStringLiteral("ALTER TABLE Doc_in ADD COLUMN Inside TEXT"));
    QCOMPARE(c.columns(QStringLiteral("Doc_in")).size(), 18);
    c.rollback();
    t->open();
    QCOMPARE(t->fieldCount(), 17);
}

void TstEngine::lockedDatabaseRefusesPostAndKeepsEditing()
{
    TestDb tdb;
    auto t = openTable(QStringLiteral("Doc_in"));
    addCard(*t, QStringLiteral("1"));
    t->edit();
    t->fieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("mine"));
    // another program holds the database (on a server: the row) for writing
    auto other = tdb.openOther();
    other->begin(true);
    other->exec(QStringLiteral("UPDATE Doc_in SET Regnom = '2'"));
    const QString msg = messageOf([&] { t->post(); });
    QVERIFY2(msg.contains(tdb.postgres() ? QLatin1String("locked by another user") : QLatin1String("locked by another program")), qPrintable(msg));
    QCOMPARE(t->state(), DataSetState::Edit);
    QCOMPARE(t->fieldByName(QStringLiteral("Nom"))->asString(), QStringLiteral("mine"));
    other->rollback();
    t->post();
    QCOMPARE(tdb.scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in WHERE Nom = 'mine'")), 1);
}

void TstEngine::emptyCodeTakesALowerFreeOneWhenTheNextDoesNotFit()
{
    TestDb tdb;
    tdb.execOther(QStringLiteral("INSERT INTO Tip (Id, Tip) VALUES (2, 'a'), (32767, 'last')"));
    auto t = openTable(QStringLiteral("Tip"));
    auto add = [&](const QString& name) {
        t->insert();
        t->fieldByName(QStringLiteral("Tip"))->setValue(name);
        t->post();
        return t->fieldByName(QStringLiteral("Id"))->asInteger();
    };
    QCOMPARE(add(QStringLiteral("b")), 1);
    QCOMPARE(add(QStringLiteral("c")), 3);
    // a typed code out of range is still refused, and the row stays in editing
    t->insert();
    t->fieldByName(QStringLiteral("Id"))->setValue(40000);
    QVERIFY(messageOf([&] { t->post(); }).contains(QLatin1String("outside the range")));
    QCOMPARE(t->state(), DataSetState::Insert);
    t->cancel();
}

QTEST_GUILESS_MAIN(TstEngine)
#include "tst_engine.moc"
