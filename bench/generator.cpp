#include "generator.h"

#include "db/database.h"
#include "db/dberror.h"

#include <QDir>
#include <cstdint>
#include <cstdio>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace bench {
namespace {

// Deterministic, so that every machine benchmarks the same register.
struct Rng {
    uint64_t s;
    uint64_t next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int between(int lo, int hi) { return lo + int(next() % uint64_t(hi - lo + 1)); }
    bool chance(int percent) { return int(next() % 100) < percent; }
};

const char* const kWords[] = {
    "о",          "по",         "в",          "на",        "и",          "для",        "с",          "от",
    "письмо",     "запрос",     "ответ",      "поручение", "распоряжение", "приказ",    "заявление", "жалоба",
    "предоставлении", "информации", "сведений", "документов", "проведении", "проверки", "исполнении", "решения",
    "администрации", "района",  "области",    "города",    "комитета",   "управления", "отдела",    "министерства",
    "согласовании", "проекта",  "договора",   "плана",     "мероприятий", "работ",     "ремонта",    "строительства",
    "выделении",  "средств",    "бюджета",    "финансирования", "отчёт",  "квартал",    "год",        "месяц",
    "направляем", "просим",     "сообщаем",   "рассмотреть", "обеспечить", "подготовить", "представить", "принять",
    "меры",       "срок",       "до",         "конца",     "текущего",   "года",       "копия",      "приложение",
    "граждан",    "обращения",  "вопросу",    "земельного", "участка",   "жилого",     "дома",       "улице",
    "совещания",  "комиссии",   "протокол",   "заседания", "участии",    "представителя", "контроль", "исполнение",
};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

struct Word {
    std::string utf8;
    int chars;
};

int utf8Chars(const std::string& s)
{
    int n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

const std::vector<Word>& words()
{
    static const std::vector<Word> w = [] {
        std::vector<Word> out;
        for (const char* p : kWords)
            out.push_back({p, utf8Chars(p)});
        return out;
    }();
    return w;
}

// Russian words, cut to a length between minChars and maxChars characters.
void text(Rng& r, int minChars, int maxChars, std::string& out)
{
    const int target = r.between(minChars, maxChars);
    out.clear();
    int n = 0;
    const auto& w = words();
    while (n < target) {
        const Word& x = w[r.next() % w.size()];
        if (n) {
            out += ' ';
            ++n;
        }
        out += x.utf8;
        n += x.chars;
    }
    // drop whole characters from the end, never half of one
    while (n > target) {
        while ((static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
            out.pop_back();
        out.pop_back();
        --n;
    }
    if (!out.empty() && out.back() == ' ')
        out.back() = '.';
}

// Days since 1970-01-01 to YYYY-MM-DD (proleptic Gregorian).
void isoDate(int64_t z, char out[11])
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    std::snprintf(out, 11, "%04d-%02u-%02u", int(y), m, d);
}

int64_t daysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return int64_t(era) * 146097 + int64_t(doe) - 719468;
}

class Db {
public:
    explicit Db(const QString& file)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw db::DbError(QStringLiteral("cannot open %1").arg(file));
    }
    ~Db() { sqlite3_close_v2(h); }
    void exec(const char* sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(h, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            const QString m = QString::fromUtf8(err ? err : sqlite3_errmsg(h));
            sqlite3_free(err);
            throw db::DbError(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), m));
        }
    }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK)
            throw db::DbError(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), QString::fromUtf8(sqlite3_errmsg(h))));
        return st;
    }
    void run(sqlite3_stmt* st)
    {
        if (sqlite3_step(st) != SQLITE_DONE)
            throw db::DbError(QString::fromUtf8(sqlite3_errmsg(h)));
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    sqlite3* h = nullptr;
};

void bindText(sqlite3_stmt* st, int i, const std::string& s) { sqlite3_bind_text(st, i, s.data(), int(s.size()), SQLITE_STATIC); }

void fillReference(Db& d, Rng& r, const char* table, const char* column, int maxChars)
{
    const std::string sql = std::string("INSERT INTO \"") + table + "\" (Id, \"" + column + "\") VALUES (?, ?)";
    sqlite3_stmt* st = d.prepare(sql.c_str());
    std::string name;
    for (int id = 1; id <= kReferenceRows; ++id) {
        text(r, 8, maxChars, name);
        sqlite3_bind_int(st, 1, id);
        bindText(st, 2, name);
        d.run(st);
    }
    sqlite3_finalize(st);
}

} // namespace

