#include "uitest.h"

#include "common/testdb.h"
#include "db/datasource.h"
#include "db/dberror.h"
#include "db/table.h"
#include "ui/dbedit.h"
#include "ui/dbmemo.h"
#include "ui/dbnavigator.h"
#include "ui/dblookuptext.h"
#include "ui/dbtext.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>

#include <QToolButton>
#include <QVBoxLayout>

namespace {

// An open table of the test database with a data source over it, in a shown window.
struct Form {
    TestDb db;
    db::Table table;
    db::DataSource source;
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);

    explicit Form(const QString& tableName = QStringLiteral("Doc_in"))
    {
        table.setObjectName(QStringLiteral("T"));
        table.setDatabaseName(QStringLiteral("Doc"));
        table.setTableName(tableName);
        table.open();
        source.setObjectName(QStringLiteral("DS1"));
        source.setDataSet(&table);
    }
    void addRecord(const QString& field, const QVariant& v)
    {
        table.append();
        table.fieldByName(field)->setValue(v);
        table.post();
    }
    template <class W> W* add(const QString& field)
    {
        auto* w = new W(&window);
        w->setDataField(field);
        w->setDataSource(&source);
        layout->addWidget(w);
        return w;
    }
    bool show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
    QVariant stored(const QString& field)
    {
        // read back through a second table, as the data is on disk
        db::Table other;
        other.setDatabaseName(QStringLiteral("Doc"));
        other.setTableName(table.tableName());
        other.open();
        other.last();
        return other.fieldByName(field)->value();
    }
};

} // namespace

class TestDbControls : public QObject {
    Q_OBJECT
private slots:
    void init() { uiHooks().clear(); }

    // DBEdit
    void clickSignalOnlyForMouseClicks();
    void typingStartsEditingAndPostWrites();
    void untouchedBoxWritesNothing();
    void lengthLimitedBySize();
    void numberFieldsTakeOnlyNumbers_data();
    void numberFieldsTakeOnlyNumbers();
    void typingRefused_data();
    void typingRefused();
    void escapeRevertsTheBox();
    void refusedValueShownWhenLeaving();
    void followsTheCurrentRecord();
    void showsTheRecordWhenLookedAt();

    // DBMemo and DBText
    void memoEditsMultiLineText();
    void memoReadOnly();
    void textShowsFieldAndSizesItself();
    void displaysAreReadAsCaptionAndValue_data();
    void displaysAreReadAsCaptionAndValue();

    // binding by name
    void bindControlsResolvesByName();

    // DBNavigator
    void navigatorEnabling_data();
    void navigatorEnabling();
    void navigatorDeleteAsks_data();
    void navigatorDeleteAsks();
    void navigatorButtonsRunCommands();
    void navigatorHints();
    void navigatorErrorGoesToErrorBox();
    void navigatorIsOneTabStopMovedWithTheArrows();
};

void TestDbControls::clickSignalOnlyForMouseClicks()
{
    Form f;
    f.addRecord(QStringLiteral("Nom"), QStringLiteral("1"));
    auto* first = f.add<ui::DBEdit>(QStringLiteral("Nom"));
    auto* box = f.add<ui::DBEdit>(QStringLiteral("Date_isp"));
    QVERIFY(f.show());
    QSignalSpy clicks(box, &ui::DBEdit::clicked);
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);
    QVERIFY(box->hasFocus());
    QCOMPARE(clicks.count(), 0);  // reaching the box with the keyboard is no click

    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    QCOMPARE(clicks.count(), 1);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(3, 3));  // already focused: a click again
    QCOMPARE(clicks.count(), 2);
    QTest::mouseClick(box, Qt::RightButton, {}, box->rect().center());
    QCOMPARE(clicks.count(), 2);
    QTest::mousePress(box, Qt::LeftButton, {}, box->rect().center());
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(-20, -20));  // released outside
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(f.table.state(), db::DataSetState::Browse);  // clicking edits nothing
}

