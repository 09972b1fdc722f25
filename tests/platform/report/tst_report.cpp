// The report layer: layout into pages, the painters, the page file and the preview window.
#include "common/dialogsink.h"
#include "drive.h"
#include "report/layout.h"
#include "report/painter.h"
#include "report/preview.h"
#include "report/quickrep.h"

#include "db/dberror.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QPrinter>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace report;
using namespace drive;

namespace {

// Rows of the data set "D" with the fields "a" and "memo".
class Rows : public RowSource {
public:
    explicit Rows(qint64 n, QString memo = {}) : m_n(n), m_memo(std::move(memo)) {}
    int bind(const QString& ds, const QString& f) override
    {
        if (ds != QLatin1String("D"))
            return -1;
        return f == QLatin1String("a") ? 0 : f == QLatin1String("memo") ? 1 : -1;
    }
    qint64 count() override
    {
        ++counts;
        return m_n;
    }
    QVector<db::Row> rows(qint64 first, int n) override
    {
        ++reads;
        QVector<db::Row> out;
        for (qint64 i = first; i < std::min(m_n, first + n); ++i)
            out.append({QVariant(QStringLiteral("row %1").arg(i)), QVariant(m_memo)});
        return out;
    }
    QString text(const db::Row& r, int b) const override { return r.value(b).toString(); }
    int reads = 0;
    int counts = 0;

private:
    qint64 m_n;
    QString m_memo;
};

Item item(const char* name, ItemKind k, QRectF box, double pt = 10)
{
    Item i;
    i.name = QString::fromLatin1(name);
    i.kind = k;
    i.box = box;
    i.font.pointSize = pt;
    return i;
}

// Landscape: 190 mm of band height per page; title 20 + header 10 leave 160 = 16 rows of 10,
// later pages 180 = 18 rows.
ReportDef listDef(double memoHeight = 8.0)
{
    ReportDef d;
    d.name = QStringLiteral("list");
    d.orientation = Orientation::Landscape;
    d.dataSet = QStringLiteral("D");
    Item t = item("title", ItemKind::Label, {100, 2, 20, 5}, 12);
    t.caption = QStringLiteral("LIST");
    Item org = item("org", ItemKind::DBText, {4, 2, 5, 4}, 8);
    org.dataSet = QStringLiteral("C");
    org.field = QStringLiteral("name");
    Item h = item("head", ItemKind::Label, {2, 0.5, 5, 4});
    h.caption = QStringLiteral("Name");
    Item a = item("a", ItemKind::DBText, {2, 0, 8, 4.5});
    a.dataSet = QStringLiteral("D");
    a.field = QStringLiteral("a");
    Item memo = item("memo", ItemKind::DBRichText, {40, 0, 60, memoHeight}, 8);
    memo.dataSet = QStringLiteral("D");
    memo.field = QStringLiteral("memo");
    Item missing = item("missing", ItemKind::DBText, {120, 0, 8, 4.5});
    missing.dataSet = QStringLiteral("D");
    missing.field = QStringLiteral("nothing");
    Item rule = item("rule", ItemKind::HLine, {0, 8, 277, 1.2});
    Item dots = item("dots", ItemKind::HLine, {150, 2, 20, 2});
    dots.dotted = true;
    dots.penWidth = 2;
    d.bands = {{QStringLiteral("T"), BandKind::Title, 20, {org, t}},
               {QStringLiteral("H"), BandKind::ColumnHeader, 10, {h}},
               {QStringLiteral("B"), BandKind::Detail, 10, {a, memo, missing, rule, dots}}};
    return d;
}

ReportData data(qint64 rows, QString memo = {})
{
    ReportData d;
    d.rows = std::make_shared<Rows>(rows, std::move(memo));
    d.fixed.insert(QStringLiteral("C.name"), QStringLiteral("Org"));
    return d;
}

class TestRep : public QuickRep {
public:
    explicit TestRep(qint64 rows) : QuickRep(listDef()), n(rows) {}
    qint64 n;
    int layouts = 0;
protected:
    ReportData prepare() override
    {
        ++layouts;
        return data(n);
    }
};

struct Word {
    QString text;
    double x, y;  // mm
};

QList<Word> pdfWords(const QString& pdf, int page = 1)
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

} // namespace

