#include "outgoing.h"

#include "raw.h"

#include "app/startup.h"
#include "data/dm1.h"
#include "db/field.h"
#include "db/lookuplink.h"
#include "outgoing/form20.h"
#include "ui/dblookupcombobox.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
#include "ui/dbtext.h"
#include "ui_form20.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace bench {

namespace {

// The outgoing register's columns in the order the engine selects them, the row id last.
const std::string kSelectOutgoing = "SELECT \"Id\",\"Nom\",\"Date_doc\",\"Ish_N\",\"Avtor\",\"Nazvan\",\"Podpis\",\"Client\",\"Date_otpr\","
                                    "\"Resh\",\"Date_isp\",rowid FROM \"Doc_out\" ";
constexpr int kIshColumn = 3, kAvtorColumn = 4;
constexpr int kGridIshColumn = 2;  // the grid's "Исходящий №"

struct Outgoing {
    std::unique_ptr<RawDb> raw;
    sqlite3_stmt *nearest = nullptr, *last = nullptr;
    // the visible rows around the card found: it and the rows after it, the rows before it
    // (nearest first), and the last rows of the register when every key is below the text
    sqlite3_stmt *nearestOn = nullptr, *after = nullptr, *before = nullptr, *lastRows = nullptr;
    RawRow found;
    std::vector<RawRow> rows;
    std::string key;  // of a row the next read goes on from
    int page = 0;     // the grid's visible rows
    std::vector<std::string> prefixes;  // what a clerk types: the start of an outgoing number
    size_t pick = 0;
    std::string typed;
};
Outgoing* O = nullptr;

TForm20* form() { return static_cast<TForm20*>(Form20); }
Ui::TForm20* u() { return form()->ui; }

void fail(const std::string& what) { throw std::runtime_error(what); }

void rawFind(const std::string& text)
{
    sqlite3_bind_text(O->nearest, 1, text.data(), int(text.size()), SQLITE_STATIC);
    if (!fetch(O->nearest, O->found))
        fetch(O->last, O->found);
}

// Reads up to n rows from a keyset statement into O->rows from index at; how many it read.
int readRows(sqlite3_stmt* st, size_t at, int n)
{
    if (O->rows.size() < at + size_t(n))
        O->rows.resize(at + size_t(n));
    int got = 0;
    while (got < n && sqlite3_step(st) == SQLITE_ROW)
        O->rows[at + size_t(got++)].read(st);
    sqlite3_reset(st);
    return got;
}

// Reads on from the row at index `from` of O->rows (before it with st = O->before, after it with
// O->after), up to n rows stored from index at.
int readOn(sqlite3_stmt* st, size_t from, size_t at, int n)
{
    const RawRow& r = O->rows[from];
    O->key = r.v[kIshColumn].s;  // the key stays put while the statement runs
    sqlite3_bind_text(st, 1, O->key.data(), int(O->key.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, r.rowid());
    sqlite3_bind_int(st, 3, n);
    return readRows(st, at, n);
}

// The least work that shows what the table view shows after a keystroke: the card found and
// the grid's visible rows around it, with the card in the middle (or as near as the ends of
// the register let it stand), every column read out.
void rawFindWithRows(const std::string& text)
{
    const int page = O->page, middle = (page - 1) / 2;
    sqlite3_bind_text(O->nearestOn, 1, text.data(), int(text.size()), SQLITE_STATIC);
    sqlite3_bind_int(O->nearestOn, 2, page - middle);
    int onward = readRows(O->nearestOn, 0, page - middle);
    if (onward == 0) {
        // past every key: the last card, with the rows before it
        sqlite3_bind_int(O->lastRows, 1, page);
        readRows(O->lastRows, 0, page);
        return;
    }
    const int before = readOn(O->before, 0, size_t(onward), page - onward);
    if (onward + before < page && onward == page - middle)
        readOn(O->after, size_t(onward - 1), size_t(onward + before), page - onward - before);  // near the first card
}

// The box under the table view's grid ("Поиск по исх №"), or the card view's box beside
// "Исх номеру": clicked first, so the register is in outgoing-number order.
QLineEdit* showView(bool table)
{
    DM1->T_out->checkBrowseMode();
    form()->show();
    if (table)
        form()->N3Click();
    else
        form()->N2Click();
    form()->activateWindow();
    QLineEdit* box = table ? u()->Edit2 : u()->Edit1;
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());  // the order becomes "ish"
    box->clear();
    box->setFocus(Qt::OtherFocusReason);
    if (table)
        u()->DBGrid1->viewport()->repaint();
    QCoreApplication::processEvents();
    if (DM1->T_out->indexName() != QLatin1String("ish"))
        fail("a click on the outgoing search box did not switch the register to its number order");
    return box;
}

// What the next paint of the grid draws: its visible rows read and their cell texts made;
// with `paint`, that paint itself as well.
void bringGridUpToDate(ui::DBGrid* g, bool paint)
{
    if (paint) {
        g->viewport()->repaint();
        return;
    }
    const qint64 top = g->topRow(), end = std::min(top + g->visibleRowCount(), g->rowCount());
    for (qint64 r = top; r < end; ++r)
        for (int c = 0; c < g->columnCount(); ++c)
            benchmark::DoNotOptimize(g->cellDisplayText(r, c));
}

// The keystroke in the table view's box and everything it changes in the window: the card
// found, the details under the grid (its drafter, content, signer, addressee and address) and
// the grid with the card in the middle of its visible rows, read as its next paint reads it.
void oursTableKeystroke(benchmark::State& st, bool paint)
{
    QLineEdit* box = showView(true);
    ui::DBGrid* g = u()->DBGrid1;
    db::Field* ish = DM1->T_outIsh_N;
    const qint64 lookups0 = g->positionLookups();
    int64_t keys = 0;
    Typist typist{O->prefixes, O->pick};
    for (auto _ : st) {
        QTest::keyClick(box, typist.next(box));
        bringGridUpToDate(g, paint);
        ++keys;
        if (g->cellDisplayText(g->currentRow(), kGridIshColumn) != ish->asString()) {
            st.SkipWithError("the grid does not stand on the card found");
            break;
        }
    }
    st.counters["counts_per_key"] = keys ? double(g->positionLookups() - lookups0) / double(keys) : 0;
}
void oursTableKeystrokeRead(benchmark::State& st) { oursTableKeystroke(st, false); }
void oursTableKeystrokePainted(benchmark::State& st) { oursTableKeystroke(st, true); }

// The same keystroke in the card view's box, until the card's number box shows the card.
void oursCardKeystroke(benchmark::State& st)
{
    QLineEdit* box = showView(false);
    ui::DBEdit* number = u()->DBEdit3;
    db::Field* ish = DM1->T_outIsh_N;
    Typist typist{O->prefixes, O->pick};
    for (auto _ : st) {
        QTest::keyClick(box, typist.next(box));
        if (number->text() != ish->asString()) {
            st.SkipWithError("the card view does not show the card found");
            break;
        }
    }
}

void rawSearchKeystroke(benchmark::State& st)
{
    Typist typist{O->prefixes, O->pick};
    for (auto _ : st) {
        const bool restart = typist.at == 0;
        const char c = typist.next(nullptr);
        if (restart)
            O->typed.clear();
        O->typed += c;
        rawFind(O->typed);
    }
}

// The table view's raw side: the nearest-key query and the keyset reads of the visible rows.
void rawTableKeystroke(benchmark::State& st)
{
    Typist typist{O->prefixes, O->pick};
    for (auto _ : st) {
        const bool restart = typist.at == 0;
        const char c = typist.next(nullptr);
        if (restart)
            O->typed.clear();
        O->typed += c;
        rawFindWithRows(O->typed);
    }
    st.counters["page"] = O->page;
}

void checkSearch(bool table)
{
    QLineEdit* box = showView(table);
    ui::DBGrid* g = u()->DBGrid1;
    Typist typist{O->prefixes, O->pick};
    std::string text;
    for (int i = 0; i < 300; ++i) {
        if (typist.at == 0)
            text.clear();
        const char c = typist.next(box);
        text += c;
        QTest::keyClick(box, c);
        rawFind(text);
        const std::string want = O->found.v[kIshColumn].s;
        const std::string where = std::string(table ? "table" : "card") + " view search \"" + text + "\"";
        if (DM1->T_outIsh_N->asString().toStdString() != want)
            fail(where + " stands on card " + DM1->T_outIsh_N->asString().toStdString() + ", SQLite finds " + want);
        if (table) {
            bringGridUpToDate(g, false);
            const qint64 cur = g->currentRow();
            if (g->cellDisplayText(cur, kGridIshColumn).toStdString() != want)
                fail(where + ": the grid's current row shows " + g->cellDisplayText(cur, kGridIshColumn).toStdString());
            // in the middle of the visible rows, unless the card is among the first or last ones
            const qint64 middle = (g->visibleRowCount() - 1) / 2;
            if (cur - g->topRow() != middle && cur >= middle && cur + g->visibleRowCount() - middle <= g->rowCount())
                fail(where + ": the card found stands in row " + std::to_string(cur - g->topRow()) + " of the grid");
            // the raw side reads the rows the grid shows
            rawFindWithRows(text);
            for (qint64 r = g->topRow(); r < std::min<qint64>(g->topRow() + g->visibleRowCount(), g->rowCount()); ++r) {
                const std::string shown = g->cellDisplayText(r, kGridIshColumn).toStdString();
                bool read = false;
                for (int i = 0; i < O->page && !read; ++i)
                    read = O->rows[size_t(i)].v[kIshColumn].type != SQLITE_NULL && O->rows[size_t(i)].v[kIshColumn].s == shown;
                if (!read)
                    fail(where + ": the grid shows " + shown + " in row " + std::to_string(r - g->topRow()) + ", which the raw side does not read");
            }
            const RawValue& avtor = O->found.v[kAvtorColumn];
            if (u()->DBText1->text().toStdString() != (avtor.type == SQLITE_NULL ? std::string() : avtor.s))
                fail(where + ": the drafter under the grid is another card's");
        } else if (u()->DBEdit3->text().toStdString() != want)
            fail(where + " shows card " + u()->DBEdit3->text().toStdString());
        const QVariant client = DM1->T_outClient->value();
        ui::DBLookupComboBox* addressee = table ? u()->DBLookupComboBox4 : u()->DBLookupComboBox2;
        if (!client.isNull() && !db::LookupLink::sameCode(addressee->keyValue(), client))
            fail(where + ": the addressee drop-down holds another card's client");
    }
    O->pick = 0;
}

} // namespace