void TestDbControls::typingStartsEditingAndPostWrites()
{
    Form f;
    f.addRecord(QStringLiteral("Nom"), QStringLiteral("1"));
    auto* nom = f.add<ui::DBEdit>(QStringLiteral("Nom"));
    QVERIFY(f.show());
    QCOMPARE(nom->text(), QStringLiteral("1"));
    nom->setFocus();
    nom->end(false);
    QTest::keyClicks(nom, QStringLiteral("-A"));
    QCOMPARE(f.table.state(), db::DataSetState::Edit);
    QCOMPARE(nom->text(), QStringLiteral("1-A"));  // typed where the cursor was, nothing lost
    f.table.post();
    QCOMPARE(f.table.state(), db::DataSetState::Browse);
    QCOMPARE(f.stored(QStringLiteral("Nom")).toString(), QStringLiteral("1-A"));
}

void TestDbControls::untouchedBoxWritesNothing()
{
    Form f;
    auto* nom = f.add<ui::DBEdit>(QStringLiteral("Nom"));
    f.add<ui::DBEdit>(QStringLiteral("Regnom"));
    QVERIFY(f.show());
    f.table.insert();
    nom->setFocus();
    QTest::keyClick(nom, Qt::Key_Tab);
    // the pending record check drops a new record in which nothing was typed
    f.table.checkBrowseMode();
    QCOMPARE(f.table.state(), db::DataSetState::Browse);
    QVERIFY(f.table.isEmpty());
}

void TestDbControls::lengthLimitedBySize()
{
    Form f;
    f.addRecord(QStringLiteral("Nom"), QString());
    auto* nom = f.add<ui::DBEdit>(QStringLiteral("Nom"));  // VARCHAR(10)
    auto* kontrol = f.add<ui::DBEdit>(QStringLiteral("Kontrol"));  // 9
    QVERIFY(f.show());
    QTest::keyClicks(nom, QStringLiteral("123456789012345"));
    QCOMPARE(nom->text(), QStringLiteral("1234567890"));
    typeText(kontrol, QStringLiteral("Исполнено!"));
    QCOMPARE(kontrol->text(), QStringLiteral("Исполнено"));  // exactly fills the field
    f.table.post();
    QCOMPARE(f.stored(QStringLiteral("Nom")).toString(), QStringLiteral("1234567890"));
    QCOMPARE(f.stored(QStringLiteral("Kontrol")).toString(), QStringLiteral("Исполнено"));
}

void TestDbControls::numberFieldsTakeOnlyNumbers_data()
{
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("small integer") << "Doc_in" << "Tip" << "-1a2.5" << "-125" << QVariant(-125);
    QTest::newRow("float with comma and exponent") << "Doc_out" << "Nom" << "1x2,5e1y" << "12,5e1" << QVariant(125.0);
    QTest::newRow("float with point") << "Doc_out" << "Nom" << "+12.5" << "+12.5" << QVariant(12.5);
}

void TestDbControls::numberFieldsTakeOnlyNumbers()
{
    QFETCH(QString, tableName);
    QFETCH(QString, field);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(QVariant, stored);
    Form f(tableName);
    auto* box = f.add<ui::DBEdit>(field);
    QVERIFY(f.show());
    box->setFocus();
    QTest::keyClicks(box, keys);
    QCOMPARE(box->text(), shown);
    QCOMPARE(f.table.state(), db::DataSetState::Insert);  // an empty table: typing inserts
    f.table.post();
    QCOMPARE(f.stored(field).toDouble(), stored.toDouble());
}

void TestDbControls::typingRefused_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("read-only box") << "readonly";
    QTest::newRow("data source without auto edit") << "noautoedit";
    QTest::newRow("read-only field") << "field";
    QTest::newRow("read-only table") << "table";
}

void TestDbControls::typingRefused()
{
    QFETCH(QString, why);
    Form f;
    f.addRecord(QStringLiteral("Nom"), QStringLiteral("1"));
    if (why == QLatin1String("table")) {
        f.table.close();
        f.table.setReadOnly(true);
        f.table.open();
    }
    auto* box = f.add<ui::DBEdit>(QStringLiteral("Nom"));
    if (why == QLatin1String("readonly"))
        box->setReadOnly(true);
    if (why == QLatin1String("noautoedit"))
        f.source.setAutoEdit(false);
    if (why == QLatin1String("field"))
        f.table.findField(QStringLiteral("Nom"))->setReadOnly(true);
    QVERIFY(f.show());
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("23"));
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QStringLiteral("1"));
    QCOMPARE(f.table.state(), db::DataSetState::Browse);
    QVERIFY(uiHooks().errors.isEmpty());
}