class TstReport : public QObject {
    Q_OBJECT
private slots:
    void pagination_data();
    void pagination();
    void emptyDataPrintsTitleAndOneEmptyRow();
    void textSitsOnItsCornerAndRunsOn();
    void memoWrapsAndIsCutAtItsBox();
    void rulesAtHalfTheirBox();
    void dottedRulesShowDotsAtAnyResolution_data();
    void dottedRulesShowDotsAtAnyResolution();
    void thinRulesStayWholeAtAnyZoom_data();
    void thinRulesStayWholeAtAnyZoom();
    void pdfWordsSitWhereThePageModelPutsThem();
    void pageFileRoundTripAndDamage();
    void previewLaysOutOnlyShownPages();
    void previewKeysAndButtonsMovePages();
    void previewZooms();
    void previewCallReturnsWhenClosed();
    void savingFromPreviewShowsProgressAndWritesEveryPage();
    void savingStoppedLeavesNoFile_data();
    void savingStoppedLeavesNoFile();
};

void TstReport::pagination_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QList<int>>("perPage");
    QTest::newRow("one") << 1 << 1 << QList<int>{1};
    QTest::newRow("first page full") << 16 << 1 << QList<int>{16};
    QTest::newRow("one more") << 17 << 2 << QList<int>{16, 1};
    QTest::newRow("two full pages") << 34 << 2 << QList<int>{16, 18};
    QTest::newRow("third page") << 35 << 3 << QList<int>{16, 18, 1};
}

void TstReport::pagination()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    QFETCH(QList<int>, perPage);
    Layout l(listDef(), data(rows));
    QCOMPARE(l.pageCount(), pages);
    qint64 seen = 0;
    for (int p = 0; p < pages; ++p) {
        const Page page = l.page(p);
        const QStringList texts = page.texts(QStringLiteral("a"));
        QCOMPARE(texts.size(), perPage[p]);
        QCOMPARE(texts.first(), QStringLiteral("row %1").arg(seen));  // no row twice, none skipped
        seen += texts.size();
        // the title and the organisation on the first page only, the column header on every page
        QCOMPARE(page.texts(QStringLiteral("title")).size(), p == 0 ? 1 : 0);
        QCOMPARE(page.texts(QStringLiteral("org")), p == 0 ? QStringList{QStringLiteral("Org")} : QStringList{});
        QCOMPARE(page.texts(QStringLiteral("head")).size(), 1);
        const double headerTop = page.find(QStringLiteral("head"))->rect.top();
        QCOMPARE(headerTop, (p == 0 ? 30.0 : 10.0) + 0.5);
        // rows follow the header band; the last one ends above the bottom margin
        const Primitive* firstRow = page.find(QStringLiteral("a"));
        QCOMPARE(firstRow->rect.top(), p == 0 ? 40.0 : 20.0);
        QVERIFY(firstRow->rect.top() + 10.0 * (texts.size() - 1) + 10.0 <= 200.0 + 1e-9);
    }
    QCOMPARE(seen, qint64(rows));
}

void TstReport::emptyDataPrintsTitleAndOneEmptyRow()
{
    Layout l(listDef(), data(0));
    QCOMPARE(l.pageCount(), 1);
    const Page p = l.page(0);
    QCOMPARE(p.texts(QStringLiteral("title")), QStringList{QStringLiteral("LIST")});
    QVERIFY(p.texts(QStringLiteral("head")).isEmpty());
    QVERIFY(p.texts(QStringLiteral("a")).isEmpty());
    const Primitive* rule = p.find(QStringLiteral("rule"));
    QVERIFY(rule);
    QCOMPARE(rule->rect.top(), 10.0 + 20.0 + 8.6);  // the empty row sits right under the title
}

void TstReport::textSitsOnItsCornerAndRunsOn()
{
    QString longValue(120, QLatin1Char('W'));
    ReportDef d = listDef();
    Layout l(d, data(1));
    const Page p = l.page(0);
    const Primitive* a = p.find(QStringLiteral("a"));
    QCOMPARE(a->rect.left(), 10.0 + 2.0);
    QCOMPARE(a->rect.top(), 10.0 + 30.0);
    QVERIFY(a->opaque);
    const TextMetrics m = measure(a->font, a->text);
    QVERIFY(qAbs(a->rect.width() - m.width) < 1e-9);
    QVERIFY(a->rect.width() > 8.0);  // sized to its text, not to the designed width
    // a field the rows do not supply prints nothing
    QVERIFY(!p.find(QStringLiteral("missing")));

    ReportData dd;
    dd.fixed.insert(QStringLiteral("C.name"), longValue);
    Layout l2(d, dd);
    const Primitive* org = l2.page(0).find(QStringLiteral("org"));
    QCOMPARE(org->text, longValue);  // printed whole, one line, far past its 5 mm
    QVERIFY(org->rect.width() > 100);
    QVERIFY(org->ascent > 0 && org->ascent < org->rect.height());
}

