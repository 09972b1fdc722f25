#include "paradox.h"

#include "raw.h"

#include "db/database.h"
#include "db/dberror.h"
#include "legacy/paradoximport.h"
#include "schema/schema.h"
#include "legacy/paradoxwriter.h"

#include <QDate>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kTopics[] = {"О предоставлении информации", "О проведении проверки", "О согласовании проекта договора",
                               "Об исполнении поручения",      "О выделении бюджетных средств", "О ремонте кровли административного здания",
                               "О рассмотрении обращения",     "О командировании специалистов"};
const char* const kSummaries[] = {"Просят представить сведения о ходе выполнения работ в срок до конца месяца.",
                                  "Сообщают о результатах проведённой проверки и просят устранить замечания.",
                                  "Направлен проект документа для согласования с приложением расчётов и пояснительной записки.",
                                  "Заявитель просит разобраться в сложившейся ситуации и принять меры."};
const char* const kResolutions[] = {"К исполнению.", "Рассмотреть и доложить.", "Подготовить ответ в установленный срок.", "Согласен."};

// One card as the raw side binds it: UTF-8 text, codes, ISO dates; empty text is NULL.
struct Card {
    std::string text[16];
    int64_t number[16] = {};
    bool isNumber[16] = {};
};

void generate(int rows, QVector<pxw::Row>* legacy, std::vector<Card>* cards)
{
    Lcg rnd{1251};
    const QDate first(2000, 1, 10);
    legacy->reserve(rows);
    cards->resize(size_t(rows));
    for (int i = 0; i < rows; ++i) {
        const QDate date = first.addDays(i / 40);
        const uint32_t k = rnd() % 10;
        const QString kontrol = k == 0 ? QStringLiteral("Контроль") : k < 7 ? QStringLiteral("Исполнено") : QString();
        const QString values[16] = {QString::number(i % 9000 + 1),
                                    date.toString(Qt::ISODate),
                                    QStringLiteral("%1-%2").arg(1 + rnd() % 99).arg(i % 100000),
                                    {}, {},
                                    QString::fromUtf8(kTopics[rnd() % 8]),
                                    {},
                                    QString::fromUtf8(kSummaries[rnd() % 4]),
                                    date.addDays(30).toString(Qt::ISODate),
                                    kontrol,
                                    {}, {},
                                    QString::fromUtf8(kResolutions[rnd() % 4]),
                                    rnd() % 3 ? QString() : QString::fromUtf8(kResolutions[rnd() % 4]),
                                    k >= 1 && k < 7 ? date.addDays(20).toString(Qt::ISODate) : QString(),
                                    {}};
        const int64_t codes[16] = {0, 0, 0, 1 + rnd() % 24, 1 + rnd() % 400, 0, 1 + rnd() % 250, 0, 0, 0, 1 + rnd() % 40, rnd() % 4 ? 0 : 1 + rnd() % 40,
                                   0, 0, 0, i + 1};
        Card& c = (*cards)[size_t(i)];
        pxw::Row row(16);
        for (int f = 0; f < 16; ++f) {
            const bool numeric = f == 3 || f == 4 || f == 6 || f == 10 || f == 11 || f == 15;
            const bool dateField = f == 1 || f == 8 || f == 14;
            if (numeric) {
                c.isNumber[f] = codes[f] != 0;
                c.number[f] = codes[f];
                if (codes[f])
                    row[f] = qlonglong(codes[f]);
            } else {
                c.text[f] = values[f].toStdString();
                if (values[f].isEmpty())
                    continue;
                row[f] = dateField ? QVariant(QDate::fromString(values[f], Qt::ISODate)) : QVariant(pxw::cp1251(values[f]));
            }
        }
        legacy->push_back(std::move(row));
    }
}