void TestDbControls::escapeRevertsTheBox()
{
    Form f;
    f.addRecord(QStringLiteral("Nom"), QStringLiteral("1"));
    auto* nom = f.add<ui::DBEdit>(QStringLiteral("Nom"));
    auto* reg = f.add<ui::DBEdit>(QStringLiteral("Regnom"));
    QVERIFY(f.show());
    nom->setFocus();
    QTest::keyClicks(nom, QStringLiteral("99"));
    QTest::keyClick(nom, Qt::Key_Escape);
    QCOMPARE(nom->text(), QStringLiteral("1"));
    QTest::keyClick(nom, Qt::Key_Tab);
    QVERIFY(reg->hasFocus());
    f.table.post();
    QCOMPARE(f.stored(QStringLiteral("Nom")).toString(), QStringLiteral("1"));
}

void TestDbControls::refusedValueShownWhenLeaving()
{
    Form f;
    f.addRecord(QStringLiteral("Tip"), 1);
    auto* tip = f.add<ui::DBEdit>(QStringLiteral("Tip"));
    auto* nom = f.add<ui::DBEdit>(QStringLiteral("Nom"));
    QVERIFY(f.show());
    tip->setFocus();
    tip->selectAll();
    QTest::keyClicks(tip, QStringLiteral("40000"));
    QTest::mouseClick(nom, Qt::LeftButton);  // leaving with the mouse
    QCOMPARE(uiHooks().errors.size(), 1);
    QVERIFY(uiHooks().errors.first().startsWith(QStringLiteral("40000 is not a valid value for field 'Tip'")));
    QVERIFY(uiHooks().errors.first().endsWith(QLatin1Char('.')));
    QVERIFY(tip->hasFocus());
    QCOMPARE(tip->text(), QStringLiteral("40000"));
    QCOMPARE(f.table.state(), db::DataSetState::Edit);
    QCOMPARE(f.table.fieldByName(QStringLiteral("Tip"))->asInteger(), 1);
}

void TestDbControls::followsTheCurrentRecord()
{
    Form f;
    f.addRecord(QStringLiteral("Nom"), QStringLiteral("A"));
    f.addRecord(QStringLiteral("Nom"), QStringLiteral("B"));
    auto* nom = f.add<ui::DBEdit>(QStringLiteral("Nom"));
    QVERIFY(f.show());
    f.table.first();
    QCOMPARE(nom->text(), QStringLiteral("A"));
    f.table.next();
    QCOMPARE(nom->text(), QStringLiteral("B"));
    f.table.close();
    QCOMPARE(nom->text(), QString());
    f.table.open();  // fields are rebuilt: the box finds its field again
    QCOMPARE(nom->text(), QStringLiteral("A"));
    QVERIFY(nom->field() == f.table.findField(QStringLiteral("Nom")));
}

// A box may take a moved record's value late, but never shows or edits an old one: not when
// painted, not when clicked into.
void TestDbControls::showsTheRecordWhenLookedAt()
{
    Form f;
    f.addRecord(QStringLiteral("Nom"), QStringLiteral("A"));
    f.addRecord(QStringLiteral("Nom"), QStringLiteral("B"));
    f.addRecord(QStringLiteral("Nom"), QStringLiteral("C"));
    auto* nom = f.add<ui::DBEdit>(QStringLiteral("Nom"));
    auto* other = f.add<ui::DBEdit>(QStringLiteral("Regnom"));
    QVERIFY(f.show());
    QLineEdit* plain = nom;  // what the toolkit itself reads when painting
    f.table.first();
    f.table.next();
    nom->grab();
    QCOMPARE(plain->text(), QStringLiteral("B"));

    other->setFocus();
    f.table.first();
    QTest::mouseClick(nom, Qt::LeftButton, {}, nom->rect().center());
    QCOMPARE(plain->text(), QStringLiteral("A"));
    QTest::keyClick(nom, Qt::Key_End);
    QTest::keyClicks(nom, QStringLiteral("z"));
    f.table.post();
    QCOMPARE(f.table.fieldByName(QStringLiteral("Nom"))->asString(), QStringLiteral("Az"));
}

