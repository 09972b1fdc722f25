// Lists as spreadsheets: the XLSX and CSV writers read back, a list report's columns, stopping
// and failing without a file left, and the preview's buttons.
#include "common/dialogsink.h"
#include "common/sheet.h"
#include "drive.h"
#include "report/export.h"
#include "report/layout.h"
#include "report/preview.h"

#include "db/dberror.h"

#include <QDate>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace report;
using namespace drive;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// n generated rows: a number, a date, a text.
ExportTable generated(qint64 n, qint64 said = -1)
{
    ExportTable t;
    t.sheet = QStringLiteral("Rows");
    t.columns = {{QStringLiteral("No"), CellType::Number, 8}, {QStringLiteral("Day"), CellType::Date, 12}, {QStringLiteral("Text"), CellType::Text, 30}};
    t.rows = ExportRows::from([=] { return said >= 0 ? said : n; },
                              [=](qint64 first, int k) {
                                  QVector<ExportRow> out;
                                  for (qint64 i = first; i < std::min(n, first + k); ++i)
                                      out.append({QVariant(i + 1), QVariant(QDate(2024, 1, 1).addDays(i % 400)), QVariant(QStringLiteral("строка %1").arg(i + 1))});
                                  return out;
                              });
    return t;
}

// One row of the given values under the given column types.
ExportTable oneRow(const QVector<CellType>& types, const ExportRow& row)
{
    ExportTable t;
    for (int i = 0; i < types.size(); ++i)
        t.columns.append({QStringLiteral("c%1").arg(i + 1), types[i], 10});
    t.rows = ExportRows::from([] { return 1; }, [row](qint64 first, int) { return first == 0 ? QVector<ExportRow>{row} : QVector<ExportRow>{}; });
    return t;
}

// Rows of the data set "D": a number field "n", a date field "d", a text "t", a memo "m".
class TypedRows : public RowSource {
public:
    int bind(const QString& ds, const QString& f) override
    {
        if (ds != QLatin1String("D"))
            return -1;
        return QStringList{"n", "d", "t", "m"}.indexOf(f);
    }
    qint64 count() override { return 3; }
    QVector<db::Row> rows(qint64 first, int n) override
    {
        QVector<db::Row> out;
        for (qint64 i = first; i < std::min<qint64>(3, first + n); ++i)
            out.append({QVariant(int(i) * 10), QVariant(QDate(2025, 3, 1 + int(i))), QVariant(QStringLiteral("t%1").arg(i)), QVariant(QStringLiteral("memo\n%1").arg(i))});
        return out;
    }
    QString text(const db::Row& r, int b) const override { return r.value(b).toString(); }
    QVariant value(const db::Row& r, int b) const override { return r.value(b); }
    db::FieldType type(int b) const override
    {
        static const db::FieldType types[] = {db::FieldType::SmallInt, db::FieldType::Date, db::FieldType::String, db::FieldType::Memo};
        return types[b];
    }
};

ReportDef listDef()
{
    ReportDef d;
    d.name = QStringLiteral("L");
    d.orientation = Orientation::Landscape;
    d.dataSet = QStringLiteral("D");
    const auto label = [](const char* caption, double l, double w) {
        Item i;
        i.kind = ItemKind::Label;
        i.caption = QString::fromUtf8(caption);
        i.box = {l, 0, w, 4.5};
        return i;
    };
    const auto field = [](const char* f, double l, double w, ItemKind k = ItemKind::DBText) {
        Item i;
        i.kind = k;
        i.dataSet = QStringLiteral("D");
        i.field = QString::fromLatin1(f);
        i.box = {l, 0, w, 4.5};
        return i;
    };
    Band title{QStringLiteral("title"), BandKind::Title, 10, {label("СПИСОК документов", 100, 40)}};
    // the headings stand a little off their columns, as printed ones do
    Band header{QStringLiteral("header"), BandKind::ColumnHeader, 6,
                {label("Номер", 0, 10), label("Когда", 22, 30), label("Название", 60, 20), label("Текст", 150, 20)}};
    // in painting order, not left to right
    Band detail{QStringLiteral("detail"), BandKind::Detail, 9,
                {field("m", 140, 100, ItemKind::DBRichText), field("n", 2, 8), field("t", 55, 70), field("d", 25, 14)}};
    d.bands = {title, header, detail};
    return d;
}

} // namespace