void fillDatabase(const QString& dir, int cards)
{
    Db d(QDir(dir).filePath(db::Database::databaseFileName()));
    // The directory is renamed into place only when complete, so nothing here needs to
    // survive a crash.
    d.exec("PRAGMA journal_mode = OFF");
    d.exec("PRAGMA synchronous = OFF");
    d.exec("PRAGMA cache_size = -262144");
    d.exec("BEGIN");
    Rng r{20240501};
    fillReference(d, r, "Avtor", "Avtor", 60);
    fillReference(d, r, "Tip", "Tip", 40);
    fillReference(d, r, "Isp_in", "Isp", 60);
    fillReference(d, r, "Rez", "Rez", 60);
    fillReference(d, r, "Rez2", "Rez", 60);
    {
        sqlite3_stmt* st = d.prepare("INSERT INTO Client (Id, Name, Adres, Boss, Phone) VALUES (?, ?, ?, ?, ?)");
        std::string name, adres, boss;
        for (int id = 1; id <= kReferenceRows; ++id) {
            text(r, 10, 80, name);
            text(r, 20, 120, adres);
            text(r, 8, 60, boss);
            const std::string phone = std::to_string(r.between(2000000, 9999999));
            sqlite3_bind_int(st, 1, id);
            bindText(st, 2, name);
            bindText(st, 3, adres);
            bindText(st, 4, boss);
            bindText(st, 5, phone);
            d.run(st);
        }
        sqlite3_finalize(st);
    }

    sqlite3_stmt* st = d.prepare(
        "INSERT INTO Doc_in (Nom, \"Date\", Regnom, Tip, Avtor, Nazvan, Isp, Fabula, Date_isp, Kontrol, A1_rez, A2_rez, Rez1, Rez2, Data_isp) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const std::string onControl = "Контроль", executed = "Исполнено";
    std::string nom, regnom, nazvan, fabula, rez1, rez2;
    char date[11], due[11], done[11];
    const int64_t start = daysFromCivil(2000, 1, 1), end = daysFromCivil(2099, 12, 31);
    int year = -1, seq = 0;
    for (int i = 0; i < cards; ++i) {
        // the register grows in date order; numbering starts again every year
        const int64_t day = start + (end - start) * int64_t(i) / cards + r.between(0, 2);
        isoDate(day, date);
        const int y = std::atoi(date);
        if (y != year) {
            year = y;
            seq = 0;
        }
        ++seq;
        nom = std::to_string(r.between(1, 99)) + '-' + std::to_string(r.between(1, 9999));
        regnom = std::to_string(seq) + '/' + std::to_string(y % 100 + 100).substr(1);
        text(r, 40, 300, nazvan);
        text(r, 40, 300, fabula);
        text(r, 40, 300, rez1);
        text(r, 40, 300, rez2);
        const int dueIn = r.between(10, 60);
        isoDate(day + dueIn, due);
        const int k = int(r.next() % 100);
        bindText(st, 1, nom);
        sqlite3_bind_text(st, 2, date, 10, SQLITE_STATIC);
        bindText(st, 3, regnom);
        sqlite3_bind_int(st, 4, r.between(1, kReferenceRows));
        sqlite3_bind_int(st, 5, r.between(1, kReferenceRows));
        bindText(st, 6, nazvan);
        sqlite3_bind_int(st, 7, r.between(1, kReferenceRows));
        bindText(st, 8, fabula);
        sqlite3_bind_text(st, 9, due, 10, SQLITE_STATIC);
        if (k < 10)
            bindText(st, 10, onControl);
        else if (k < 40) {
            bindText(st, 10, executed);
            isoDate(day + r.between(1, dueIn), done);
            sqlite3_bind_text(st, 15, done, 10, SQLITE_STATIC);
        }
        sqlite3_bind_int(st, 11, r.between(1, kReferenceRows));
        sqlite3_bind_int(st, 12, r.between(1, kReferenceRows));
        bindText(st, 13, rez1);
        bindText(st, 14, rez2);
        d.run(st);
    }
    sqlite3_finalize(st);
    d.exec("COMMIT");
    d.exec("PRAGMA journal_mode = WAL");
}

} // namespace bench