void TestDbControls::memoEditsMultiLineText()
{
    Form f;
    f.addRecord(QStringLiteral("Nazvan"), QStringLiteral("Old"));
    auto* memo = f.add<ui::DBMemo>(QStringLiteral("Nazvan"));
    auto* nom = f.add<ui::DBEdit>(QStringLiteral("Nom"));
    QVERIFY(f.show());
    QCOMPARE(memo->text(), QStringLiteral("Old"));
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("line 2"));
    QCOMPARE(f.table.state(), db::DataSetState::Edit);
    QTest::keyClick(memo, Qt::Key_Tab);  // Tab leaves the memo and writes it
    QVERIFY(nom->hasFocus());
    QCOMPARE(f.table.fieldByName(QStringLiteral("Nazvan"))->asString(), QStringLiteral("Old\nline 2"));
    f.table.post();
    QCOMPARE(f.stored(QStringLiteral("Nazvan")).toString(), QStringLiteral("Old\nline 2"));

    memo->setFlat(true);
    QCOMPARE(memo->frameShape(), QFrame::NoFrame);
}

void TestDbControls::memoReadOnly()
{
    Form f;
    f.addRecord(QStringLiteral("Nazvan"), QStringLiteral("Old"));
    auto* memo = f.add<ui::DBMemo>(QStringLiteral("Nazvan"));
    memo->setReadOnly(true);
    QVERIFY(f.show());
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("x"));
    QTest::keyClick(memo, Qt::Key_Delete);
    QCOMPARE(memo->text(), QStringLiteral("Old"));
    QCOMPARE(f.table.state(), db::DataSetState::Browse);
}

void TestDbControls::textShowsFieldAndSizesItself()
{
    Form f;
    f.addRecord(QStringLiteral("Kontrol"), QStringLiteral("Контроль"));
    f.addRecord(QStringLiteral("Kontrol"), QStringLiteral("<b>x</b>"));
    auto* text = f.add<ui::DBText>(QStringLiteral("Kontrol"));
    f.layout->removeWidget(text);  // placed by hand, as on a card
    text->setAutoSize(true);
    QVERIFY(f.show());
    f.table.first();
    QCOMPARE(text->text(), QStringLiteral("Контроль"));
    const int wide = text->width();
    QCOMPARE(text->size(), text->sizeHint());
    f.table.next();
    QCOMPARE(text->text(), QStringLiteral("<b>x</b>"));
    QCOMPARE(text->textFormat(), Qt::PlainText);  // data is never taken for markup
    f.table.edit();
    f.table.fieldByName(QStringLiteral("Kontrol"))->setValue(QStringLiteral("a"));
    QCOMPARE(text->text(), QStringLiteral("a"));
    QVERIFY(text->width() < wide);
    QCOMPARE(text->size(), text->sizeHint());
    f.table.cancel();

    // hidden, it shows the record it is shown on, in that record's size
    text->hide();
    f.table.first();
    text->show();
    const QLabel* plain = text;
    QCOMPARE(plain->text(), QStringLiteral("Контроль"));
    QCOMPARE(text->width(), wide);
}

