#include "gui.h"

#include "raw.h"

#include "app/startup.h"
#include "data/dm1.h"
#include "db/field.h"
#include "incoming/form1.h"
#include "ui/application.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
#include "ui/dbtext.h"
#include "ui_form1.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace bench {

namespace {

struct Gui {
    std::unique_ptr<RawDb> raw;
    sqlite3_stmt *page = nullptr, *nearest = nullptr, *lastReg = nullptr, *nth = nullptr;
    sqlite3_stmt* book[3] = {};  // the names the table view's labels show
    std::vector<RawRow> rows;
    RawRow found, name;
    int64_t lastRowid = 0;
    std::string typed;

    std::vector<std::string> prefixes;
    size_t pick = 0;
    QStringList errors;
    TDM1* otherModule = nullptr;  // the benchmark's own module, set aside while the program runs
};
Gui* G = nullptr;

// The card's code columns (in the engine's column order) and the books the labels name.
struct Label {
    int column;
    const char* sql;
};
const Label kLabels[3] = {{4, "SELECT \"Avtor\" FROM \"Avtor\" WHERE \"Id\" = ?"},
                          {3, "SELECT \"Tip\" FROM \"Tip\" WHERE \"Id\" = ?"},
                          {6, "SELECT \"Isp\" FROM \"Isp_in\" WHERE \"Id\" = ?"}};

TForm1* form() { return static_cast<TForm1*>(Form1); }
Ui::TForm1* u() { return form()->ui; }

void fail(const std::string& what) { throw std::runtime_error(what); }

// An error box during a timed run would wait for a click that never comes: it is recorded
// and fails the benchmark instead.
bool reportErrors(benchmark::State& st)
{
    if (G->errors.isEmpty())
        return false;
    // the library keeps the pointer, not a copy
    static std::string message;
    message = ("error box: " + G->errors.join(QStringLiteral("; "))).toStdString();
    st.SkipWithError(message.c_str());
    G->errors.clear();
    return true;
}

// --- the table view: paging the grid --------------------------------------------------

void showTableView()
{
    DM1->T_in->checkBrowseMode();
    if (!DM1->T_in->indexName().isEmpty())
        DM1->T_in->setIndexName(QString());  // the register's own order, as the window opens
    DM1->T_in->first();
    form()->SpeedButton2Click();
    ui::DBGrid* g = u()->DBGrid1;
    form()->activateWindow();
    g->setFocus(Qt::OtherFocusReason);
    g->viewport()->repaint();
    QCoreApplication::processEvents();
}

void pageDown(ui::DBGrid* g) { QTest::keyClick(g, Qt::Key_PageDown); }

void oursGridScroll(benchmark::State& st, bool paint)
{
    showTableView();
    ui::DBGrid* g = u()->DBGrid1;
    const int page = g->visibleRowCount();
    const qint64 read0 = g->rowsRead(), lookups0 = g->positionLookups();
    int64_t pages = 0, wraps = 0;
    for (auto _ : st) {
        if (g->currentRow() + page >= g->rowCount()) {
            // past the last page: back to the first one, untimed
            st.PauseTiming();
            QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
            g->viewport()->repaint();
            ++wraps;
            st.ResumeTiming();
        }
        pageDown(g);
        // one paint of what changed in the window (the grid's rows, its indicator, the
        // labels), as the user sees the page: repaint() paints every pending region now
        if (paint)
            g->viewport()->repaint();
        ++pages;
    }
    if (reportErrors(st))
        return;
    st.counters["rows_per_page"] = pages ? double(g->rowsRead() - read0) / double(pages) : 0;
    st.counters["page"] = page;
    // each jump back to the first page may read by offset; paging itself never may
    if (g->positionLookups() - lookups0 > 2 * wraps)
        st.SkipWithError("the grid counted positions while paging");
}

void oursGridScrollPainted(benchmark::State& st) { oursGridScroll(st, true); }
void oursGridScrollUnpainted(benchmark::State& st) { oursGridScroll(st, false); }

// The least work that shows the next page: one keyset read of its rows, every column read out.
bool rawPage(int page)
{
    if (G->rows.size() < size_t(page))
        G->rows.resize(size_t(page));
    sqlite3_bind_int64(G->page, 1, G->lastRowid);
    sqlite3_bind_int(G->page, 2, page);
    int n = 0;
    while (n < page && sqlite3_step(G->page) == SQLITE_ROW)
        G->rows[size_t(n++)].read(G->page);
    sqlite3_reset(G->page);
    G->lastRowid = n == page ? G->rows[size_t(n - 1)].rowid() : 0;  // at the end: from the start
    return n == page;
}

void rawGridScroll(benchmark::State& st)
{
    const int page = u()->DBGrid1->visibleRowCount();
    for (auto _ : st)
        rawPage(page);
    st.counters["page"] = page;
}

// --- the card view: the search box ----------------------------------------------------

void showCardView()
{
    DM1->T_in->checkBrowseMode();
    form()->N3Click();
    form()->activateWindow();
    QTest::mouseClick(u()->Edit1, Qt::LeftButton, {}, u()->Edit1->rect().center());  // the order becomes "reg"
    u()->Edit1->clear();
    u()->Edit1->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    if (DM1->T_in->indexName() != QLatin1String("reg"))
        fail("a click on the search box did not switch the register to its number order");
}

void oursSearchKeystroke(benchmark::State& st)
{
    showCardView();
    QLineEdit* box = u()->Edit1;
    ui::DBEdit* number = u()->DBEdit3;
    db::Field* regnom = DM1->T_inRegnom;
    Typist typist{G->prefixes, G->pick};
    for (auto _ : st) {
        QTest::keyClick(box, typist.next(box));
        if (number->text() != regnom->asString()) {
            st.SkipWithError("the card view does not show the card found");
            break;
        }
    }
    reportErrors(st);
}

void rawSearchKeystroke(benchmark::State& st)
{
    Typist typist{G->prefixes, G->pick};
    for (auto _ : st) {
        const bool restart = typist.at == 0;
        const char c = typist.next(nullptr);
        if (restart)
            G->typed.clear();
        G->typed += c;
        sqlite3_bind_text(G->nearest, 1, G->typed.data(), int(G->typed.size()), SQLITE_STATIC);
        if (!fetch(G->nearest, G->found))
            fetch(G->lastReg, G->found);
    }
}

// --- checks before timing -------------------------------------------------------------

std::string rawName(int k, const RawRow& card)
{
    const RawValue& code = card.v[size_t(kLabels[k].column)];
    if (code.type == SQLITE_NULL)
        return {};
    sqlite3_bind_int64(G->book[k], 1, code.i);
    return fetch(G->book[k], G->name) ? G->name.v[0].s : std::string();
}

void checkSearch()
{
    showCardView();
    QLineEdit* box = u()->Edit1;
    ui::DBText* labels[3] = {u()->DBText2, u()->DBText3, u()->DBText4};
    Typist typist{G->prefixes, G->pick};
    std::string text;
    for (int i = 0; i < 300; ++i) {
        if (typist.at == 0)
            text.clear();
        const char c = typist.next(box);
        text += c;
        QTest::keyClick(box, c);
        if (box->text().toStdString() != text)
            fail("the search box holds \"" + box->text().toStdString() + "\", typed \"" + text + "\"");
        sqlite3_bind_text(G->nearest, 1, text.data(), int(text.size()), SQLITE_STATIC);
        if (!fetch(G->nearest, G->found))
            fetch(G->lastReg, G->found);
        const std::string want = G->found.v[2].s;
        if (u()->DBEdit3->text().toStdString() != want)
            fail("search \"" + text + "\" shows card " + u()->DBEdit3->text().toStdString() + ", SQLite finds " + want);
        for (int k = 0; k < 3; ++k) {
            const std::string name = rawName(k, G->found);
            if (!name.empty() && labels[k]->text().toStdString() != name)
                fail("search \"" + text + "\": label " + labels[k]->objectName().toStdString() + " shows \"" + labels[k]->text().toStdString()
                     + "\", the book has \"" + name + "\"");
        }
    }
    G->pick = 0;
}

void checkGrid()
{
    showTableView();
    ui::DBGrid* g = u()->DBGrid1;
    const int page = g->visibleRowCount();
    for (int i = 1; i <= 50; ++i) {
        pageDown(g);
        g->viewport()->repaint();
        sqlite3_bind_int64(G->nth, 1, int64_t(i) * page);
        const int64_t want = sqlite3_step(G->nth) == SQLITE_ROW ? sqlite3_column_int64(G->nth, 0) : -1;
        sqlite3_reset(G->nth);
        const int64_t have = db::Table::rowId(DM1->T_in->currentRow());
        if (have != want || g->currentRow() != int64_t(i) * page)
            fail("after " + std::to_string(i) + " pages the grid stands on row id " + std::to_string(have) + ", expected " + std::to_string(want));
    }
}

} // namespace