class TstExport : public QObject {
    Q_OBJECT
private slots:
    void csvFields_data();
    void csvFields();
    void csvFileByteForByte();
    void xlsxCellsHeaderAndPane();
    void xlsxTextsInNumberColumnsStayTexts();
    void xlsxSheetNames_data();
    void xlsxSheetNames();
    void readsUntilTheRowsEnd_data();
    void readsUntilTheRowsEnd();
    void stoppedOrFailedExportLeavesNoFile_data();
    void stoppedOrFailedExportLeavesNoFile();
    void listReportColumns();
    void previewButtonsBesideTheOthers();
    void previewExportsWithProgressAndCancel_data();
    void previewExportsWithProgressAndCancel();
};

void TstExport::csvFields_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("field");
    const int text = int(CellType::Text), number = int(CellType::Number), date = int(CellType::Date);
    const auto row = [](const char* name, int type, const QVariant& v, const char* field) { QTest::newRow(name) << type << v << QByteArray(field); };
    row("plain text", text, QStringLiteral("Письмо"), "Письмо");
    row("empty", text, QVariant(), "");
    row("semicolon quoted", text, QStringLiteral("a;b"), "\"a;b\"");
    row("quote doubled", text, QStringLiteral("он сказал \"да\""), "\"он сказал \"\"да\"\"\"");
    row("line break in a memo", text, QStringLiteral("строка 1\nстрока 2"), "\"строка 1\nстрока 2\"");
    row("CR LF in a memo", text, QStringLiteral("a\r\nb"), "\"a\r\nb\"");
    row("outer spaces kept", text, QStringLiteral(" a "), "\" a \"");
    row("comma left alone", text, QStringLiteral("a, b"), "a, b");
    row("formula stays text", text, QStringLiteral("=HYPERLINK(\"x\")"), "\"'=HYPERLINK(\"\"x\"\")\"");
    row("plus stays text", text, QStringLiteral("+7 846"), "'+7 846");
    row("minus stays text", text, QStringLiteral("-о проведении"), "'-о проведении");
    row("at stays text", text, QStringLiteral("@x"), "'@x");
    row("whole number", number, 125, "125");
    row("negative number", number, -3, "-3");
    row("decimal comma", number, 2.5, "2,5");
    row("number text", number, QStringLiteral("125"), "125");
    row("number text with a leading zero stays", number, QStringLiteral("0125"), "0125");
    row("number text with letters stays", number, QStringLiteral("12-к"), "12-к");
    row("date", date, QDate(2024, 1, 24), "24.01.2024");
    row("date before 1900", date, QDate(1899, 12, 31), "31.12.1899");
}

void TstExport::csvFields()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, field);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.csv"));
    // the field between two others, so that separators around it show
    QVERIFY(exportFile(oneRow({CellType::Text, CellType(type), CellType::Text}, {QStringLiteral("L"), value, QStringLiteral("R")}), ExportFormat::Csv, path));
    QCOMPARE(fileBytes(path), QByteArray("\xEF\xBB\xBF" "c1;c2;c3\r\nL;") + field + QByteArray(";R\r\n"));
}

void TstExport::csvFileByteForByte()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    ExportTable t = generated(3);
    t.columns[2].title = QStringLiteral("Текст; с разделителем");
    QVERIFY(exportFile(t, ExportFormat::Csv, path));
    QCOMPARE(fileBytes(path), QByteArray("\xEF\xBB\xBF"
                                         "No;Day;\"Текст; с разделителем\"\r\n"
                                         "1;01.01.2024;строка 1\r\n"
                                         "2;02.01.2024;строка 2\r\n"
                                         "3;03.01.2024;строка 3\r\n"));
    // no rows: the header alone
    QVERIFY(exportFile(generated(0), ExportFormat::Csv, path));
    QCOMPARE(fileBytes(path), QByteArray("\xEF\xBB\xBF" "No;Day;Text\r\n"));
}