void TestDbControls::bindControlsResolvesByName()
{
    TestDb db;
    // the form exists before the data module
    QWidget form;
    auto* nom = new ui::DBEdit(&form);
    nom->setDataSourceName(QStringLiteral("DS1"));
    nom->setDataField(QStringLiteral("Nom"));
    auto* nav = new ui::DBNavigator(&form);
    nav->setDataSourceName(QStringLiteral("DS1"));
    auto* other = new ui::DBText(&form);
    other->setDataSourceName(QStringLiteral("DS9"));  // no such source: stays unbound
    other->setDataField(QStringLiteral("Nom"));

    QObject module;
    auto* t = new db::Table(&module);
    t->setObjectName(QStringLiteral("T_in"));
    t->setDatabaseName(QStringLiteral("Doc"));
    t->setTableName(QStringLiteral("Doc_in"));
    auto* ds = new db::DataSource(&module);
    ds->setObjectName(QStringLiteral("DS1"));
    ds->setDataSet(t);
    t->open();
    t->insert();
    t->fieldByName(QStringLiteral("Nom"))->setAsString(QStringLiteral("N-7"));
    t->post();

    form.show();  // boxes nobody sees are brought up to date only when shown
    QCOMPARE(nom->text(), QString());
    ui::bindControls(&form, &module);
    QCOMPARE(nom->dataSource(), ds);
    QCOMPARE(nom->text(), QStringLiteral("N-7"));
    QCOMPARE(nav->dataSource(), ds);
    QVERIFY(nav->button(ui::DBNavigator::Insert)->isEnabled());
    QVERIFY(!other->dataSource());
    QCOMPARE(other->text(), QString());
}

void TestDbControls::navigatorEnabling_data()
{
    // per button First Prior Next Last Insert Delete Edit Post Cancel Refresh
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("enabled");
    QTest::newRow("closed") << "closed" << "0000000000";
    QTest::newRow("empty table") << "empty" << "0000101001";
    QTest::newRow("first of three") << "first" << "0011111001";
    QTest::newRow("middle") << "middle" << "1111111001";
    QTest::newRow("last") << "last" << "1100111001";
    QTest::newRow("editing") << "editing" << "1111110111";
    QTest::newRow("inserting into an empty table") << "inserting" << "0000110111";
    QTest::newRow("read-only table") << "readonly" << "0011000001";
}

void TestDbControls::navigatorEnabling()
{
    QFETCH(QString, situation);
    QFETCH(QString, enabled);
    Form f;
    if (situation != QLatin1String("empty") && situation != QLatin1String("inserting"))
        for (const char* n : {"1", "2", "3"})
            f.addRecord(QStringLiteral("Nom"), QString::fromLatin1(n));
    f.table.first();
    if (situation == QLatin1String("closed"))
        f.table.close();
    if (situation == QLatin1String("middle"))
        f.table.next();
    if (situation == QLatin1String("last"))
        f.table.last();
    if (situation == QLatin1String("editing")) {
        f.table.next();
        f.table.edit();
    }
    if (situation == QLatin1String("inserting"))
        f.table.insert();
    if (situation == QLatin1String("readonly")) {
        f.table.close();
        f.table.setReadOnly(true);
        f.table.open();
    }
    ui::DBNavigator nav;
    nav.setDataSource(&f.source);
    QString actual;
    for (int b = 0; b < ui::DBNavigator::ButtonCount; ++b)
        actual += nav.button(ui::DBNavigator::Button(b))->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(actual, enabled);

    // the buttons follow the data set as it changes, not only when bound
    if (situation == QLatin1String("first")) {
        f.table.last();
        QVERIFY(!nav.button(ui::DBNavigator::Next)->isEnabled());
        QVERIFY(nav.button(ui::DBNavigator::First)->isEnabled());
        f.table.edit();
        QVERIFY(nav.button(ui::DBNavigator::Post)->isEnabled());
        QVERIFY(!nav.button(ui::DBNavigator::Edit)->isEnabled());
    }
}

void TestDbControls::navigatorDeleteAsks_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("OK deletes") << true << QStringList{QStringLiteral("1"), QStringLiteral("3")};
    QTest::newRow("Cancel keeps") << false << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
}

void TestDbControls::navigatorDeleteAsks()
{
    QFETCH(bool, answer);
    QFETCH(QStringList, left);
    Form f;
    for (const char* n : {"1", "2", "3"})
        f.addRecord(QStringLiteral("Nom"), QString::fromLatin1(n));
    f.table.first();
    f.table.next();
    auto* nav = new ui::DBNavigator(&f.window);
    nav->setDataSource(&f.source);
    f.layout->addWidget(nav);
    QVERIFY(f.show());
    uiHooks().answer = answer;
    QTest::mouseClick(nav->button(ui::DBNavigator::Delete), Qt::LeftButton);
    QCOMPARE(uiHooks().questions, QStringList{QStringLiteral("Delete record?")});
    QStringList rows;
    for (f.table.first(); !f.table.eof(); f.table.next())
        rows << f.table.fieldByName(QStringLiteral("Nom"))->asString();
    QCOMPARE(rows, left);
}