void TstReport::memoWrapsAndIsCutAtItsBox()
{
    const QString memo = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma "
                                        "tau upsilon phi chi psi omega; ")
                             .repeated(4);
    Layout l(listDef(8.7), data(1, memo));
    const Page p = l.page(0);
    QVector<const Primitive*> lines;
    for (const Primitive& x : p.primitives)
        if (x.item == QLatin1String("memo") && x.kind == Primitive::Text)
            lines << &x;
    double lh = 0;
    const auto all = wrap(lines.first()->font, memo, 60, &lh);
    QVERIFY(all.size() > 3);
    QCOMPARE(lines.size(), int(8.7 / lh));  // two lines of 8 pt fit, the rest is cut
    for (const Primitive* x : lines) {
        QVERIFY(x->rect.left() == 50.0);
        QVERIFY(x->rect.bottom() <= 40.0 + 8.7 + 1e-6);
        QVERIFY(x->rect.width() <= 60.0 + 1e-6);
    }
    QCOMPARE(lines[0]->rect.top(), 40.0);
    QVERIFY(memo.startsWith(lines[0]->text));
    // a white box behind the memo, drawn before the rule that crosses it
    int boxAt = -1, ruleAt = -1;
    for (int i = 0; i < p.primitives.size(); ++i) {
        if (p.primitives[i].item == QLatin1String("memo") && p.primitives[i].kind == Primitive::Rect && boxAt < 0)
            boxAt = i;
        if (p.primitives[i].item == QLatin1String("rule") && ruleAt < 0)
            ruleAt = i;
    }
    QVERIFY(boxAt >= 0 && boxAt < ruleAt);
}

void TstReport::rulesAtHalfTheirBox()
{
    const Page p = Layout(listDef(), data(1)).page(0);
    const Primitive* rule = p.find(QStringLiteral("rule"));
    QCOMPARE(rule->kind, Primitive::Line);
    QVERIFY(qAbs(rule->rect.top() - (40.0 + 8.6)) < 1e-9);
    QCOMPARE(rule->rect.left(), 10.0);
    QCOMPARE(rule->rect.right(), 287.0);
    QCOMPARE(rule->penWidth, 1);
    QVERIFY(!rule->dotted);
    const Primitive* dots = p.find(QStringLiteral("dots"));
    QVERIFY(dots->dotted);
    QCOMPARE(dots->penWidth, 2);
    QVERIFY(qAbs(dots->rect.top() - 43.0) < 1e-9);
}

void TstReport::dottedRulesShowDotsAtAnyResolution_data()
{
    QTest::addColumn<double>("dpi");
    QTest::newRow("screen") << 96.0;
    QTest::newRow("printer") << 600.0;
    QTest::newRow("pdf") << 1200.0;
}