void TstExport::xlsxCellsHeaderAndPane()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.xlsx"));
    ExportTable t = generated(3);
    t.columns.append({QStringLiteral("Memo"), CellType::Text, 45, true});
    const auto base = t.rows;
    t.rows = ExportRows::from([] { return 3; }, [base](qint64 f, int n) {
        QVector<ExportRow> rows = base->rows(f, n);
        for (ExportRow& r : rows)
            r << QVariant(QStringLiteral("первая строка\nвторая; \"в кавычках\" & <теги>"));
        rows[0][1] = QVariant();  // an empty date
        return rows;
    });
    QVERIFY(exportFile(t, ExportFormat::Xlsx, path));
    const sheet::Sheet s = sheet::read(path);
    QVERIFY(s.ok);
    QCOMPARE(s.sheetNames, QStringList{QStringLiteral("Rows")});
    // the header: texts in bold, frozen under it, with a filter over every row
    QCOMPARE(s.shown("A1"), QStringLiteral("No"));
    QCOMPARE(s.shown("D1"), QStringLiteral("Memo"));
    for (const char* h : {"A1", "B1", "C1", "D1"}) {
        QVERIFY(s.isText(h));
        QVERIFY(s.isBold(h));
    }
    QVERIFY(!s.isBold("A2"));
    QCOMPARE(s.paneYSplit, QStringLiteral("1"));
    QCOMPARE(s.paneState, QStringLiteral("frozen"));
    QCOMPARE(s.paneTopLeft, QStringLiteral("A2"));
    QCOMPARE(s.autoFilter, QStringLiteral("A1:D4"));
    QCOMPARE(s.lastRow, 4);
    // widths as given (a spreadsheet adds its padding)
    QCOMPARE(s.widths.size(), 4);
    QVERIFY(qAbs(s.widths[0] - 8) < 1 && qAbs(s.widths[1] - 12) < 1 && qAbs(s.widths[2] - 30) < 1 && qAbs(s.widths[3] - 45) < 1);
    // numbers and dates as typed cells: 2024-01-02 is day 45293 of the 1900 system
    QVERIFY(s.isNumber("A2"));
    QCOMPARE(s.shown("A3"), QStringLiteral("2"));
    QVERIFY(!s.cells.contains(QStringLiteral("B2")));
    QVERIFY(s.isDate("B3"));
    QCOMPARE(s.shown("B3"), QStringLiteral("45293"));
    QCOMPARE(s.formatCode.value(s.cell("B3").style), QStringLiteral("dd.mm.yyyy"));
    QVERIFY(!s.isDate("A3"));
    QVERIFY(s.isText("C2"));
    QCOMPARE(s.shown("C4"), QStringLiteral("строка 3"));
    // a memo whole, its line break and markup characters kept
    QCOMPARE(s.shown("D2"), QStringLiteral("первая строка\nвторая; \"в кавычках\" & <теги>"));
}

void TstExport::xlsxTextsInNumberColumnsStayTexts()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.xlsx"));
    const QVector<CellType> types(6, CellType::Number);
    QVERIFY(exportFile(oneRow(types, {QStringLiteral("125"), QStringLiteral("0125"), QStringLiteral("12-к"), 2.5, QStringLiteral("1e3"), QStringLiteral("nan")}),
                       ExportFormat::Xlsx, path));
    const sheet::Sheet s = sheet::read(path);
    QVERIFY(s.isNumber("A2"));
    QCOMPARE(s.shown("A2"), QStringLiteral("125"));
    for (const char* c : {"B2", "C2", "E2", "F2"})
        QVERIFY2(s.isText(c), c);
    QCOMPARE(s.shown("B2"), QStringLiteral("0125"));
    QCOMPARE(s.shown("C2"), QStringLiteral("12-к"));
    QVERIFY(s.isNumber("D2"));
    QCOMPARE(s.shown("D2"), QStringLiteral("2.5"));
}