void TestDbControls::navigatorButtonsRunCommands()
{
    Form f;
    for (const char* n : {"1", "2", "3"})
        f.addRecord(QStringLiteral("Nom"), QString::fromLatin1(n));
    f.table.first();
    auto* nom = f.add<ui::DBEdit>(QStringLiteral("Nom"));
    auto* nav = new ui::DBNavigator(&f.window);
    nav->setDataSource(&f.source);
    f.layout->addWidget(nav);
    QVERIFY(f.show());
    auto click = [&](ui::DBNavigator::Button b) { QTest::mouseClick(nav->button(b), Qt::LeftButton); };
    QSignalSpy clicked(nav, &ui::DBNavigator::clicked);

    click(ui::DBNavigator::Last);
    QCOMPARE(nom->text(), QStringLiteral("3"));
    click(ui::DBNavigator::Prior);
    QCOMPARE(nom->text(), QStringLiteral("2"));
    click(ui::DBNavigator::First);
    click(ui::DBNavigator::Next);
    QCOMPARE(nom->text(), QStringLiteral("2"));
    QCOMPARE(clicked.count(), 4);

    // typing, then Post: the box's text is written; the focus stays in the box
    nom->setFocus();
    nom->selectAll();
    QTest::keyClicks(nom, QStringLiteral("22"));
    click(ui::DBNavigator::Post);
    QVERIFY(nom->hasFocus());
    QCOMPARE(f.table.state(), db::DataSetState::Browse);
    QCOMPARE(f.table.fieldByName(QStringLiteral("Nom"))->asString(), QStringLiteral("22"));

    // Edit then Cancel drops the typed text
    click(ui::DBNavigator::Edit);
    QCOMPARE(f.table.state(), db::DataSetState::Edit);
    nom->selectAll();
    QTest::keyClicks(nom, QStringLiteral("x"));
    click(ui::DBNavigator::Cancel);
    QCOMPARE(f.table.state(), db::DataSetState::Browse);
    QCOMPARE(nom->text(), QStringLiteral("22"));

    // Insert opens an empty record; Refresh rereads
    click(ui::DBNavigator::Insert);
    QCOMPARE(f.table.state(), db::DataSetState::Insert);
    QCOMPARE(nom->text(), QString());
    click(ui::DBNavigator::Cancel);
    f.db.execOther(QStringLiteral("UPDATE %1 SET Nom='R' WHERE Nom='22'").arg(f.table.realTableName()));
    click(ui::DBNavigator::Refresh);
    QCOMPARE(nom->text(), QStringLiteral("R"));
    QVERIFY(uiHooks().errors.isEmpty());
}

void TestDbControls::navigatorHints()
{
    ui::DBNavigator nav;
    for (int b = 0; b < ui::DBNavigator::ButtonCount; ++b) {
        QToolButton* btn = nav.button(ui::DBNavigator::Button(b));
        QVERIFY(btn->toolTip().isEmpty());  // no hints set: none shown
        QCOMPARE(btn->accessibleName(), ui::DBNavigator::defaultName(ui::DBNavigator::Button(b)));
        QVERIFY(!btn->icon().isNull());
    }
    const QStringList hints{QStringLiteral("Первая"), QStringLiteral("Предыдущая"), QStringLiteral("Следующая"),
                            QStringLiteral("Последняя"), QStringLiteral("Новая"), QStringLiteral("Удалить"),
                            QStringLiteral("Редактировать"), QStringLiteral("Записать"), QStringLiteral("Отменить"),
                            QStringLiteral("Восстановить")};
    nav.setHints(hints);
    for (int b = 0; b < ui::DBNavigator::ButtonCount; ++b) {
        QCOMPARE(nav.button(ui::DBNavigator::Button(b))->toolTip(), hints[b]);
        QCOMPARE(nav.button(ui::DBNavigator::Button(b))->accessibleName(), hints[b]);
    }

    nav.setVisibleButtons({ui::DBNavigator::Insert, ui::DBNavigator::Delete, ui::DBNavigator::Edit,
                           ui::DBNavigator::Post, ui::DBNavigator::Cancel});
    nav.resize(200, 25);
    nav.show();
    QVERIFY(QTest::qWaitForWindowExposed(&nav));
    QVERIFY(!nav.button(ui::DBNavigator::First)->isVisible());
    QVERIFY(!nav.button(ui::DBNavigator::Refresh)->isVisible());
    QVERIFY(nav.button(ui::DBNavigator::Insert)->isVisible());
    // the visible buttons share the width
    QCOMPARE(nav.button(ui::DBNavigator::Insert)->width(), 40);
}