void TstReport::dottedRulesShowDotsAtAnyResolution()
{
    QFETCH(double, dpi);
    Page page;
    page.width = 40;
    page.height = 4;
    Primitive dots;
    dots.kind = Primitive::Line;
    dots.rect = QRectF(5, 2, 30, 0);
    dots.dotted = true;
    Primitive solid = dots;
    solid.dotted = false;
    solid.rect.moveTop(3);
    page.primitives = {dots, solid};
    const double px = dpi / 25.4;
    QImage img(qFloor(page.width * px), qFloor(page.height * px), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    paintPage(p, page, dpi, dpi);
    p.end();
    // the ink along the pixel row a line fell on: its runs in millimetres
    const auto runs = [&](double mm) {
        int y = qFloor(mm * px), most = -1;
        for (int r = qFloor(mm * px) - 1; r <= qFloor(mm * px) + 1; ++r) {
            int ink = 0;
            for (int x = 0; x < img.width(); ++x)
                ink += qGray(img.pixel(x, r)) < 128;
            if (ink > most) {
                most = ink;
                y = r;
            }
        }
        QVector<double> out;
        int start = -1;
        for (int x = 0; x <= img.width(); ++x) {
            const bool ink = x < img.width() && qGray(img.pixel(x, y)) < 128;
            if (ink && start < 0)
                start = x;
            if (!ink && start >= 0) {
                out << (x - start) / px;
                start = -1;
            }
        }
        return out;
    };
    const QVector<double> dotted = runs(2);
    for (double d : dotted.mid(0, dotted.size() - 1))  // the line's end may cut its last dot
        QVERIFY2(d > 0.1 && d < 0.5, qPrintable(QString::number(d)));
    const QVector<double> line = runs(3);
    QCOMPARE(line.size(), 1);
    QVERIFY(qAbs(line.first() - 30) < 0.5);
}

// The longest run of ink along the pixel rows around y (device pixels), and that row.
int longestInk(const QImage& img, double y, int* row = nullptr)
{
    int best = 0;
    for (int r = qFloor(y) - 1; r <= qFloor(y) + 1; ++r) {
        if (r < 0 || r >= img.height())
            continue;
        int run = 0;
        for (int x = 0; x < img.width(); ++x) {
            run = qGray(img.pixel(x, r)) < 128 ? run + 1 : 0;
            if (run > best) {
                best = run;
                if (row)
                    *row = r;
            }
        }
    }
    return best;
}

void TstReport::thinRulesStayWholeAtAnyZoom_data()
{
    QTest::addColumn<double>("gap");  // mm between the rule and the white boxes beside it
    QTest::newRow("a tenth of a millimetre") << 0.1;
    QTest::newRow("two tenths") << 0.2;
    QTest::newRow("close to nothing") << 0.01;
}

void TstReport::thinRulesStayWholeAtAnyZoom()
{
    // A rule under a row of headings, the next band's white text boxes just below it and the
    // headings' just above it: as the lists have them. Boxes that stop short of a rule never
    // cover it, whatever a millimetre comes to on the screen.
    QFETCH(double, gap);
    Page page;
    page.width = 297;
    page.height = 40;
    Primitive rule;
    rule.kind = Primitive::Line;
    rule.rect = QRectF(QPointF(10, 20), QPointF(287, 20));
    Primitive above;
    above.kind = Primitive::Text;
    above.opaque = true;
    above.text = QStringLiteral("x");
    Primitive below = above;
    page.primitives << rule;
    for (double x = 10; x < 280; x += 9) {
        above.rect = QRectF(x, 20 - gap - 4, 8.5, 4);
        below.rect = QRectF(x, 20 + gap, 8.5, 4);
        page.primitives << above << below;
    }
    const double dpi = 96;
    int broken = 0;
    QStringList where;
    for (double zoom = 1.0; zoom <= 4.5; zoom += 0.0173) {  // px per mm, as the preview zooms
        const double k = zoom * 25.4 / dpi;
        QImage img(qCeil(page.width * zoom), qCeil(page.height * zoom), QImage::Format_RGB32);
        img.fill(Qt::gray);
        QPainter p(&img);
        p.scale(k, k);
        paintPage(p, page, dpi, dpi);
        p.end();
        const int run = longestInk(img, 20 * zoom);
        if (run < qFloor(277 * zoom) - 2) {
            ++broken;
            where << QStringLiteral("%1 px/mm: %2 of %3 px").arg(zoom).arg(run).arg(qFloor(277 * zoom));
        }
    }
    QVERIFY2(broken == 0, qPrintable(where.mid(0, 5).join(QLatin1String("; "))));
}

void TstReport::pdfWordsSitWhereThePageModelPutsThem()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    Layout l(listDef(), data(20, QStringLiteral("memo text")));
    QVERIFY(writePdf(l, pdf));
    for (int page : {1, 2}) {
        const Page model = l.page(page - 1);
        const QList<Word> words = pdfWords(pdf, page);
        QVERIFY(!words.isEmpty());
        int checked = 0;
        for (const Primitive& x : model.primitives) {
            if (x.kind != Primitive::Text)
                continue;
            const QString first = x.text.split(QLatin1Char(' ')).first();
            const auto it = std::find_if(words.begin(), words.end(), [&](const Word& w) {
                return w.text == first && qAbs(w.x - x.rect.left()) < 0.2 && qAbs(w.y - x.rect.top()) < 0.3;
            });
            QVERIFY2(it != words.end(), qPrintable(QStringLiteral("%1 at %2, %3").arg(x.text).arg(x.rect.left()).arg(x.rect.top())));
            ++checked;
        }
        QVERIFY(checked > 5);
    }
    QProcess fonts;
    fonts.start(QStringLiteral("pdffonts"), {pdf});
    fonts.waitForFinished(30000);
    const QString f = QString::fromUtf8(fonts.readAllStandardOutput());
    QVERIFY2(f.contains(QLatin1String("LiberationSans")) && f.contains(QLatin1String(" yes ")), qPrintable(f));
}

