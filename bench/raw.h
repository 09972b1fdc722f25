#pragma once
// The baseline: the same reads done straight through the SQLite C API with statements
// prepared once, which is as fast as this machine can do them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// The incoming register's columns in the order the engine selects them, the row id last.
inline const std::string kSelectIncoming =
    "SELECT \"Nom\",\"Date\",\"Regnom\",\"Tip\",\"Avtor\",\"Nazvan\",\"Isp\",\"Fabula\",\"Date_isp\",\"Kontrol\",\"A1_rez\",\"A2_rez\","
    "\"Rez1\",\"Rez2\",\"Data_isp\",\"Id\",rowid FROM \"Doc_in\" ";

struct RawValue {
    int type = SQLITE_NULL;
    int64_t i = 0;
    double d = 0;
    std::string s;
};

// One row read out column by column into local copies; the strings keep their capacity, so
// after the first rows no read allocates.
struct RawRow {
    std::vector<RawValue> v;
    void read(sqlite3_stmt* st)
    {
        const int n = sqlite3_column_count(st);
        v.resize(size_t(n));
        for (int c = 0; c < n; ++c) {
            RawValue& x = v[size_t(c)];
            x.type = sqlite3_column_type(st, c);
            switch (x.type) {
            case SQLITE_INTEGER:
                x.i = sqlite3_column_int64(st, c);
                break;
            case SQLITE_FLOAT:
                x.d = sqlite3_column_double(st, c);
                break;
            case SQLITE_NULL:
                break;
            default: {
                const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                x.s.assign(p, size_t(sqlite3_column_bytes(st, c)));
            }
            }
        }
    }
    int64_t rowid() const { return v.back().i; }
};

class RawDb {
public:
    explicit RawDb(const std::string& file)
    {
        if (sqlite3_open_v2(file.c_str(), &m_h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file);
        sqlite3_busy_timeout(m_h, 3000);
    }
    ~RawDb()
    {
        for (sqlite3_stmt* s : m_owned)
            sqlite3_finalize(s);
        sqlite3_close_v2(m_h);
    }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* handle() const { return m_h; }
    // Prepared once and finalized with the connection.
    sqlite3_stmt* prepare(const std::string& sql)
    {
        sqlite3_stmt* st = prepareOnce(sql);
        m_owned.push_back(st);
        return st;
    }
    sqlite3_stmt* prepareOnce(const std::string& sql)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(m_h, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(m_h));
        return st;
    }
    void exec(const std::string& sql)
    {
        if (sqlite3_exec(m_h, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(m_h));
    }
    int64_t scalar(const std::string& sql)
    {
        sqlite3_stmt* st = prepareOnce(sql);
        const int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return v;
    }

private:
    sqlite3* m_h = nullptr;
    std::vector<sqlite3_stmt*> m_owned;
};

// Steps a one-row statement; true and the row read out when there is one.
inline bool fetch(sqlite3_stmt* st, RawRow& row)
{
    const bool have = sqlite3_step(st) == SQLITE_ROW;
    if (have)
        row.read(st);
    sqlite3_reset(st);
    return have;
}

// A small generator that gives the same numbers on every machine.
struct Lcg {
    uint64_t seed;
    uint32_t operator()()
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(seed >> 33);
    }
};

// A registration-number prefix as a clerk types it: a first digit and up to three more.
inline std::string typedPrefix(Lcg& rnd)
{
    std::string p = std::to_string(1 + rnd() % 9);
    for (int len = int(rnd() % 4); len > 0; --len)
        p += char('0' + rnd() % 10);
    return p;
}

// A clerk typing prefixes, one key at a time: the next character of the current prefix, or
// the first character of the next one with the box's text selected, so that it replaces it.
struct Typist {
    const std::vector<std::string>& prefixes;
    size_t& pick;
    size_t at = 0;
    template <class Box>
    char next(Box* box)
    {
        if (at == 0 && box)
            box->selectAll();
        return next(nullptr);
    }
    char next(std::nullptr_t)
    {
        const std::string& p = prefixes[pick % prefixes.size()];
        const char c = p[at];
        if (++at == p.size()) {
            at = 0;
            ++pick;
        }
        return c;
    }
};

// A figure of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 where it has none.
inline long statusKb(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0)
            return std::atol(line.c_str() + n + 1);
    return -1;
}

} // namespace bench