void TestDbControls::navigatorErrorGoesToErrorBox()
{
    Form f;
    f.addRecord(QStringLiteral("Nom"), QStringLiteral("1"));
    auto* tip = f.add<ui::DBEdit>(QStringLiteral("Tip"));
    auto* nav = new ui::DBNavigator(&f.window);
    nav->setDataSource(&f.source);
    f.layout->addWidget(nav);
    QVERIFY(f.show());
    tip->setFocus();
    QTest::keyClicks(tip, QStringLiteral("99999"));
    QTest::mouseClick(nav->button(ui::DBNavigator::Post), Qt::LeftButton);
    QCOMPARE(uiHooks().errors.size(), 1);
    QVERIFY(uiHooks().errors.first().startsWith(QStringLiteral("99999 is not a valid value")));
    QCOMPARE(f.table.state(), db::DataSetState::Edit);
    QVERIFY(nav->button(ui::DBNavigator::Post)->isEnabled());
    QCOMPARE(tip->text(), QStringLiteral("99999"));
    QVERIFY(f.stored(QStringLiteral("Tip")).isNull());
}

void TestDbControls::displaysAreReadAsCaptionAndValue_data()
{
    QTest::addColumn<bool>("lookedUp");
    QTest::addColumn<bool>("shown");
    QTest::newRow("field") << false << true;
    QTest::newRow("field, hidden") << false << false;
    QTest::newRow("looked-up name") << true << true;
}

void TestDbControls::displaysAreReadAsCaptionAndValue()
{
    // an assistive tool hears the caption beside the display and then what it shows for the
    // current record, never the caption alone and never another record's value
    QFETCH(bool, lookedUp);
    QFETCH(bool, shown);
    Form f;
    db::Table authors;
    db::DataSource authorSource;
    f.db.execOther(QStringLiteral("INSERT INTO Avtor (Id, Avtor) VALUES (1, 'Иванов'), (2, 'Петров')"));
    authors.setDatabaseName(QStringLiteral("Doc"));
    authors.setTableName(QStringLiteral("Avtor"));
    authors.open();
    authorSource.setDataSet(&authors);
    f.addRecord(QStringLiteral("Avtor"), 1);
    f.addRecord(QStringLiteral("Avtor"), 2);
    f.table.first();

    auto* caption = new QLabel(QStringLiteral("Автор"), &f.window);
    f.layout->addWidget(caption);
    QLabel* display = nullptr;
    if (lookedUp) {
        auto* t = new ui::DBLookupText(&f.window);
        t->setListSource(&authorSource);
        t->setListField(QStringLiteral("Avtor"));
        t->setDataField(QStringLiteral("Avtor"));
        t->setDataSource(&f.source);
        display = t;
    } else
        display = f.add<ui::DBText>(QStringLiteral("Avtor"));
    f.layout->addWidget(display);
    caption->setBuddy(display);
    QVERIFY(f.show());
    display->setVisible(shown);

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(display);
    QVERIFY(a);
    const QString first = lookedUp ? QStringLiteral("Иванов") : QStringLiteral("1");
    const QString second = lookedUp ? QStringLiteral("Петров") : QStringLiteral("2");
    // over the accessibility bus a label has only its name to be read by: it carries both
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Автор: ") + first);
    QCOMPARE(a->text(QAccessible::Value), first);
    f.table.next();
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Автор: ") + second);
    QCOMPARE(a->text(QAccessible::Value), second);

    // an accessible name set by the window wins over the label; the value stays the value
    display->setAccessibleName(QStringLiteral("Автор документа:"));
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Автор документа: ") + second);
    QCOMPARE(a->text(QAccessible::Value), second);

    // nothing to show: the caption alone; no caption: the value alone
    f.table.insert();
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Автор документа"));
    f.table.cancel();
    display->setAccessibleName(QString());
    caption->setBuddy(nullptr);
    QCOMPARE(a->text(QAccessible::Name), second);
}