void TstReport::pageFileRoundTripAndDamage()
{
    QTemporaryDir dir;
    Layout l(listDef(), data(40, QStringLiteral("memo")));
    const QString path = dir.filePath(QStringLiteral("pages.rgp"));
    savePages(path, l.pageCount(), [&](int i) { return l.page(i); });
    const QVector<Page> back = loadPages(path);
    QCOMPARE(back.size(), l.pageCount());
    for (int i = 0; i < back.size(); ++i) {
        const Page p = l.page(i);
        QCOMPARE(back[i].primitives.size(), p.primitives.size());
        QCOMPARE(back[i].texts(QStringLiteral("a")), p.texts(QStringLiteral("a")));
        QCOMPARE(back[i].primitives.last().rect, p.primitives.last().rect);
        QCOMPARE(back[i].width, 297.0);
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.resize(f.size() / 2);
    f.close();
    QVERIFY_THROWS_EXCEPTION(db::DbError, loadPages(path));
    QFile g(dir.filePath(QStringLiteral("other.rgp")));
    QVERIFY(g.open(QIODevice::WriteOnly));
    g.write("not pages at all");
    g.close();
    QVERIFY_THROWS_EXCEPTION(db::DbError, loadPages(g.fileName()));
}

void TstReport::previewLaysOutOnlyShownPages()
{
    auto rows = std::make_shared<Rows>(1000000);
    PreviewWindow w([&] {
        ReportData d;
        d.rows = rows;
        return std::make_unique<Layout>(listDef(), d);
    });
    // page 1 is laid out and painted before the rows are counted
    QCOMPARE(rows->counts, 0);
    QCOMPARE(w.statusText(), QStringLiteral("Page 1 of \u2026"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.pageView()->paints() >= 1);
    QTRY_COMPARE(w.statusText(), QStringLiteral("Page 1 of %1").arg(1 + (1000000 - 16 + 17) / 18));
    QCOMPARE(rows->counts, 1);
    QCOMPARE(w.pageCount(), 1 + (1000000 - 16 + 17) / 18);
    QVERIFY(w.laidOutPages() <= 1);
    QVERIFY(rows->reads <= 1);
    w.lastPage();
    QTest::qWait(1);
    QCoreApplication::processEvents();
    QCOMPARE(w.shownPage().texts(QStringLiteral("a")).last(), QStringLiteral("row 999999"));
    QVERIFY(w.laidOutPages() <= 2);
}

void TstReport::previewKeysAndButtonsMovePages()
{
    PreviewWindow w([] { return std::make_unique<Layout>(listDef(), data(100)); });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.pageCount(), 6);
    struct Step {
        int key;
        int page;
    };
    const Step steps[] = {{Qt::Key_PageDown, 1}, {Qt::Key_PageDown, 2}, {Qt::Key_PageUp, 1}, {Qt::Key_End, 5},
                          {Qt::Key_PageDown, 5}, {Qt::Key_Home, 0},     {Qt::Key_PageUp, 0}};
    for (const Step& s : steps) {
        QTest::keyClick(w.pageView(), Qt::Key(s.key));
        QCOMPARE(w.currentPage(), s.page);
        QCOMPARE(w.statusText(), QStringLiteral("Page %1 of 6").arg(s.page + 1));
    }
    QCOMPARE(w.shownPage().texts(QStringLiteral("a")).first(), QStringLiteral("row 0"));
    const auto press = [&](const char* name) {
        auto* bar = w.findChild<QToolBar*>();
        QWidget* b = bar->widgetForAction(w.action(QString::fromLatin1(name)));
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    };
    press("nextPage");
    QCOMPARE(w.currentPage(), 1);
    QCOMPARE(w.shownPage().texts(QStringLiteral("a")).first(), QStringLiteral("row 16"));
    press("lastPage");
    QCOMPARE(w.currentPage(), 5);
    press("priorPage");
    QCOMPARE(w.currentPage(), 4);
    press("firstPage");
    QCOMPARE(w.currentPage(), 0);
    // every tool button is announced by its hint
    for (QToolButton* b : w.findChildren<QToolButton*>())
        if (b->defaultAction())
            QCOMPARE(b->accessibleName(), b->defaultAction()->toolTip());
}

void TstReport::previewZooms()
{
    PreviewWindow w([] { return std::make_unique<Layout>(listDef(), data(5)); });
    w.resize(1000, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.zoomMode(), PreviewWindow::Zoom::Width);  // page width on opening
    const int vpWidth = w.scrollArea()->viewport()->width();
    QVERIFY2(w.pageView()->width() <= vpWidth && w.pageView()->width() > vpWidth - 40, qPrintable(QStringLiteral("%1 %2").arg(w.pageView()->width()).arg(vpWidth)));
    QTest::mouseClick(w.findChild<QToolBar*>()->widgetForAction(w.action(QStringLiteral("zoomFit"))), Qt::LeftButton);
    QCOMPARE(w.zoomMode(), PreviewWindow::Zoom::Fit);
    QVERIFY(w.pageView()->height() <= w.scrollArea()->viewport()->height());
    QTest::mouseClick(w.findChild<QToolBar*>()->widgetForAction(w.action(QStringLiteral("zoomActual"))), Qt::LeftButton);
    QVERIFY(qAbs(w.zoom() - w.logicalDpiX() / 25.4) < 1e-9);
    const double before = w.zoom();
    QWidget* vp = w.scrollArea()->viewport();
    const QPoint at = vp->rect().center();
    QWheelEvent up(at, vp->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &up);
    QVERIFY(w.zoom() > before);
    QCOMPARE(w.zoomMode(), PreviewWindow::Zoom::Free);
    QWheelEvent down(at, vp->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &down);
    QApplication::sendEvent(vp, &down);
    QVERIFY(w.zoom() < before);
    QCOMPARE(w.pageView()->width(), qRound(297 * w.zoom()));
    // the page is painted at the zoom: ink inside the page, white around the text
    const QImage img = w.pageView()->grab().toImage();
    QCOMPARE(img.pixelColor(2, 2), QColor(Qt::white));
}

void TstReport::previewCallReturnsWhenClosed()
{
    DialogSink sink;
    TestRep rep(50);
    bool seen = false;
    setPreviewHook([&](PreviewWindow& w) {
        seen = true;
        QVERIFY(w.isMaximized());
        QCOMPARE(w.windowTitle(), QStringLiteral("Print Preview"));
        QCOMPARE(w.currentPage(), 0);
        // printing lays the report out again
        QTemporaryDir dir;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("p.pdf")));
        rep.n = 60;
        QVERIFY(w.printTo(printer));
        QVERIFY(pdfWords(printer.outputFileName(), 4).size() > 0);  // 60 rows: 4 pages
        w.close();
    });
    rep.preview();
    setPreviewHook({});
    QVERIFY(seen);
    QCOMPARE(rep.layouts, 2);
    QVERIFY(sink.texts.isEmpty());
}

