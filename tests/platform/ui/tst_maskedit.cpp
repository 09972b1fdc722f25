#include "uitest.h"

#include "common/testdb.h"
#include "db/datasource.h"
#include "db/dberror.h"
#include "db/table.h"
#include "ui/dbedit.h"
#include "ui/maskedit.h"

#include <QVBoxLayout>

namespace {

const QString kDateMask = QStringLiteral("90\\.90\\.\\2\\000;1;_");
const QString kInvalid = QStringLiteral("Invalid input value.  Use escape key to abandon changes");

// Types keys: '<' is Backspace, '>' is Delete, '[' is Left, everything else is typed as it is.
void typeKeys(QWidget* w, const QString& keys)
{
    for (QChar c : keys) {
        if (c == QLatin1Char('<'))
            QTest::keyClick(w, Qt::Key_Backspace);
        else if (c == QLatin1Char('>'))
            QTest::keyClick(w, Qt::Key_Delete);
        else if (c == QLatin1Char('['))
            QTest::keyClick(w, Qt::Key_Left);
        else
            QTest::keyClicks(w, QString(c));
    }
}

// A card window with a masked date box and a plain box to move the focus to.
struct DateCard {
    TestDb db;
    db::Table table;
    db::DataSource source;
    QWidget window;
    ui::DBEdit* date;
    ui::DBEdit* nom;

    DateCard()
    {
        table.setObjectName(QStringLiteral("T_in"));
        table.setDatabaseName(QStringLiteral("Doc"));
        table.setTableName(QStringLiteral("Doc_in"));
        table.open();
        table.findField(QStringLiteral("Date"))->setEditMask(kDateMask);
        table.insert();
        table.findField(QStringLiteral("Nom"))->setAsString(QStringLiteral("1"));
        table.post();
        source.setDataSet(&table);
        auto* l = new QVBoxLayout(&window);
        date = new ui::DBEdit(&window);
        date->setDataField(QStringLiteral("Date"));
        date->setDataSource(&source);
        nom = new ui::DBEdit(&window);
        nom->setDataField(QStringLiteral("Nom"));
        nom->setDataSource(&source);
        l->addWidget(date);
        l->addWidget(nom);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    bool ready() { return QTest::qWaitForWindowActive(&window); }
    void focusDate()
    {
        date->setFocus(Qt::TabFocusReason);
        date->setCursorPosition(0);
    }
};

} // namespace

class TestMaskEdit : public QObject {
    Q_OBJECT
private slots:
    void init() { uiHooks().clear(); }

    void typing_data();
    void typing();
    void valueOfFieldIsShown_data();
    void valueOfFieldIsShown();

    void halfTypedDateRefusedAtPost();
    void impossibleDateRefusedByField();
    void completeDateIsPosted_data();
    void completeDateIsPosted();
    void leavingHalfTypedDateKeepsFocusAndText();
    void escapeAbandonsTheChange();
    void clearedDateIsPostedAsEmpty();
};

void TestMaskEdit::typing_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("value");  // "<null>": empty value; "<refused>": refused
    QTest::addColumn<int>("cursor");     // where a refusal puts the cursor

    QTest::newRow("digits only") << "05032004" << "05.03.2004" << "05.03.2004" << -1;
    QTest::newRow("with full stops") << "05.03.2004" << "05.03.2004" << "05.03.2004" << -1;
    QTest::newRow("century left out") << "050304" << "05.03.2004" << "05.03.2004" << -1;
    QTest::newRow("2 then a digit other than 0") << "050324" << "05.03.2024" << "05.03.2024" << -1;
    QTest::newRow("year before 2000 cannot be typed") << "01011999" << "01.01.2019" << "01.01.2019" << -1;
    QTest::newRow("extra digits ignored") << "050320041" << "05.03.2004" << "05.03.2004" << -1;
    QTest::newRow("letters and signs refused") << "a0b5-x03/2004" << "05.03.2004" << "05.03.2004" << -1;
    QTest::newRow("optional day digit left blank") << " 5032004" << "_5.03.2004" << " 5.03.2004" << -1;
    QTest::newRow("space refused in a required place") << "0 5032004" << "05.03.2004" << "05.03.2004" << -1;
    QTest::newRow("backspace clears the year") << "05032004<<99" << "05.03.2099" << "05.03.2099" << -1;
    QTest::newRow("backspace steps over literals") << "050<<7" << "07.__.20__" << "<refused>" << 4;
    QTest::newRow("delete clears under the cursor") << "0503[[[[>7" << "05.07.20__" << "<refused>" << 8;
    QTest::newRow("year missing") << "0503" << "05.03.20__" << "<refused>" << 8;
    QTest::newRow("last digit missing") << "0503200" << "05.03.200_" << "<refused>" << 9;
    QTest::newRow("day only") << "5" << "5_.__.20__" << "<refused>" << 1;
    QTest::newRow("nothing typed") << "" << "__.__.20__" << "<null>" << -1;
    QTest::newRow("typed and cleared") << "05<<" << "__.__.20__" << "<null>" << -1;
    QTest::newRow("one-digit day and month") << "5.3.2025" << "_5._3.2025" << " 5. 3.2025" << -1;
    QTest::newRow("one-digit day and month, century left out") << "5.3.25" << "_5._3.2025" << " 5. 3.2025" << -1;
    QTest::newRow("one-digit month only") << "05.3.2025" << "05._3.2025" << "05. 3.2025" << -1;
    QTest::newRow("one-digit day, then the rest") << "5.032025" << "_5.03.2025" << " 5.03.2025" << -1;
    QTest::newRow("full stop before any digit refused") << ".5.3.2025" << "_5._3.2025" << " 5. 3.2025" << -1;
    QTest::newRow("full stop with no month typed refused") << "5..2025" << "_5.20.2025" << " 5.20.2025" << -1;
}