void TestDbControls::navigatorIsOneTabStopMovedWithTheArrows()
{
    Form f;
    for (const char* n : {"1", "2", "3"})
        f.addRecord(QStringLiteral("Nom"), QString::fromLatin1(n));
    f.table.first();
    auto* nom = f.add<ui::DBEdit>(QStringLiteral("Nom"));
    auto* nav = new ui::DBNavigator(&f.window);
    nav->setDataSource(&f.source);
    nav->setKeyTexts({QString(), QString(), QString(), QString(), QString(), QString(), QString(), QStringLiteral("Ctrl+S")});
    f.layout->addWidget(nav);
    auto* after = new QLineEdit(&f.window);
    f.layout->addWidget(after);
    QVERIFY(f.show());
    using B = ui::DBNavigator;
    const auto focused = [&]() -> QString {
        QWidget* w = QApplication::focusWidget();
        for (int b = 0; b < B::ButtonCount; ++b)
            if (w == nav->button(B::Button(b)))
                return QString::fromLatin1(QMetaEnum::fromType<B::Button>().valueToKey(b));
        return w == nom ? QStringLiteral("box") : w == after ? QStringLiteral("after") : QStringLiteral("?");
    };
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(f.window.windowHandle(), k, m); };
    QCOMPARE(nav->button(B::Post)->accessibleDescription(), QStringLiteral("Ctrl+S"));
    QCOMPARE(nav->button(B::Post)->toolTip(), QString());  // the hints are left alone

    // one stop, on the first button that works (on the first card: Next)
    nom->setFocus();
    key(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("Next"));
    key(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("after"));
    key(Qt::Key_Backtab);
    QCOMPARE(focused(), QStringLiteral("Next"));
    // the arrows pass over the buttons that do not work; Home and End reach the ends
    key(Qt::Key_Right);
    QCOMPARE(focused(), QStringLiteral("Last"));
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    QCOMPARE(focused(), QStringLiteral("Next"));  // First and Prior do not work on the first card
    key(Qt::Key_End);
    QCOMPARE(focused(), QStringLiteral("Refresh"));
    key(Qt::Key_Home);
    QCOMPARE(focused(), QStringLiteral("Next"));
    // Space and Enter press the button; the row keeps the focus
    key(Qt::Key_Space);
    QCOMPARE(nom->text(), QStringLiteral("2"));
    key(Qt::Key_Return);
    QCOMPARE(nom->text(), QStringLiteral("3"));
    QCOMPARE(focused(), QStringLiteral("Next"));
    // past the last card Next stops working: the focus goes to a neighbour in the row, not away
    key(Qt::Key_Return);
    QCOMPARE(nom->text(), QStringLiteral("3"));
    QVERIFY(!nav->button(B::Next)->isEnabled());
    QCOMPARE(focused(), QStringLiteral("Insert"));
    key(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("after"));
    key(Qt::Key_Backtab);
    QCOMPARE(focused(), QStringLiteral("Insert"));  // the stop is the button last used
    // a click leaves the focus where it was
    nom->setFocus();
    QTest::mouseClick(nav->button(B::First), Qt::LeftButton);
    QCOMPARE(focused(), QStringLiteral("box"));
    QCOMPARE(nom->text(), QStringLiteral("1"));
    QVERIFY(uiHooks().errors.isEmpty());
}

UI_TEST_MAIN(TestDbControls)
#include "tst_dbcontrols.moc"