void TstReport::savingFromPreviewShowsProgressAndWritesEveryPage()
{
    DialogSink sink;
    // 16 rows on page 1, 18 on the others: 6,000 pages, long enough to watch
    PreviewWindow w([] { return std::make_unique<Layout>(listDef(), data(16 + 18 * 5999, QStringLiteral("a memo of a few words"))); });
    w.resize(900, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.pageCount(), 6000);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("register.pdf"));
    QStringList shown;
    qint64 paintsBefore = 0;
    int widthBefore = 0;
    bool modal = false;
    Script script(chooseFile(pdf) + QVector<Script::Step>{
        {[&] { return w.progressWindow() && w.progressWindow()->isVisible(); },
         [&] {
             shown << w.progressWindow()->text();
             modal = w.progressWindow()->windowModality() == Qt::WindowModal;
             paintsBefore = w.pageView()->paints();
             widthBefore = w.pageView()->width();
             // the preview answers meanwhile: it is resized and repainted at its new width
             w.resize(1100, 800);
         }},
        {[&] { return !w.progressWindow() || w.pageView()->paints() > paintsBefore; },
         [&] {
             if (w.progressWindow())
                 shown << w.progressWindow()->text();
         }},
    });
    QTest::mouseClick(button(w, "save"), Qt::LeftButton);  // returns when the file is written
    QCOMPARE(script.done(), 4);
    QVERIFY(!w.busy());
    QVERIFY(modal);
    QVERIFY2(shown.size() == 2, qPrintable(shown.join(QLatin1Char('|'))));
    static const QRegularExpression counts(QStringLiteral("^Saving: page (\\d+) of 6000$"));
    const auto first = counts.match(shown[0]), later = counts.match(shown[1]);
    QVERIFY2(first.hasMatch() && later.hasMatch(), qPrintable(shown.join(QLatin1Char('|'))));
    QVERIFY(later.captured(1).toInt() > first.captured(1).toInt());
    QVERIFY(w.pageView()->paints() > paintsBefore);
    QVERIFY(w.pageView()->width() > widthBefore);
    QCOMPARE(pdfPages(pdf), 6000);
    QCOMPARE(filesIn(dir), QStringList{QStringLiteral("register.pdf")});  // nothing left beside it
    QVERIFY(w.action(QStringLiteral("save"))->isEnabled());
    QVERIFY(sink.texts.isEmpty());
}

void TstReport::savingStoppedLeavesNoFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("oldFile");
    for (const char* file : {"list.pdf", "list.rgp"})
        for (bool old : {false, true}) {
            const QString tail = QStringLiteral(", %1%2").arg(QString::fromLatin1(file), old ? QStringLiteral(" over an old one") : QString());
            QTest::newRow(qPrintable(QStringLiteral("cancel button") + tail)) << "button" << file << old;
        }
    QTest::newRow("Esc in the progress window") << "Esc" << "list.pdf" << true;
    QTest::newRow("the preview closed meanwhile") << "close" << "list.pdf" << false;
}

void TstReport::savingStoppedLeavesNoFile()
{
    QFETCH(QString, how);
    QFETCH(QString, file);
    QFETCH(bool, oldFile);
    DialogSink sink;
    auto* w = new PreviewWindow([] { return std::make_unique<Layout>(listDef(), data(1000000)); });
    w->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PreviewWindow> alive(w);
    const auto gone = qScopeGuard([&] { delete alive.data(); });
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    if (oldFile) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("the old file");
    }
    int doneWhenStopped = -1;
    QStringList filesMeanwhile;
    Script script(chooseFile(path) + QVector<Script::Step>{
        {[&] { return w->progressWindow() && w->progressWindow()->isVisible() && w->progressWindow()->bar()->value() > 20; },
         [&] {
             doneWhenStopped = w->progressWindow()->bar()->value();
             filesMeanwhile = filesIn(dir);
             if (how == QLatin1String("button"))
                 QTest::mouseClick(w->progressWindow()->cancelButton(), Qt::LeftButton);
             else if (how == QLatin1String("Esc"))
                 QTest::keyClick(w->progressWindow(), Qt::Key_Escape);
             else
                 w->close();
         }},
    });
    QTest::mouseClick(button(*w, "save"), Qt::LeftButton);
    QCOMPARE(script.done(), 3);
    QVERIFY2(doneWhenStopped > 20 && doneWhenStopped < 1 + (1000000 - 16 + 17) / 18 - 1000, qPrintable(QString::number(doneWhenStopped)));
    // the pages go to a file of their own meanwhile, never to the file named
    QCOMPARE(filesMeanwhile, oldFile ? QStringList{file} : QStringList{});
    if (how == QLatin1String("close")) {
        QTRY_VERIFY(alive.isNull());  // closed once the save had unwound
    } else {
        QVERIFY(!w->busy());
        QVERIFY(!w->progressWindow());
        QVERIFY(w->isVisible());
        QVERIFY(w->action(QStringLiteral("save"))->isEnabled());
    }
    // no file and no part of one; an old file as it was
    if (oldFile) {
        QCOMPARE(filesIn(dir), QStringList{file});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("the old file"));
    } else {
        QVERIFY2(filesIn(dir).isEmpty(), qPrintable(filesIn(dir).join(QLatin1Char(' '))));
    }
    QVERIFY(sink.texts.isEmpty());
}

QTEST_MAIN(TstReport)
#include "tst_report.moc"