void TstExport::xlsxSheetNames_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("name");
    QTest::newRow("Cyrillic") << "Реестр входящих" << "Реестр входящих";
    QTest::newRow("characters a sheet cannot have") << "a/b\\c[d]e:f*g?h" << "a b c d e f g h";
    QTest::newRow("cut to 31 characters") << QString(40, QChar(u'я')) << QString(31, QChar(u'я'));
    QTest::newRow("quotes at the ends") << "'x'" << "x";
    QTest::newRow("empty") << "" << "Sheet1";
}

void TstExport::xlsxSheetNames()
{
    QFETCH(QString, given);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xlsx"));
    ExportTable t = generated(2);
    t.sheet = given;
    QVERIFY(exportFile(t, ExportFormat::Xlsx, path));
    QCOMPARE(sheet::read(path).sheetNames, QStringList{name});
}

void TstExport::readsUntilTheRowsEnd_data()
{
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<qint64>("said");
    QTest::newRow("as counted") << qint64(1500) << qint64(1500);
    QTest::newRow("a stretch exactly") << qint64(1024) << qint64(1024);
    QTest::newRow("more than counted") << qint64(1300) << qint64(10);
    QTest::newRow("fewer than counted") << qint64(700) << qint64(5000);
    QTest::newRow("none") << qint64(0) << qint64(0);
}

void TstExport::readsUntilTheRowsEnd()
{
    QFETCH(qint64, rows);
    QFETCH(qint64, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    int last = -1, total = -1;
    QVERIFY(exportFile(generated(rows, said), ExportFormat::Csv, path, [&](int done, int count) {
        last = done;
        total = count;
        return true;
    }));
    const QList<QByteArray> lines = fileBytes(path).split('\n');
    QCOMPARE(lines.size(), 1 + int(rows) + 1);  // the header, the rows, nothing after the last break
    if (rows > 0) {
        QVERIFY(lines[int(rows)].startsWith(QByteArray::number(rows) + ';'));
        QCOMPARE(last, int(rows));
        QCOMPARE(total, int(rows));  // the progress ends at the rows written
    }
}

void TstExport::stoppedOrFailedExportLeavesNoFile_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<bool>("fail");  // the rows' source fails instead of the export being stopped
    for (const ExportFormat f : {ExportFormat::Xlsx, ExportFormat::Csv})
        for (bool old : {false, true})
            for (bool fail : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1%2%3").arg(suffixOf(f), fail ? QStringLiteral(", failing") : QStringLiteral(", stopped"),
                                                                       old ? QStringLiteral(", over an old file") : QString())))
                    << int(f) << old << fail;
}

void TstExport::stoppedOrFailedExportLeavesNoFile()
{
    QFETCH(int, format);
    QFETCH(bool, oldFile);
    QFETCH(bool, fail);
    const auto f = ExportFormat(format);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.") + suffixOf(f));
    if (oldFile) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old file");
    }
    ExportTable t = generated(100000);
    if (fail) {
        const auto base = t.rows;
        t.rows = ExportRows::from([] { return 100000; }, [base](qint64 first, int n) {
            if (first > 5000)
                throw db::DbError(QStringLiteral("connection lost"));
            return base->rows(first, n);
        });
    }
    int steps = 0;
    QStringList meanwhile;
    bool thrown = false;
    try {
        const bool done = exportFile(t, f, path, [&](int, int) {
            if (++steps == 5)
                meanwhile = filesIn(dir);
            return fail || steps < 5;
        });
        QVERIFY(!done);
    } catch (const db::DbError& e) {
        thrown = true;
        QCOMPARE(e.message(), QStringLiteral("connection lost"));
    }
    QCOMPARE(thrown, fail);
    QVERIFY(steps >= 5);
    // meanwhile the rows went to a file of another name; afterwards none is left
    if (!fail)
        QCOMPARE(meanwhile.contains(QFileInfo(path).fileName()), oldFile);
    if (oldFile) {
        QCOMPARE(filesIn(dir), QStringList{QFileInfo(path).fileName()});
        QCOMPARE(fileBytes(path), QByteArray("the old file"));
    } else {
        QVERIFY2(filesIn(dir).isEmpty(), qPrintable(filesIn(dir).join(QLatin1Char(' '))));
    }
    // a complete export takes the old file's place
    QVERIFY(exportFile(generated(2), f, path));
    QCOMPARE(filesIn(dir), QStringList{QFileInfo(path).fileName()});
    QVERIFY(fileBytes(path) != QByteArray("the old file"));
}

