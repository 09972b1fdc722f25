#include "outgoing.h"

#include "raw.h"

#include "app/startup.h"
#include "data/dm1.h"
#include "db/field.h"
#include "outgoing/form20.h"
#include "ui/dblookupcombobox.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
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
constexpr int kIshColumn = 3;

struct Outgoing {
    std::unique_ptr<RawDb> raw;
    sqlite3_stmt *nearest = nullptr, *last = nullptr;
    RawRow found;
    std::vector<std::string> prefixes;  // what a clerk types: the start of an outgoing number
    size_t pick = 0;
    std::string typed;
};
Outgoing* O = nullptr;

TForm20* form() { return static_cast<TForm20*>(Form20); }
Ui::TForm20* u() { return form()->ui; }

void fail(const std::string& what) { throw std::runtime_error(what); }

// One keystroke: the next character of the current prefix, or the first character of the
// next prefix replacing the whole text.
struct Typist {
    size_t at = 0;
    char next(QLineEdit* e)
    {
        const std::string& p = O->prefixes[O->pick % O->prefixes.size()];
        if (at == 0 && e)
            e->selectAll();
        const char c = p[at];
        if (++at == p.size()) {
            at = 0;
            ++O->pick;
        }
        return c;
    }
};

void rawFind(const std::string& text)
{
    sqlite3_bind_text(O->nearest, 1, text.data(), int(text.size()), SQLITE_STATIC);
    if (!fetch(O->nearest, O->found))
        fetch(O->last, O->found);
}

void showCardView()
{
    DM1->T_out->checkBrowseMode();
    form()->show();
    form()->N2Click();
    form()->activateWindow();
    QTest::mouseClick(u()->Edit1, Qt::LeftButton, {}, u()->Edit1->rect().center());  // the order becomes "ish"
    u()->Edit1->clear();
    u()->Edit1->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    if (DM1->T_out->indexName() != QLatin1String("ish"))
        fail("a click on the outgoing search box did not switch the register to its number order");
}

// The keystroke and everything it changes in the window: the card found, its boxes, its
// signer's and addressee's names and address, and the table view's grid with the card in its
// middle; the card's number box is read as the clerk sees it.
void oursSearchKeystroke(benchmark::State& st)
{
    showCardView();
    QLineEdit* box = u()->Edit1;
    ui::DBEdit* number = u()->DBEdit3;
    db::Field* ish = DM1->T_outIsh_N;
    Typist typist;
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
    Typist typist;
    for (auto _ : st) {
        const bool restart = typist.at == 0;
        const char c = typist.next(nullptr);
        if (restart)
            O->typed.clear();
        O->typed += c;
        rawFind(O->typed);
    }
}

void checkSearch()
{
    showCardView();
    QLineEdit* box = u()->Edit1;
    Typist typist;
    std::string text;
    for (int i = 0; i < 300; ++i) {
        if (typist.at == 0)
            text.clear();
        const char c = typist.next(box);
        text += c;
        QTest::keyClick(box, c);
        rawFind(text);
        const std::string want = O->found.v[kIshColumn].s;
        if (u()->DBEdit3->text().toStdString() != want)
            fail("outgoing search \"" + text + "\" shows card " + u()->DBEdit3->text().toStdString() + ", SQLite finds " + want);
        if (u()->DBLookupComboBox2->keyValue() != DM1->T_outClient->value() && !DM1->T_outClient->isNull())
            fail("outgoing search \"" + text + "\": the addressee drop-down holds another card's client");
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
    checkSearch();
}

void registerOutgoingBenchmarks()
{
    benchmark::RegisterBenchmark("outgoing_search_keystroke/ours", oursSearchKeystroke)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("outgoing_search_keystroke/raw", rawSearchKeystroke)->Unit(benchmark::kMicrosecond);
}

void stopOutgoing()
{
    if (Form20)
        form()->hide();
    delete O;
    O = nullptr;
}

} // namespace bench