void startGui(const std::string& file)
{
    G = new Gui;
    G->raw = std::make_unique<RawDb>(file);
    RawDb& r = *G->raw;
    G->page = r.prepare(kSelectIncoming + "WHERE rowid > ? ORDER BY rowid LIMIT ?");
    G->nearest = r.prepare(kSelectIncoming + "WHERE \"Regnom\" >= ? ORDER BY \"Regnom\", rowid LIMIT 1");
    G->lastReg = r.prepare(kSelectIncoming + "ORDER BY \"Regnom\" DESC, rowid DESC LIMIT 1");
    G->nth = r.prepare("SELECT rowid FROM \"Doc_in\" ORDER BY rowid LIMIT 1 OFFSET ?");
    for (int k = 0; k < 3; ++k)
        G->book[k] = r.prepare(kLabels[k].sql);
    // what a clerk types: a first digit and up to three more
    Lcg rnd{7};
    for (int i = 0; i < 4096; ++i)
        G->prefixes.push_back(typedPrefix(rnd));

    ui::setErrorSink([](const QString& caption, const QString& text) { G->errors << caption + QStringLiteral(": ") + text; });
    ui::setQuestionHook([](const QString&) { return true; });
    // the program's module must be the one its windows find
    G->otherModule = DM1;
    DM1 = nullptr;
    if (startProgram() != 0)
        fail("the program did not start: " + G->errors.join(QStringLiteral("; ")).toStdString());
    finishStartup();
    form()->show();
    if (!QTest::qWaitForWindowExposed(form()))
        fail("the incoming window was not shown");
    checkGrid();
    checkSearch();
    if (!G->errors.isEmpty())
        fail("error box: " + G->errors.join(QStringLiteral("; ")).toStdString());
}

void registerGuiBenchmarks()
{
    auto reg = [](const char* name, void (*fn)(benchmark::State&)) { return benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond); };
    reg("grid_scroll/ours", oursGridScrollPainted);
    reg("grid_scroll_nopaint/ours", oursGridScrollUnpainted);
    reg("grid_scroll/raw", rawGridScroll);
    reg("search_keystroke/ours", oursSearchKeystroke);
    reg("search_keystroke/raw", rawSearchKeystroke);
}

void stopGui()
{
    if (!G)
        return;
    if (Form11)
        endProgram();
    DM1 = G->otherModule;
    ui::setErrorSink({});
    ui::setQuestionHook({});
    delete G;
    G = nullptr;
}

} // namespace bench