void TstExport::listReportColumns()
{
    ReportData data;
    data.rows = std::make_shared<TypedRows>();
    const ExportTable t = listExport(listDef(), data);
    // left to right, each under the heading it overlaps most
    QStringList titles, fields;
    for (const ExportColumn& c : t.columns) {
        titles << c.title;
        fields << c.field;
    }
    QCOMPARE(titles, (QStringList{"Номер", "Когда", "Название", "Текст"}));
    QCOMPARE(fields, (QStringList{"D.n", "D.d", "D.t", "D.m"}));
    QCOMPARE(t.columns[0].type, CellType::Number);
    QCOMPARE(t.columns[1].type, CellType::Date);
    QCOMPARE(t.columns[2].type, CellType::Text);
    QCOMPARE(t.columns[3].type, CellType::Text);
    QVERIFY(!t.columns[2].wrap);
    QVERIFY(t.columns[3].wrap);  // a rich text wraps
    // as wide as printed: the memo's 100 mm far wider than the number's 8
    QVERIFY(t.columns[3].width > 3 * t.columns[0].width);
    QVERIFY(t.columns[1].width >= 10);  // a date fits
    QCOMPARE(t.sheet, QStringLiteral("СПИСОК документов"));
    QCOMPARE(t.column(QStringLiteral("D.d")), 1);
    // the rows as typed values
    QCOMPARE(t.rows->count(), 3);
    const QVector<ExportRow> rows = t.rows->rows(1, 5);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0], (ExportRow{10, QDate(2025, 3, 2), QStringLiteral("t1"), QStringLiteral("memo\n1")}));
    // and so into a workbook
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("l.xlsx"));
    QVERIFY(exportFile(t, ExportFormat::Xlsx, path));
    const sheet::Sheet s = sheet::read(path);
    QCOMPARE(s.shown("C1"), QStringLiteral("Название"));
    QVERIFY(s.isNumber("A3"));
    QVERIFY(s.isDate("B4"));
    QCOMPARE(s.shown("D4"), QStringLiteral("memo\n2"));
}

namespace {
std::unique_ptr<Layout> smallLayout()
{
    ReportData data;
    data.rows = std::make_shared<TypedRows>();
    return std::make_unique<Layout>(listDef(), data);
}
} // namespace