QVector<pxw::Field> incomingLayout()
{
    return {{"Nom", pxw::Alpha, 10},     {"Date", pxw::Date},        {"Regnom", pxw::Alpha, 10}, {"Tip", pxw::Short},
            {"Avtor", pxw::Short},       {"Nazvan", pxw::FormattedMemo, 11}, {"Isp", pxw::Short}, {"Fabula", pxw::FormattedMemo, 11},
            {"Date_isp", pxw::Date},     {"Kontrol", pxw::Alpha, 9}, {"A1_rez", pxw::Short},     {"A2_rez", pxw::Short},
            {"Rez1", pxw::FormattedMemo, 11}, {"Rez2", pxw::FormattedMemo, 11}, {"Data_isp", pxw::Date}, {"Id", pxw::AutoInc}};
}

double rawInsert(const QString& dbDir, const std::vector<Card>& cards)
{
    RawDb d(QDir(dbDir).filePath(db::Database::databaseFileName()).toStdString());
    sqlite3_stmt* st = d.prepare("INSERT INTO \"Doc_in\" (\"Nom\",\"Date\",\"Regnom\",\"Tip\",\"Avtor\",\"Nazvan\",\"Isp\",\"Fabula\",\"Date_isp\","
                                 "\"Kontrol\",\"A1_rez\",\"A2_rez\",\"Rez1\",\"Rez2\",\"Data_isp\",\"Id\") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    const auto t0 = Clock::now();
    d.exec("BEGIN IMMEDIATE");
    for (const Card& c : cards) {
        for (int f = 0; f < 16; ++f) {
            const bool numeric = f == 3 || f == 4 || f == 6 || f == 10 || f == 11 || f == 15;
            if (numeric ? !c.isNumber[f] : c.text[f].empty())
                sqlite3_bind_null(st, f + 1);
            else if (numeric)
                sqlite3_bind_int64(st, f + 1, c.number[f]);
            else
                sqlite3_bind_text(st, f + 1, c.text[f].data(), int(c.text[f].size()), SQLITE_STATIC);
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            throw std::runtime_error(std::string("raw insert: ") + sqlite3_errmsg(d.handle()));
        sqlite3_reset(st);
    }
    d.exec("COMMIT");
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

ImportTimes timeImport(const QString& dir, int rows, int runs)
{
    ImportTimes t;
    t.rows = rows;
    try {
        const QString src = QDir(dir).filePath(QStringLiteral("paradox"));
        QDir(src).removeRecursively();
        QDir().mkpath(src);
        QVector<pxw::Row> legacy;
        std::vector<Card> cards;
        generate(rows, &legacy, &cards);
        pxw::writeTable(QDir(src).filePath(QStringLiteral("Doc_in.db")), incomingLayout(), legacy);
        legacy.clear();

        std::vector<double> ours, raw;
        for (int r = 0; r < runs; ++r) {
            // alternately, so that neither side always finds the disk cache warmer
            const QString a = QDir(dir).filePath(QStringLiteral("import-ours")), b = QDir(dir).filePath(QStringLiteral("import-raw"));
            QDir(a).removeRecursively();
            QDir(b).removeRecursively();
            tools::createDatabase(a);
            tools::createDatabase(b);
            tools::ParadoxImportOptions o;
            o.logFile = QDir(dir).filePath(QStringLiteral("import.log"));
            const auto t0 = Clock::now();
            const tools::ParadoxImportReport rep = tools::importParadox(src, a, o);
            ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (rep.tables.isEmpty() || rep.tables[0].imported != rows)
                throw db::DbError(QStringLiteral("the import brought %1 of %2 cards over").arg(rep.tables.value(0).imported).arg(rows));
            raw.push_back(rawInsert(b, cards));
        }
        t.ours = median(ours);
        t.raw = median(raw);
    } catch (const db::DbError& e) {
        t.error = e.message();
    } catch (const std::exception& e) {
        t.error = QString::fromLocal8Bit(e.what());
    }
    return t;
}

} // namespace bench