void startOutgoing(const std::string& file)
{
    O = new Outgoing;
    O->raw = std::make_unique<RawDb>(file);
    RawDb& r = *O->raw;
    O->nearest = r.prepare(kSelectOutgoing + "WHERE \"Ish_N\" >= ? ORDER BY \"Ish_N\", rowid LIMIT 1");
    O->last = r.prepare(kSelectOutgoing + "ORDER BY \"Ish_N\" DESC, rowid DESC LIMIT 1");
    O->nearestOn = r.prepare(kSelectOutgoing + "WHERE \"Ish_N\" >= ? ORDER BY \"Ish_N\", rowid LIMIT ?");
    O->after = r.prepare(kSelectOutgoing + "WHERE (\"Ish_N\", rowid) > (?, ?) ORDER BY \"Ish_N\", rowid LIMIT ?");
    O->before = r.prepare(kSelectOutgoing + "WHERE (\"Ish_N\", rowid) < (?, ?) ORDER BY \"Ish_N\" DESC, rowid DESC LIMIT ?");
    O->lastRows = r.prepare(kSelectOutgoing + "ORDER BY \"Ish_N\" DESC, rowid DESC LIMIT ?");
    // beginnings of numbers that exist, one to all of their characters
    const int64_t cards = r.scalar("SELECT count(*) FROM \"Doc_out\"");
    if (cards <= 0)
        fail("the benchmark register has no outgoing cards");
    sqlite3_stmt* nth = r.prepare("SELECT \"Ish_N\" FROM \"Doc_out\" WHERE rowid >= ? AND \"Ish_N\" IS NOT NULL ORDER BY rowid LIMIT 1");
    Lcg rnd{11};
    while (O->prefixes.size() < 4096) {
        sqlite3_bind_int64(nth, 1, int64_t(1 + rnd() % uint64_t(cards)));
        if (sqlite3_step(nth) == SQLITE_ROW) {
            const std::string ish(reinterpret_cast<const char*>(sqlite3_column_text(nth, 0)), size_t(sqlite3_column_bytes(nth, 0)));
            if (!ish.empty())
                O->prefixes.push_back(ish.substr(0, 1 + rnd() % ish.size()));
        }
        sqlite3_reset(nth);
    }
    if (!Form20)
        fail("the outgoing window was not made");
    showView(true);
    O->page = u()->DBGrid1->visibleRowCount();
    checkSearch(false);
    checkSearch(true);
}

void registerOutgoingBenchmarks()
{
    const auto reg = [](const char* name, void (*fn)(benchmark::State&)) { benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond); };
    reg("outgoing_search_keystroke/ours", oursTableKeystrokeRead);
    reg("outgoing_search_keystroke_painted/ours", oursTableKeystrokePainted);
    reg("outgoing_search_keystroke_card/ours", oursCardKeystroke);
    reg("outgoing_search_keystroke/raw", rawTableKeystroke);
    reg("outgoing_search_keystroke_card/raw", rawSearchKeystroke);
}

void stopOutgoing()
{
    if (Form20)
        form()->hide();
    delete O;
    O = nullptr;
}

} // namespace bench