void TstExport::previewButtonsBesideTheOthers()
{
    PreviewWindow plain(smallLayout);
    PreviewWindow list(smallLayout);
    list.setExport([] { return generated(3); });
    for (PreviewWindow* w : {&plain, &list}) {
        w->resize(900, 700);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    QVERIFY(!plain.canExport() && !plain.action(QStringLiteral("toXlsx")));
    // every tool where it was; the two new ones after the last
    const char* tools[] = {"zoomFit", "zoomActual", "zoomWidth", "firstPage", "priorPage", "nextPage", "lastPage", "printerSetup", "print", "save", "load", "close"};
    for (const char* a : tools)
        QCOMPARE(button(list, a)->geometry(), button(plain, a)->geometry());
    QToolButton* xlsx = button(list, "toXlsx");
    QToolButton* csv = button(list, "toCsv");
    QVERIFY(xlsx && csv && xlsx->isVisible() && csv->isVisible());
    QVERIFY(xlsx->geometry().left() > button(list, "close")->geometry().right());
    QVERIFY(csv->geometry().left() > xlsx->geometry().right());
    QCOMPARE(xlsx->text(), QStringLiteral("To Excel"));
    QCOMPARE(xlsx->accessibleName(), QStringLiteral("To Excel"));
    QCOMPARE(csv->accessibleName(), QStringLiteral("To CSV"));
    QVERIFY(!csv->accessibleDescription().isEmpty());
}

void TstExport::previewExportsWithProgressAndCancel_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("to Excel") << "toXlsx" << false;
    QTest::newRow("to CSV") << "toCsv" << false;
    QTest::newRow("to Excel, cancelled") << "toXlsx" << true;
    QTest::newRow("to CSV, cancelled") << "toCsv" << true;
}

void TstExport::previewExportsWithProgressAndCancel()
{
    QFETCH(QString, button);
    QFETCH(bool, cancel);
    DialogSink sink;
    const qint64 n = 300000;
    int tables = 0;
    PreviewWindow w(smallLayout);
    w.setExport([&] {
        ++tables;
        // a slow source, so that the export lasts until the progress window is seen
        ExportTable t = generated(n);
        const auto base = t.rows;
        t.rows = ExportRows::from([n] { return n; }, [base](qint64 first, int k) {
            QThread::usleep(2000);
            return base->rows(first, k);
        });
        return t;
    });
    w.resize(900, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTemporaryDir dir;
    const bool xlsx = button == QLatin1String("toXlsx");
    // the name typed without its suffix: the format's own is added
    const QString typed = dir.filePath(QStringLiteral("list"));
    const QString path = typed + (xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv"));
    QString shown, title;
    bool disabled = false;
    Script script(chooseFile(typed) + QVector<Script::Step>{
        {[&] { return w.progressWindow() && w.progressWindow()->isVisible() && w.progressWindow()->bar()->value() > 1000; },
         [&] {
             if (!w.progressWindow())
                 return;
             shown = w.progressWindow()->text();
             title = w.progressWindow()->windowTitle();
             disabled = !w.action(QStringLiteral("toXlsx"))->isEnabled() && !w.action(QStringLiteral("save"))->isEnabled();
             if (cancel)
                 QTest::mouseClick(w.progressWindow()->cancelButton(), Qt::LeftButton);
         }},
    });
    QTest::mouseClick(drive::button(w, qPrintable(button)), Qt::LeftButton);  // returns when written or stopped
    QCOMPARE(script.done(), 3);
    QCOMPARE(tables, 1);
    QVERIFY(disabled);
    QCOMPARE(title, QStringLiteral("Exporting"));
    const auto m = QRegularExpression(QStringLiteral("^Exporting: row (\\d+) of 300000$")).match(shown);
    QVERIFY2(m.hasMatch(), qPrintable(shown));
    QVERIFY(!w.busy());
    QVERIFY(w.action(QStringLiteral("toXlsx"))->isEnabled());
    if (cancel) {
        QVERIFY2(filesIn(dir).isEmpty(), qPrintable(filesIn(dir).join(QLatin1Char(' '))));
    } else {
        QCOMPARE(filesIn(dir), QStringList{QFileInfo(path).fileName()});
        if (xlsx) {
            const sheet::Sheet s = sheet::read(path);
            QCOMPARE(s.lastRow, int(n) + 1);
            QCOMPARE(s.shown(sheet::ref(int(n), 0)), QString::number(n));
        } else {
            QCOMPARE(fileBytes(path).count('\n'), int(n) + 1);
        }
    }
    QVERIFY(sink.texts.isEmpty());
}

QTEST_MAIN(TstExport)
#include "tst_export.moc"