void TestMaskEdit::typing()
{
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(QString, value);
    QFETCH(int, cursor);

    ui::MaskEdit edit;
    edit.setEditMask(kDateMask);
    edit.show();
    edit.setCursorPosition(0);
    typeKeys(&edit, keys);
    QCOMPARE(edit.text(), shown);
    if (value == QLatin1String("<refused>")) {
        try {
            edit.validate();
            QFAIL("a half-typed date was accepted");
        } catch (const db::DbError& e) {
            QCOMPARE(e.message(), kInvalid);
        }
        QCOMPARE(edit.cursorPosition(), cursor);
        QCOMPARE(edit.text(), shown);  // nothing typed is lost
    } else if (value == QLatin1String("<null>")) {
        QVERIFY(edit.validate().isNull());
        QVERIFY(edit.isBlank());
    } else {
        QCOMPARE(edit.validate(), value);
    }
}

void TestMaskEdit::valueOfFieldIsShown_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("masked");

    QTest::newRow("date") << kDateMask << "05.03.2004" << "05.03.2004" << true;
    QTest::newRow("empty date") << kDateMask << "" << "__.__.20__" << true;
    // A stored year the mask cannot show is shown unmasked rather than altered.
    QTest::newRow("year outside the mask") << kDateMask << "05.03.1999" << "05.03.1999" << false;
    QTest::newRow("literals not saved") << "000-00;0;*" << "12345" << "123-45" << true;
    QTest::newRow("upper case") << ">LL;1;_" << "ab" << "ab" << false;
    QTest::newRow("upper case typed") << ">LL;1;_" << "AB" << "AB" << true;
}

void TestMaskEdit::valueOfFieldIsShown()
{
    QFETCH(QString, mask);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    QFETCH(bool, masked);
    ui::MaskEdit edit;
    edit.setEditMask(mask);
    edit.setValueText(value);
    QCOMPARE(edit.text(), shown);
    QCOMPARE(edit.isMasked(), masked);
    QCOMPARE(edit.validate(), value.isEmpty() ? QString() : value);
}

void TestMaskEdit::halfTypedDateRefusedAtPost()
{
    DateCard card;
    QVERIFY(card.ready());
    card.focusDate();
    QTest::keyClicks(card.date, QStringLiteral("0503"));
    QCOMPARE(card.table.state(), db::DataSetState::Edit);
    card.nom->setFocus(Qt::OtherFocusReason);  // programmatic focus moves are leaving too
    uiHooks().clear();
    try {
        card.table.post();
        QFAIL("post accepted a half-typed date");
    } catch (const db::DbError& e) {
        QCOMPARE(e.message(), kInvalid);
    }
    QCOMPARE(card.table.state(), db::DataSetState::Edit);
    QCOMPARE(card.date->text(), QStringLiteral("05.03.20__"));
    QCOMPARE(card.date->cursorPosition(), 8);
    QVERIFY(card.date->hasFocus());
    // finishing the year lets the post through
    QTest::keyClicks(card.date, QStringLiteral("04"));
    card.table.post();
    QCOMPARE(card.table.state(), db::DataSetState::Browse);
    QCOMPARE(card.table.findField(QStringLiteral("Date"))->asDate(), QDate(2004, 3, 5));
}

void TestMaskEdit::impossibleDateRefusedByField()
{
    DateCard card;
    QVERIFY(card.ready());
    card.focusDate();
    QTest::keyClicks(card.date, QStringLiteral("31022004"));
    try {
        card.table.post();
        QFAIL("post accepted 31.02.2004");
    } catch (const db::DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("'31.02.2004' is not a valid date"));
    }
    QCOMPARE(card.table.state(), db::DataSetState::Edit);
    QCOMPARE(card.date->text(), QStringLiteral("31.02.2004"));
    QVERIFY(card.table.findField(QStringLiteral("Date"))->isNull());
}

void TestMaskEdit::completeDateIsPosted_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QDate>("date");
    QTest::newRow("full date") << "05032004" << QDate(2004, 3, 5);
    QTest::newRow("blank optional digits") << " 5 32004" << QDate(2004, 3, 5);
    QTest::newRow("one-digit day and month closed by full stops") << "5.3.2025" << QDate(2025, 3, 5);
}

void TestMaskEdit::completeDateIsPosted()
{
    QFETCH(QString, keys);
    QFETCH(QDate, date);
    DateCard card;
    QVERIFY(card.ready());
    card.focusDate();
    QTest::keyClicks(card.date, keys);
    card.table.post();
    QCOMPARE(card.table.findField(QStringLiteral("Date"))->asDate(), date);
    QCOMPARE(card.date->text(), date.toString(QStringLiteral("dd.MM.yyyy")));
    card.table.refresh();
    QCOMPARE(card.table.findField(QStringLiteral("Date"))->asDate(), date);
}

void TestMaskEdit::leavingHalfTypedDateKeepsFocusAndText()
{
    DateCard card;
    QVERIFY(card.ready());
    card.focusDate();
    QTest::keyClicks(card.date, QStringLiteral("0503"));
    QTest::keyClick(card.date, Qt::Key_Tab);
    QCOMPARE(uiHooks().errors, QStringList{kInvalid + QLatin1Char('.')});
    QCOMPARE(uiHooks().captions, QStringList{QStringLiteral("Registron test")});
    QVERIFY(card.date->hasFocus());
    QCOMPARE(card.date->text(), QStringLiteral("05.03.20__"));
    QCOMPARE(card.date->cursorPosition(), 8);
    QCOMPARE(card.table.state(), db::DataSetState::Edit);

    // a complete date passes when the box is left, and is in the record
    uiHooks().clear();
    QTest::keyClicks(card.date, QStringLiteral("04"));
    QTest::keyClick(card.date, Qt::Key_Tab);
    QVERIFY(uiHooks().errors.isEmpty());
    QVERIFY(card.nom->hasFocus());
    QCOMPARE(card.table.findField(QStringLiteral("Date"))->asDate(), QDate(2004, 3, 5));
}

void TestMaskEdit::escapeAbandonsTheChange()
{
    DateCard card;
    QVERIFY(card.ready());
    card.table.edit();
    card.table.findField(QStringLiteral("Date"))->setValue(QDate(2010, 1, 2));
    card.table.post();
    card.focusDate();
    QTest::keyClicks(card.date, QStringLiteral("0503"));
    QCOMPARE(card.date->text(), QStringLiteral("05.03.2010"));
    QTest::keyClick(card.date, Qt::Key_Backspace);
    QTest::keyClick(card.date, Qt::Key_Escape);
    QCOMPARE(card.date->text(), QStringLiteral("02.01.2010"));
    QTest::keyClick(card.date, Qt::Key_Tab);
    QVERIFY(uiHooks().errors.isEmpty());
    card.table.post();
    QCOMPARE(card.table.findField(QStringLiteral("Date"))->asDate(), QDate(2010, 1, 2));
}

void TestMaskEdit::clearedDateIsPostedAsEmpty()
{
    DateCard card;
    QVERIFY(card.ready());
    card.table.edit();
    card.table.findField(QStringLiteral("Date"))->setValue(QDate(2010, 1, 2));
    card.table.post();
    card.date->setFocus(Qt::TabFocusReason);
    card.date->selectAll();
    QTest::keyClick(card.date, Qt::Key_Delete);
    QCOMPARE(card.date->text(), QStringLiteral("__.__.20__"));
    card.table.post();
    QVERIFY(card.table.findField(QStringLiteral("Date"))->isNull());
}

UI_TEST_MAIN(TestMaskEdit)
#include "tst_maskedit.moc"
