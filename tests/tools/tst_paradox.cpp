// The import of legacy Paradox tables: the reader on the legacy files themselves, the import
// of tables in the program's own layouts round-tripping every field type, the refusal of bad
// rows and unreadable tables, the destination rules, the command, and damaged files.
#include "legacy/paradoxwriter.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/sql.h"
#include "legacy/paradox.h"
#include "legacy/paradoximport.h"
#include "schema/schema.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

extern "C" {
#include <paradox.h>
}

using namespace tools;
using pxw::Field;
using pxw::Row;

namespace {

QString fixtureDir() { return QStringLiteral(PARADOX_FIXTURES); }
QString fixture(const char* name) { return QDir(fixtureDir()).filePath(QString::fromLatin1(name)); }

QString dbFile(const QString& dir) { return QDir(dir).filePath(db::Database::databaseFileName()); }

// Every row of a table as text, "a|b|<null>", in the order of its key.
QStringList rowsOf(const QString& dir, const QString& table, const QString& order = QStringLiteral("rowid"))
{
    auto c = db::openSqlite(dbFile(dir));
    auto st = c->prepare(QStringLiteral("SELECT * FROM \"%1\" ORDER BY %2").arg(table, order));
    QStringList out;
    while (st->step()) {
        QStringList row;
        for (int i = 0; i < st->columnCount(); ++i) {
            const QVariant v = st->column(i);
            row << (v.isNull() ? QStringLiteral("<null>")
                               : v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString());
        }
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

qint64 scalar(const QString& dir, const QString& sql)
{
    auto c = db::openSqlite(dbFile(dir));
    auto st = c->prepare(sql);
    return st->step() ? st->column(0).toLongLong() : -1;
}

// A reader's value as text, memo and alpha decoded from code page 1251.
QString shown(const paradox::Value& v)
{
    switch (v.kind) {
    case paradox::Value::Kind::Null: return QStringLiteral("<null>");
    case paradox::Value::Kind::Integer: return QString::number(v.integer);
    case paradox::Value::Kind::Number: return QString::number(v.number);
    case paradox::Value::Kind::Logical: return v.integer ? QStringLiteral("true") : QStringLiteral("false");
    case paradox::Value::Kind::Date: return QDate::fromJulianDay(1721425 + v.integer).toString(Qt::ISODate);
    case paradox::Value::Kind::Text: return QStringDecoder("windows-1251").decode(v.text);
    case paradox::Value::Kind::Unsupported: return QStringLiteral("<unsupported>");
    case paradox::Value::Kind::Broken: return QStringLiteral("<broken: %1>").arg(v.error);
    }
    return {};
}

// Every value of every row of a legacy file, one line per row.
QStringList readAll(const QString& path)
{
    auto t = paradox::Table::open(path);
    QStringList out;
    paradox::Table::Row r;
    while (t->next(r)) {
        QStringList row;
        for (int i = 0; i < t->fields().size(); ++i)
            row << shown(t->value(r, i));
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

QByteArray w(const char* utf8) { return pxw::cp1251(QString::fromUtf8(utf8)); }

// ---- the program's tables in their legacy layouts ----------------------------------------

QVector<Field> incomingFields(quint8 memo = pxw::FormattedMemo)
{
    return {{"Nom", pxw::Alpha, 10},     {"Date", pxw::Date},       {"Regnom", pxw::Alpha, 10}, {"Tip", pxw::Short},
            {"Avtor", pxw::Short},       {"Nazvan", memo, 30},      {"Isp", pxw::Short},        {"Fabula", memo, 30},
            {"Date_isp", pxw::Date},     {"Kontrol", pxw::Alpha, 9}, {"A1_rez", pxw::Short},    {"A2_rez", pxw::Short},
            {"Rez1", memo, 30},          {"Rez2", memo, 30},        {"Data_isp", pxw::Date},    {"Id", pxw::AutoInc}};
}

QVector<Field> outgoingFields()
{
    return {{"Id", pxw::AutoInc},         {"Nom", pxw::Number},        {"Date_doc", pxw::Date},  {"Ish_N", pxw::Alpha, 12},
            {"Avtor", pxw::Alpha, 25},    {"Nazvan", pxw::FormattedMemo, 11}, {"Podpis", pxw::Short}, {"Client", pxw::Number},
            {"Date_otpr", pxw::Date},     {"Resh", pxw::Alpha, 25},    {"Date_isp", pxw::Date}};
}

Row incomingRow(qlonglong id, const char* regnom = "В-17")
{
    return {w("12/3"), QDate(2004, 3, 5), w(regnom), 2LL, 7LL, w("О ремонте кровли"), 3LL, w("Просят сообщить о принятых мерах."),
            QDate(2004, 4, 1), w("Контроль"), 1LL, 2LL, w("К исполнению."), w("Согласен."), QVariant(), id};
}

QString incomingText(qlonglong id, const char* regnom = "В-17")
{
    return QStringLiteral("12/3|2004-03-05|%1|2|7|О ремонте кровли|3|Просят сообщить о принятых мерах.|2004-04-01|Контроль|1|2|К исполнению.|Согласен.|<null>|%2")
        .arg(QString::fromUtf8(regnom))
        .arg(id);
}

ParadoxImportOptions quiet(bool dryRun = false, bool replace = false)
{
    ParadoxImportOptions o;
    o.dryRun = dryRun;
    o.replace = replace;
    return o;
}

enum class Damage { None, MemoPastEnd, MemoFileMissing, MemoEntryTooSmall, ChainPastEnd, ChainLoop, BlockCount };

void damage(const QString& dbPath, Damage d)
{
    QFile f(dbPath);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray b = f.readAll();
    const int headerSize = quint8(b[2]) | quint8(b[3]) << 8;
    const int blockSize = quint8(b[5]) * 1024;
    switch (d) {
    case Damage::None: break;
    case Damage::ChainPastEnd: b[headerSize] = char(0x77); break;  // block 1 names block 119 next
    case Damage::ChainLoop: b[headerSize + blockSize] = 1; break;   // block 2 names block 1 next
    case Damage::BlockCount: b[headerSize + blockSize + 4] = char(0xF0); b[headerSize + blockSize + 5] = 0x7F; break;
    default: break;
    }
    f.seek(0);
    f.write(b);
    f.close();
    const QString mb = dbPath.left(dbPath.size() - 3) + QStringLiteral(".mb");
    if (d == Damage::MemoFileMissing)
        QVERIFY(QFile::remove(mb));
    if (d == Damage::MemoPastEnd || d == Damage::MemoEntryTooSmall) {
        QFile m(mb);
        QVERIFY(m.open(QIODevice::ReadWrite));
        QByteArray mm = m.readAll();
        if (d == Damage::MemoPastEnd)
            mm.truncate(4096);  // the blocks the records point into are gone
        else
            for (int e = 0; e < 64; ++e)
                mm[4096 + 12 + e * 5 + 1] = 0;  // entries without room
        m.resize(0);
        m.seek(0);
        m.write(mm);
    }
}

} // namespace

Q_DECLARE_METATYPE(Damage)

class TstParadox : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    int m_n = 0;
    QString fresh(const char* what)
    {
        const QString d = m_tmp.filePath(QStringLiteral("%1-%2").arg(QLatin1String(what)).arg(++m_n));
        QDir().mkpath(d);
        return d;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY2(QFileInfo::exists(fixture("NOTE1251.DB")), qPrintable(QStringLiteral("the legacy test tables are missing in %1").arg(fixtureDir())));
    }

    // ---- the reader on the legacy files ---------------------------------------------------

    void readsLegacyFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("starts");
        QTest::addColumn<int>("rows");
        QTest::newRow("memo in 1251, in the memo file") << "NOTE1251.DB" << QStringList{"Id", "Note"} << 0
                                                        << QStringLiteral("1|При разработке электронных сервисов") << 2;
        QTest::newRow("memo in 1251, small block entry") << "NOTE1251.DB" << QStringList{"Id", "Note"} << 1
                                                         << QStringLiteral("2|Удивительное устройство USB-флешки Kingston DataTraveler") << 2;
        QTest::newRow("formatted memo, short") << "fmemo.db" << QStringList{"Id", "FMEMO"} << 0 << QStringLiteral("1|123") << 2;
        QTest::newRow("formatted memo, lines") << "fmemo.db" << QStringList{"Id", "FMEMO"} << 1 << QStringLiteral("2|0123456789001234567890") << 2;
        QTest::newRow("plain memo") << "memo.db" << QStringList{"Id", "MEMO"} << 0 << QStringLiteral("1|0123456789") << 2;
        QTest::newRow("dates") << "date5.db" << QStringList{"DATE", "TIME"} << 0 << QStringLiteral("2018-01-01|36000000") << 3;
        QTest::newRow("long integer") << "long.db" << QStringList{"Id", "LONG"} << 1 << QStringLiteral("2|2") << 3;
        QTest::newRow("empty long integer") << "long.db" << QStringList{"Id", "LONG"} << 2 << QStringLiteral("3|<null>") << 3;
        QTest::newRow("logical") << "logical.db" << QStringList{"BOOL"} << 1 << QStringLiteral("false") << 4;
    }
    void readsLegacyFiles()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, fields);
        QFETCH(int, row);
        QFETCH(QString, starts);
        QFETCH(int, rows);
        const QString path = QDir(fixtureDir()).filePath(file);
        auto t = paradox::Table::open(path);
        QStringList names;
        for (const auto& f : t->fields())
            names << f.name;
        QCOMPARE(names, fields);
        const QStringList all = readAll(path);
        QCOMPARE(all.size(), rows);
        QCOMPARE(t->declaredRows(), rows);
        QVERIFY2(all[row].startsWith(starts), qPrintable(all[row]));
    }

    void readsWholeMemosExactly()
    {
        const QStringList note = readAll(fixture("NOTE1251.DB"));
        const QString first = note[0].section(QLatin1Char('|'), 1);
        QCOMPARE(pxw::cp1251(first).size(), 430);  // the length the record gives
        QVERIFY(first.endsWith(QStringLiteral("характер;\r\n")));
        const QString lines = readAll(fixture("fmemo.db"))[1].section(QLatin1Char('|'), 1);
        QCOMPARE(lines.size(), 560);  // without the closing zero and the formatting after it
        QVERIFY(lines.endsWith(QStringLiteral("1234567890\r\n")));
        QCOMPARE(paradox::Table::open(fixture("NOTE1251.DB"))->declaredCodePage(), 936);  // what the header claims
    }

    // The writer makes what the legacy files hold: the same records and blocks byte for byte,
    // and memo files that read back alike.
    void writerMatchesLegacyFiles()
    {
        const QString dir = fresh("writer");
        pxw::Options o;
        o.version = 11;
        pxw::writeTable(QDir(dir).filePath("long.db"), {{"Id", pxw::AutoInc}, {"LONG", pxw::Long}}, {{1LL, 1LL}, {2LL, 2LL}, {3LL, QVariant()}}, o);
        QFile mine(QDir(dir).filePath("long.db")), theirs(fixture("long.db"));
        QVERIFY(mine.open(QIODevice::ReadOnly) && theirs.open(QIODevice::ReadOnly));
        const QByteArray a = mine.readAll(), b = theirs.readAll();
        QCOMPARE(a.mid(0x800, 6 + 3 * 8).toHex(), b.mid(0x800, 6 + 3 * 8).toHex());
        QCOMPARE(a.left(2).toHex(), b.left(2).toHex());  // record size
        QCOMPARE(readAll(QDir(dir).filePath("long.db")), readAll(fixture("long.db")));

        const QStringList note = readAll(fixture("NOTE1251.DB"));
        QVector<Row> rows;
        for (const QString& line : note)
            rows.push_back({line.section('|', 0, 0).toLongLong(), pxw::cp1251(line.section('|', 1))});
        pxw::writeTable(QDir(dir).filePath("NOTE1251.DB"), {{"Id", pxw::AutoInc}, {"Note", pxw::Memo, 60}}, rows);
        QCOMPARE(readAll(QDir(dir).filePath("NOTE1251.DB")), note);
        QFile m(QDir(dir).filePath("NOTE1251.mb")), fm(fixture("NOTE1251.MB"));
        QVERIFY(m.open(QIODevice::ReadOnly) && fm.open(QIODevice::ReadOnly));
        const QByteArray mb = m.readAll(), fmb = fm.readAll();
        QCOMPARE(mb.mid(4096, 3).toHex(), fmb.mid(4096, 3).toHex());            // a block of small memos
        QCOMPARE(mb.mid(4096 + 0x150, 430), fmb.mid(4096 + 0x150, 430));        // its first memo where the legacy file has it

        const QStringList fmemo = readAll(fixture("fmemo.db"));
        rows.clear();
        for (const QString& line : fmemo)
            rows.push_back({line.section('|', 0, 0).toLongLong(), line.section('|', 1).toLatin1()});
        pxw::writeTable(QDir(dir).filePath("fmemo.db"), {{"Id", pxw::AutoInc}, {"FMEMO", pxw::FormattedMemo}}, rows);
        QCOMPARE(readAll(QDir(dir).filePath("fmemo.db")), fmemo);
    }

    // Tables of every version of the format, with their blocks of any size.
    void readsEveryVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("blockKb");
        QTest::newRow("3.5, 1 KiB blocks") << 4 << 1;
        QTest::newRow("4, 2 KiB blocks") << 9 << 2;
        QTest::newRow("5, 4 KiB blocks") << 11 << 4;
        QTest::newRow("7, 32 KiB blocks") << 12 << 32;
    }
    void readsEveryVersion()
    {
        QFETCH(int, version);
        QFETCH(int, blockKb);
        const QString dir = fresh("versions");
        pxw::Options o;
        o.version = version;
        o.blockKb = blockKb;
        QVector<Row> rows;
        QStringList expected;
        for (int i = 1; i <= 700; ++i) {
            rows.push_back({qlonglong(i), w("Автор ") + QByteArray::number(i), i % 2 == 0, double(i) / 4, QDate(2000, 1, 1).addDays(i)});
            expected << QStringLiteral("%1|Автор %1|%2|%3|%4")
                            .arg(i)
                            .arg(i % 2 == 0 ? QStringLiteral("true") : QStringLiteral("false"))
                            .arg(double(i) / 4)
                            .arg(QDate(2000, 1, 1).addDays(i).toString(Qt::ISODate));
        }
        const QString path = QDir(dir).filePath("Avtor.DB");
        pxw::writeTable(path, {{"Id", pxw::Long}, {"Avtor", pxw::Alpha, 60}, {"Flag", pxw::Logical}, {"Part", pxw::Number}, {"Day", pxw::Date}}, rows, o);
        QCOMPARE(readAll(path), expected);
        QCOMPARE(paradox::Table::open(path)->version(), version);
    }

    // An independent reader of the format reads the writer's tables (without memos, which it
    // cannot read) as they were written, in every version.
    void independentReaderReadsWhatTheWriterWrites_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("blockKb");
        QTest::newRow("3.5") << 4 << 1;
        QTest::newRow("4") << 9 << 2;
        QTest::newRow("5") << 11 << 4;
        QTest::newRow("7") << 12 << 16;
    }
    void independentReaderReadsWhatTheWriterWrites()
    {
        QFETCH(int, version);
        QFETCH(int, blockKb);
        const QString dir = fresh("independent");
        pxw::Options o;
        o.version = version;
        o.blockKb = blockKb;
        const QVector<Field> fields{{"Id", pxw::AutoInc}, {"Name", pxw::Alpha, 40}, {"Code", pxw::Short}, {"Big", pxw::Long},
                                    {"Part", pxw::Number}, {"Day", pxw::Date}, {"Flag", pxw::Logical}};
        QVector<Row> rows;
        for (int i = 1; i <= 300; ++i)
            rows.push_back({qlonglong(i), i % 7 ? QVariant(w("Имя ") + QByteArray::number(i)) : QVariant(), qlonglong(i % 2 ? -i : i),
                            qlonglong(i * 100000), i % 5 ? QVariant(-i / 8.0) : QVariant(), QDate(2000, 2, 28).addDays(i), i % 3 == 0});
        const QString path = QDir(dir).filePath("table.db");
        pxw::writeTable(path, fields, rows, o);

        pxdoc_t* px = PX_new();
        QVERIFY(px);
        QCOMPARE(PX_open_file(px, QFile::encodeName(path).constData()), 0);
        QCOMPARE(PX_get_num_fields(px), int(fields.size()));
        QCOMPARE(PX_get_num_records(px), int(rows.size()));
        pxfield_t* f = PX_get_fields(px);
        for (int i = 0; i < fields.size(); ++i) {
            QCOMPARE(QString::fromLatin1(f[i].px_fname), fields[i].name);
            QCOMPARE(int(quint8(f[i].px_ftype)), int(fields[i].type));
        }
        for (int r = 0; r < rows.size(); ++r) {
            pxval_t** v = PX_retrieve_record(px, r);
            QVERIFY(v);
            const Row& want = rows[r];
            QCOMPARE(v[0]->value.lval, long(want[0].toLongLong()));
            QCOMPARE(bool(v[1]->isnull), want[1].isNull());
            if (!want[1].isNull())
                QCOMPARE(QByteArray(v[1]->value.str.val), want[1].toByteArray());
            QCOMPARE(v[2]->value.lval, long(want[2].toLongLong()));
            QCOMPARE(v[3]->value.lval, long(want[3].toLongLong()));
            // its record reader does not flag an empty number; its number reader does
            char record[128];
            QVERIFY(PX_get_record(px, r, record));
            double part = 0;
            QCOMPARE(PX_get_data_double(px, record + 4 + 40 + 2 + 4, 8, &part) == 0, want[4].isNull());
            if (!want[4].isNull())
                QCOMPARE(part, want[4].toDouble());
            QCOMPARE(v[5]->value.lval, long(want[5].toDate().toJulianDay() - 1721425));
            QCOMPARE(v[6]->value.lval, long(want[6].toBool()));
            for (int i = 0; i < fields.size(); ++i) {
                if (v[i]->type == pxfAlpha && !v[i]->isnull)
                    px->free(px, v[i]->value.str.val);
                px->free(px, v[i]);
            }
            px->free(px, v);
        }
        PX_close(px);
        PX_delete(px);
    }

    // ---- the import ------------------------------------------------------------------------

    // Every table and field type of the program, written in the legacy layouts and imported.
    void importsEveryTableAndFieldType_data()
    {
        QTest::addColumn<int>("memoType");
        QTest::addColumn<int>("refIdType");
        QTest::newRow("formatted memos, short codes") << int(pxw::FormattedMemo) << int(pxw::Short);
        QTest::newRow("plain memos, long codes") << int(pxw::Memo) << int(pxw::Long);
        QTest::newRow("formatted memos, autoincrement codes") << int(pxw::FormattedMemo) << int(pxw::AutoInc);
        QTest::newRow("formatted memos, number codes") << int(pxw::FormattedMemo) << int(pxw::Number);
        QTest::newRow("short formatted memos in the record") << -int(pxw::FormattedMemo) << int(pxw::Short);
    }
    void importsEveryTableAndFieldType()
    {
        QFETCH(int, memoType);
        QFETCH(int, refIdType);
        pxw::Options inRecord;
        inRecord.formattedInLeader = memoType < 0;
        memoType = std::abs(memoType);
        const QString src = fresh("src"), dest = fresh("dest") + QStringLiteral("/Doc");
        const auto code = [&](qlonglong c) { return refIdType == pxw::Number ? QVariant(double(c)) : QVariant(c); };
        const QByteArray longMemo = w("Длинный текст. ").repeated(500) + "\r\n" + w("конец");
        pxw::writeTable(QDir(src).filePath("DOC_IN.DB"), incomingFields(quint8(memoType)),
                        {incomingRow(5),
                         {w("1"), QDate(1999, 12, 31), w("Р-1"), QVariant(), -3LL, longMemo, QVariant(), QVariant(), QVariant(), w("Исполнено"),
                          QVariant(), 32767LL, w("\r\n"), QVariant(), QDate(2099, 12, 31), 9LL}},
                        inRecord);
        pxw::writeTable(QDir(src).filePath("Doc_out.db"), outgoingFields(),
                        {{3LL, 12.5, QDate(2010, 1, 2), w("01-02/17"), w("Иванов И.И."), w("Ответ на запрос"), 4LL, 250.0,
                          QDate(2010, 1, 3), w("Отказать"), QDate(2010, 2, 1)},
                         {4LL, -7.0, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}});
        pxw::writeTable(QDir(src).filePath("doc_ina.db"), incomingFields(quint8(memoType)), {incomingRow(2, "А-9")});
        pxw::writeTable(QDir(src).filePath("Doc_outA.DB"), outgoingFields(),
                        {{1LL, 1.0, QDate(2001, 5, 6), w("7"), QVariant(), QVariant(), QVariant(), 1.0, QVariant(), QVariant(), QVariant()}});
        const struct {
            const char* file;
            const char* field;
            int size;
        } books[] = {{"Avtor.DB", "Avtor", 60}, {"Tip.DB", "Tip", 40}, {"Isp_in.DB", "Isp", 60}, {"Rez.db", "Rez", 60}, {"Rez2.db", "Rez", 60}};
        for (const auto& b : books)
            pxw::writeTable(QDir(src).filePath(b.file), {{"Id", quint8(refIdType)}, {b.field, pxw::Alpha, quint8(b.size)}},
                            {{code(1), w("Петров П.П.")}, {code(2), w("Комитет по управлению имуществом")}});
        pxw::writeTable(QDir(src).filePath("Client.DB"),
                        {{"Id", pxw::Number}, {"Name", pxw::Alpha, 80}, {"Adres", pxw::Alpha, 120}, {"Boss", pxw::Alpha, 60}, {"Phone", pxw::Alpha, 30}},
                        {{250.0, w("ООО «Волга»"), w("443001, г. Самара, ул. Ленина, 1"), w("Сидоров С.С."), w("(846) 200-00-00")}});
        pxw::writeTable(QDir(src).filePath("Constant.db"),
                        {{"Vedom", pxw::Alpha, 120}, {"Mesto", pxw::Alpha, 60}, {"Name", pxw::Alpha, 120}, {"Boss", pxw::Alpha, 60}, {"Otv", pxw::Alpha, 60}},
                        {{w("Министерство"), w("г. Самара"), w("Управление делами"), w("Директор"), w("Секретарь")}});

        const ParadoxImportReport r = importParadox(src, dest, quiet());
        QCOMPARE(r.checkProblems, QStringList());
        for (const auto& t : r.tables) {
            QVERIFY2(!t.file.isEmpty(), qPrintable(t.table));
            QCOMPARE(t.refusedTotal(), 0);
            QCOMPARE(t.imported, t.read);
        }
        const QString memoText = QString::fromUtf8("Длинный текст. ").repeated(500) + QStringLiteral("\nконец");
        QCOMPARE(rowsOf(dest, "Doc_in"),
                 (QStringList{incomingText(5), QStringLiteral("1|1999-12-31|Р-1|<null>|-3|%1|<null>|<null>|<null>|Исполнено|<null>|32767|\n|<null>|2099-12-31|9").arg(memoText)}));
        QCOMPARE(rowsOf(dest, "Doc_out"),
                 (QStringList{"3|12.5|2010-01-02|01-02/17|Иванов И.И.|Ответ на запрос|4|250|2010-01-03|Отказать|2010-02-01",
                              "4|-7|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>"}));
        QCOMPARE(rowsOf(dest, "Doc_inA"), QStringList{incomingText(2, "А-9")});
        QCOMPARE(rowsOf(dest, "Doc_outA"), QStringList{"1|1|2001-05-06|7|<null>|<null>|<null>|1|<null>|<null>|<null>"});
        for (const char* t : {"Avtor", "Tip", "Isp_in", "Rez", "Rez2"})
            QCOMPARE(rowsOf(dest, t), (QStringList{"1|Петров П.П.", "2|Комитет по управлению имуществом"}));
        QCOMPARE(rowsOf(dest, "Client"), QStringList{"250|ООО «Волга»|443001, г. Самара, ул. Ленина, 1|Сидоров С.С.|(846) 200-00-00"});
        QCOMPARE(rowsOf(dest, "Constant"), QStringList{"Министерство|г. Самара|Управление делами|Директор|Секретарь"});
        // the kept count of cards on control follows the imported register
        QCOMPARE(rowsOf(dest, "Doc_in_OnControl"), QStringList{"В-17|1"});
    }

    // A new card never receives the Id of an imported archived card.
    void newCardsFollowArchivedIds()
    {
        const QString src = fresh("src"), dest = fresh("dest");
        pxw::writeTable(QDir(src).filePath("Doc_in.db"), incomingFields(), {incomingRow(4)});
        pxw::writeTable(QDir(src).filePath("Doc_inA.db"), incomingFields(), {incomingRow(40)});
        importParadox(src, dest, quiet());
        auto c = db::openSqlite(dbFile(dest));
        c->exec(QStringLiteral("INSERT INTO Doc_in (Nom) VALUES ('new')"));
        QCOMPARE(c->lastInsertId(), 41);
    }

    // The printed report shows the first refused rows; the log holds every one.
    void reportShowsFirstRefusalsLogAll()
    {
        const QString src = fresh("src"), dest = fresh("dest");
        QVector<Row> rows;
        for (int i = 1; i <= 25; ++i)
            rows.push_back({1LL, w("Тип ") + QByteArray::number(i)});
        pxw::writeTable(QDir(src).filePath("Tip.db"), {{"Id", pxw::Short}, {"Tip", pxw::Alpha, 40}}, rows);
        const ParadoxImportReport r = importParadox(src, dest, quiet());
        QVERIFY2(r.summary().contains(QStringLiteral("row 11: key repeated")), qPrintable(r.summary()));
        QVERIFY2(!r.summary().contains(QStringLiteral("row 12: ")), qPrintable(r.summary()));
        QVERIFY2(r.summary().contains(QStringLiteral("... and 14 more refused rows")), qPrintable(r.summary()));
        QFile log(r.logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        for (int row = 2; row <= 25; ++row)
            QVERIFY2(text.contains(QStringLiteral("Tip row %1: key repeated").arg(row)), qPrintable(text));
    }

    // A register card under the Id of another archived card is given a new one, so that
    // transferring it later cannot replace the archived card; the same card in both keeps its Id.
    void registerCardsNeverShareIdsWithOtherArchivedCards()
    {
        const QString src = fresh("src"), dest = fresh("dest");
        pxw::writeTable(QDir(src).filePath("Doc_in.db"), incomingFields(), {incomingRow(1, "А-1"), incomingRow(2, "Б-2"), incomingRow(3, "В-3")});
        pxw::writeTable(QDir(src).filePath("Doc_inA.db"), incomingFields(), {incomingRow(2, "Б-2"), incomingRow(3, "Г-4"), incomingRow(7, "Д-7")});
        const ParadoxImportReport r = importParadox(src, dest, quiet());
        QCOMPARE(rowsOf(dest, "Doc_in", "\"Id\""), (QStringList{incomingText(1, "А-1"), incomingText(2, "Б-2"), incomingText(8, "В-3")}));
        QCOMPARE(rowsOf(dest, "Doc_inA", "\"Id\""), (QStringList{incomingText(2, "Б-2"), incomingText(3, "Г-4"), incomingText(7, "Д-7")}));
        QVERIFY2(r.summary().contains(QStringLiteral("3 -> 8")), qPrintable(r.summary()));
        QCOMPARE(r.checkProblems, QStringList());
    }

    // Rows without a key get one after the rows that bring their own, so that none takes another's.
    void rowsWithoutKeyComeLast()
    {
        const QString src = fresh("src"), dest = fresh("dest");
        pxw::writeTable(QDir(src).filePath("Isp_in.db"), {{"Id", pxw::Short}, {"Isp", pxw::Alpha, 60}},
                        {{1LL, w("Первый")}, {QVariant(), w("Без кода")}, {2LL, w("Второй")}});
        const ParadoxTableReport t = importParadox(src, dest, quiet()).tables[6];
        QCOMPARE(t.imported, 3);
        QCOMPARE(rowsOf(dest, "Isp_in", "\"Id\""), (QStringList{"1|Первый", "2|Второй", "3|Без кода"}));
    }

    // The program's one row of constants is there whether or not the legacy directory has one.
    void keepsOneRowOfConstants_data()
    {
        QTest::addColumn<bool>("legacyTable");
        QTest::addColumn<bool>("replace");
        QTest::newRow("empty legacy table") << true << false;
        QTest::newRow("no legacy table, replacing") << false << true;
    }
    void keepsOneRowOfConstants()
    {
        QFETCH(bool, legacyTable);
        QFETCH(bool, replace);
        const QString src = fresh("src"), dest = fresh("dest");
        createDatabase(dest);
        if (replace) {
            auto c = db::openSqlite(dbFile(dest));
            c->exec(QStringLiteral("UPDATE Constant SET Name = 'old'"));
        }
        if (legacyTable)
            pxw::writeTable(QDir(src).filePath("Constant.db"), {{"Vedom", pxw::Alpha, 120}, {"Name", pxw::Alpha, 120}}, {});
        pxw::writeTable(QDir(src).filePath("Tip.db"), {{"Id", pxw::Short}, {"Tip", pxw::Alpha, 40}}, {{1LL, w("Письмо")}});
        importParadox(src, dest, quiet(false, replace));
        QCOMPARE(rowsOf(dest, "Constant"), QStringList{"<null>|<null>|<null>|<null>|<null>"});
    }

    void refusesBadRows_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("detail");
        QTest::newRow("registration number too long") << 2 << QVariant(w("В-1234567890")) << refusal::kTooLong << "Regnom holds 12 characters, at most 10";
        QTest::newRow("status that does not fit") << 9 << QVariant(w("На контроле")) << refusal::kTooLong << "Kontrol holds 11 characters, at most 9";
        QTest::newRow("key repeated") << 15 << QVariant(1LL) << refusal::kKeyRepeated << "Id 1 is already taken";
        QTest::newRow("date before the first day") << 1 << QVariant(QDate(1, 1, 1).addDays(-1)) << refusal::kDateRange << "Date holds day 0";
        QTest::newRow("date after 9999") << 8 << QVariant(QDate(9999, 12, 31).addDays(1)) << refusal::kDateRange << "Date_isp holds day 3652060";
    }
    void refusesBadRows()
    {
        QFETCH(int, field);
        QFETCH(QVariant, value);
        QFETCH(QString, reason);
        QFETCH(QString, detail);
        const QString src = fresh("src"), dest = fresh("dest");
        Row bad = incomingRow(2, "Б-2");
        bad[field] = value;
        // the legacy fields may be wider than the program's
        QVector<Field> fields = incomingFields();
        fields[2].size = 15;
        fields[9].size = 12;
        pxw::writeTable(QDir(src).filePath("Doc_in.db"), fields, {incomingRow(1, "А-1"), bad, incomingRow(3, "В-3")});
        const ParadoxImportReport r = importParadox(src, dest, quiet());
        const ParadoxTableReport& t = r.tables[0];
        QCOMPARE(t.read, 3);
        QCOMPARE(t.imported, 2);
        QCOMPARE(t.refused.value(reason), 1);
        QCOMPARE(t.refusals.size(), 1);
        QCOMPARE(t.refusals[0].row, 2);
        QVERIFY2(t.refusals[0].detail.contains(detail), qPrintable(t.refusals[0].detail));
        QCOMPARE(rowsOf(dest, "Doc_in"), (QStringList{incomingText(1, "А-1"), incomingText(3, "В-3")}));
        QFile log(r.logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QStringLiteral("Doc_in row 2: %1: ").arg(reason)), qPrintable(text));
        QVERIFY2(r.summary().contains(QStringLiteral("refused: 1 %1").arg(reason)), qPrintable(r.summary()));
        QVERIFY2(r.summary().contains(QStringLiteral("row 2: %1: ").arg(reason)), qPrintable(r.summary()));
    }

    // Codes too big for the 16-bit fields that refer to them, and fractions where whole codes belong.
    void refusesCodesOutOfRange_data()
    {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QString>("reason");
        QTest::newRow("long code beyond 16 bits") << QVariant(40000LL) << refusal::kDatabase;
        QTest::newRow("fraction") << QVariant(2.5) << refusal::kNumberRange;
        QTest::newRow("negative code that fits") << QVariant(-5.0) << QString();
    }
    void refusesCodesOutOfRange()
    {
        QFETCH(QVariant, id);
        QFETCH(QString, reason);
        const QString src = fresh("src"), dest = fresh("dest");
        const quint8 type = id.typeId() == QMetaType::Double ? pxw::Number : pxw::Long;
        pxw::writeTable(QDir(src).filePath("Tip.db"), {{"Id", type}, {"Tip", pxw::Alpha, 40}},
                        {{type == pxw::Number ? QVariant(1.0) : QVariant(1LL), w("Письмо")}, {id, w("Приказ")}});
        const ParadoxTableReport t = importParadox(src, dest, quiet()).tables[5];
        QCOMPARE(t.table, QStringLiteral("Tip"));
        QCOMPARE(t.imported, reason.isEmpty() ? 2 : 1);
        if (!reason.isEmpty())
            QCOMPARE(t.refused.value(reason), 1);
        QCOMPARE(scalar(dest, "SELECT count(*) FROM Tip"), t.imported);
    }

    // Damaged memos refuse their rows; damaged blocks the rows they hold; the rest comes over.
    void refusesRowsOfDamagedFiles_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("imported");
        QTest::addColumn<QString>("detail");
        QTest::newRow("memo pointer past the end") << Damage::MemoPastEnd << refusal::kBrokenMemo << 0 << "past the end of the memo file";
        QTest::newRow("memo file missing") << Damage::MemoFileMissing << refusal::kBrokenMemo << 0 << "memo file beside 'Doc_in.db' is missing";
        QTest::newRow("memo entry too small") << Damage::MemoEntryTooSmall << refusal::kBrokenMemo << 0 << "does not hold a memo";
        QTest::newRow("block pointer past the end") << Damage::ChainPastEnd << refusal::kBrokenBlock << 2 << "block 119 lies past the end";
        QTest::newRow("blocks in a loop") << Damage::ChainLoop << refusal::kBrokenBlock << 4 << "returns to block 1";
        QTest::newRow("block holding too many records") << Damage::BlockCount << refusal::kBrokenBlock << 4 << "block 2 declares records";
    }
    void refusesRowsOfDamagedFiles()
    {
        QFETCH(Damage, damage);
        QFETCH(QString, reason);
        QFETCH(int, imported);
        QFETCH(QString, detail);
        const QString src = fresh("src"), dest = fresh("dest");
        QVector<Row> rows;
        for (int i = 1; i <= 6; ++i)
            rows.push_back(incomingRow(i, "А"));
        pxw::Options o;
        o.rowsPerBlock = 2;
        const QString file = QDir(src).filePath("Doc_in.db");
        pxw::writeTable(file, incomingFields(), rows, o);
        ::damage(file, damage);
        pxw::writeTable(QDir(src).filePath("Tip.db"), {{"Id", pxw::Short}, {"Tip", pxw::Alpha, 40}}, {{1LL, w("Письмо")}});
        const ParadoxImportReport r = importParadox(src, dest, quiet());
        const ParadoxTableReport& t = r.tables[0];
        QCOMPARE(t.imported, imported);
        QCOMPARE(t.imported + t.refusedTotal(), 6);
        QCOMPARE(t.refused.value(reason), 6 - imported);
        bool named = false;
        for (const auto& x : t.refusals)
            named = named || x.detail.contains(detail);
        QVERIFY2(named, qPrintable(r.log()));
        QCOMPARE(scalar(dest, "SELECT count(*) FROM Doc_in"), imported);
        QCOMPARE(rowsOf(dest, "Tip"), QStringList{"1|Письмо"});
        QCOMPARE(r.checkProblems, QStringList());
    }

    // A register cut short: every row its header counts is accounted for, the rows that cannot
    // be read are refused with the reason, and the command says the import is incomplete.
    void cutShortRegisterAccountsForEveryRow_data()
    {
        QTest::addColumn<int>("keep");  // bytes of the file kept
        QTest::newRow("cut to its first block") << 4096;
        QTest::newRow("cut inside a block") << 6000;
        QTest::newRow("only its header") << 2048;
    }
    void cutShortRegisterAccountsForEveryRow()
    {
        QFETCH(int, keep);
        const QString src = fresh("src"), dest = fresh("dest");
        QVector<Row> rows;
        for (int i = 1; i <= 90; ++i)
            rows.push_back(incomingRow(i, "А"));
        const QString file = QDir(src).filePath("Doc_in.db");
        pxw::writeTable(file, incomingFields(), rows);
        QVERIFY(QFileInfo(file).size() > 3 * keep);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(keep));
        f.close();
        pxw::writeTable(QDir(src).filePath("Tip.db"), {{"Id", pxw::Short}, {"Tip", pxw::Alpha, 40}}, {{1LL, w("Письмо")}});

        const ParadoxImportReport r = importParadox(src, dest, quiet());
        const ParadoxTableReport& t = r.tables[0];
        QCOMPARE(t.declared, 90);
        QCOMPARE(t.imported + t.refusedTotal(), 90);
        QVERIFY(t.read < 90);
        QCOMPARE(t.unread, 90 - t.read);
        QCOMPARE(t.refused.value(refusal::kBrokenBlock), 90 - t.read);
        QCOMPARE(r.unreadRows(), 90 - t.read);
        QVERIFY2(r.summary().contains(QStringLiteral("could not be read")), qPrintable(r.summary()));
        QVERIFY2(r.log().contains(QStringLiteral("cut short")), qPrintable(r.log()));
        QCOMPARE(scalar(dest, "SELECT count(*) FROM Doc_in"), t.imported);

        // the command ends with a failure, the report on its output
        QProcess p;
        p.start(QStringLiteral(REGISTRON_DB_BIN), {"import-paradox", src, fresh("dest2"), "--dry-run"});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(out.contains(QStringLiteral("%1 broken block").arg(90 - t.read)), qPrintable(out));
    }

    // A table of the right name that holds none of its fields is refused by its name.
    void tableWithoutAnyKnownFieldIsRefusedByName()
    {
        const QString src = fresh("src"), dest = fresh("dest");
        pxw::writeTable(QDir(src).filePath("Tip.db"), {{"Kod", pxw::Short}, {"Naim", pxw::Alpha, 40}}, {{1LL, w("Письмо")}});
        QString message;
        try {
            importParadox(src, dest, quiet());
        } catch (const db::DbError& e) {
            message = e.message();
        }
        QVERIFY2(message.contains(QStringLiteral("Table Tip cannot be read")) && message.contains(QStringLiteral("none of its fields"))
                     && message.contains(QStringLiteral("Nothing was written")),
                 qPrintable(message));
        QVERIFY(!QFileInfo::exists(QDir(dest).filePath(db::Database::databaseFileName())));
    }

    // A table that cannot be read at all stops the import, names the table, and writes nothing.
    void unreadableTableStopsEverything_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("message");
        QTest::newRow("truncated header, new database") << QByteArray(40, '\x01') << false << "Table Tip cannot be read";
        QTest::newRow("no table, existing database") << QByteArray(4096, '\x00') << true << "Table Tip cannot be read";
        QTest::newRow("field of a wrong type") << QByteArray() << false << "its field Tip is date";
    }
    void unreadableTableStopsEverything()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, existing);
        QFETCH(QString, message);
        const QString src = fresh("src"), dest = fresh("dest");
        pxw::writeTable(QDir(src).filePath("Avtor.db"), {{"Id", pxw::Short}, {"Avtor", pxw::Alpha, 60}}, {{1LL, w("Петров")}});
        if (content.isEmpty())
            pxw::writeTable(QDir(src).filePath("Tip.db"), {{"Id", pxw::Short}, {"Tip", pxw::Date}}, {{1LL, QDate(2001, 1, 1)}});
        else {
            QFile f(QDir(src).filePath("TIP.DB"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        if (existing)
            createDatabase(dest);
        try {
            importParadox(src, dest, quiet());
            QFAIL("the import went on");
        } catch (const db::DbError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QVERIFY2(e.message().endsWith(QStringLiteral("Nothing was written.")), qPrintable(e.message()));
        }
        QCOMPARE(QFileInfo::exists(dbFile(dest)), existing);
        if (existing)
            QCOMPARE(scalar(dest, "SELECT count(*) FROM Avtor"), 0);
    }

    void refusesTableWithPassword()
    {
        const QString src = fresh("src"), dest = fresh("dest");
        const QString path = QDir(src).filePath("Tip.db");
        pxw::writeTable(path, {{"Id", pxw::Short}, {"Tip", pxw::Alpha, 40}}, {{1LL, w("Письмо")}});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(0x5C);
        f.write("\x12\x34\x56\x78", 4);
        f.close();
        try {
            importParadox(src, dest, quiet());
            QFAIL("a table with a password was read");
        } catch (const db::DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("Table Tip cannot be read")) && e.message().contains(QStringLiteral("password")), qPrintable(e.message()));
        }
        QVERIFY(!QFileInfo::exists(dbFile(dest)));
    }

    void destinationRules()
    {
        const QString src = fresh("src"), dest = fresh("dest");
        pxw::writeTable(QDir(src).filePath("Doc_in.db"), incomingFields(), {incomingRow(1), incomingRow(2)});

        // a dry run reports what would come over and writes nothing
        ParadoxImportReport r = importParadox(src, dest, quiet(true));
        QCOMPARE(r.tables[0].imported, 2);
        QVERIFY(!QFileInfo::exists(dbFile(dest)));
        QVERIFY(r.summary().contains(QStringLiteral("Nothing was written")));
        QVERIFY(QFileInfo::exists(r.logFile));
        QVERIFY(!r.logFile.startsWith(dest));

        importParadox(src, dest, quiet());
        QCOMPARE(scalar(dest, "SELECT count(*) FROM Doc_in"), 2);

        // the destination holds data now: refused, unless replacing
        pxw::writeTable(QDir(src).filePath("Doc_in.db"), incomingFields(), {incomingRow(7)});
        QVERIFY_THROWS_EXCEPTION(db::DbError, importParadox(src, dest, quiet()));
        QVERIFY_THROWS_EXCEPTION(db::DbError, importParadox(src, dest, quiet(true)));
        QCOMPARE(scalar(dest, "SELECT count(*) FROM Doc_in"), 2);
        importParadox(src, dest, quiet(false, true));
        QCOMPARE(rowsOf(dest, "Doc_in"), QStringList{incomingText(7)});
        QCOMPARE(rowsOf(dest, "Doc_in_OnControl"), QStringList{"В-17|1"});
        QCOMPARE(checkDatabase(dest), QStringList());

        // an empty database made before takes the import without --replace
        const QString made = fresh("made");
        createDatabase(made);
        QCOMPARE(importParadox(src, made, quiet()).tables[0].imported, 1);

        QVERIFY_THROWS_EXCEPTION(db::DbError, importParadox(fresh("nothing"), fresh("dest"), quiet()));
    }

    void codePages_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1251 by default") << QString() << w("Исполнено") << QStringLiteral("Исполнено");
        QTest::newRow("866 by number") << "866" << QByteArray("\x88\xe1\xaf\xae\xab\xad\xa5\xad\xae") << QStringLiteral("Исполнено");
        QTest::newRow("koi8-r by name") << "KOI8-R" << QByteArray("\xe9\xd3\xd0\xcf\xcc\xce\xc5\xce\xcf") << QStringLiteral("Исполнено");
    }
    void codePages()
    {
        QFETCH(QString, codePage);
        QFETCH(QByteArray, stored);
        QFETCH(QString, expected);
        const QString src = fresh("src"), dest = fresh("dest");
        pxw::writeTable(QDir(src).filePath("Tip.db"), {{"Id", pxw::Short}, {"Tip", pxw::Alpha, 40}}, {{1LL, stored}});
        ParadoxImportOptions o = quiet();
        if (!codePage.isEmpty())
            o.codePage = codePage;
        importParadox(src, dest, o);
        QCOMPARE(rowsOf(dest, "Tip"), QStringList{QStringLiteral("1|") + expected});
        // the length limit counts characters, not bytes
        QCOMPARE(QString(expected).size(), 9);
    }

    void refusesUnknownCodePage_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::newRow("unknown") << "no-such-page";
        QTest::newRow("multi-byte") << "936";
    }
    void refusesUnknownCodePage()
    {
        QFETCH(QString, codePage);
        const QString src = fresh("src");
        pxw::writeTable(QDir(src).filePath("Tip.db"), {{"Id", pxw::Short}, {"Tip", pxw::Alpha, 40}}, {{1LL, w("Письмо")}});
        ParadoxImportOptions o = quiet();
        o.codePage = codePage;
        QVERIFY_THROWS_EXCEPTION(db::DbError, importParadox(src, fresh("dest"), o));
    }

    // The command as the user runs it: the report printed, the log written, the source untouched.
    void importCommand()
    {
        const QString src = fresh("src"), dest = fresh("dest") + QStringLiteral("/Doc");
        pxw::writeTable(QDir(src).filePath("Doc_in.db"), incomingFields(), {incomingRow(1), incomingRow(1)});
        QFile f(QDir(src).filePath("Doc_in.db"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        QFile lock(QDir(src).filePath("PDOXUSRS.LCK"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        QFile::setPermissions(QDir(src).filePath("Doc_in.db"), QFileDevice::ReadOwner);
        QFile::setPermissions(QDir(src).filePath("Doc_in.mb"), QFileDevice::ReadOwner);

        const auto run = [](const QStringList& args, int* code) {
            QProcess p;
            p.start(QStringLiteral(REGISTRON_DB_BIN), args);
            if (!p.waitForFinished(120000))
                qFatal("registron-db did not finish");
            *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        };
        int code = -1;
        QString out = run({"import-paradox", src, dest, "--dry-run"}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(out.contains(QStringLiteral("Nothing was written")), qPrintable(out));
        out = run({"import-paradox", src, dest, "--codepage", "1251"}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("Doc_in +Doc_in.db +2 +1 +1"))), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("refused: 1 key repeated")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("is in order")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("lock files are beside the tables (PDOXUSRS.LCK)")), qPrintable(out));
        const QStringList logs = QDir(dest).entryList({"import-paradox-*.log"});
        QCOMPARE(logs.size(), 1);
        out = run({"import-paradox", src, dest}, &code);
        QCOMPARE(code, 1);
        QVERIFY2(out.contains(QStringLiteral("--replace")), qPrintable(out));
        run({"import-paradox", src}, &code);
        QCOMPARE(code, 2);
        run({"import-paradox", src, dest, "--bogus"}, &code);
        QCOMPARE(code, 2);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // The progress of a big table is told as it is read, from the start to its whole file.
    void tellsProgressOfBigTables()
    {
        const QString src = fresh("src"), dest = fresh("dest");
        QVector<Row> rows;
        for (int i = 1; i <= 20000; ++i)
            rows.push_back({qlonglong(i % 30000), w("Исполнитель ") + QByteArray::number(i)});
        pxw::writeTable(QDir(src).filePath("Isp_in.db"), {{"Id", pxw::Long}, {"Isp", pxw::Alpha, 60}}, rows);
        const qint64 size = QFileInfo(QDir(src).filePath("Isp_in.db")).size();
        QVector<qint64> told;
        ParadoxImportOptions o = quiet();
        o.progress = [&](const QString& table, qint64 done, qint64 total) {
            QCOMPARE(table, QStringLiteral("Isp_in"));
            QCOMPARE(total, size);
            told << done;
        };
        importParadox(src, dest, o);
        QVERIFY2(told.size() > 5, qPrintable(QString::number(told.size())));
        QVERIFY(std::is_sorted(told.begin(), told.end()));
        QCOMPARE(told.back(), size);
    }

    // The register's cards went into the text index a few dozen at a time: the import merges
    // it into one stretch before it commits, telling how far it is, so that the first searches
    // after it are quick; the cards are all found.
    void importLeavesTheTextIndexMerged()
    {
        const QString src = fresh("src"), dest = fresh("dest");
        QVector<Row> rows;
        for (int i = 1; i <= 600; ++i) {
            Row r = incomingRow(i);
            r[5] = w("О ремонте кровли, дом ") + QByteArray::number(i);
            rows.push_back(r);
        }
        pxw::writeTable(QDir(src).filePath("Doc_in.db"), incomingFields(), rows);
        QVector<qint64> told;
        QStringList labels;
        ParadoxImportOptions o = quiet();
        o.merging = [&](const QString& index, qint64 done, qint64 total) {
            labels << index;
            QVERIFY(done <= total);
            told << done;
            if (done == total)
                told << -1;  // each index ends whole
        };
        const ParadoxImportReport r = importParadox(src, dest, o);
        QVERIFY2(r.checkProblems.isEmpty(), qPrintable(r.checkProblems.join('\n')));
        QVERIFY(labels.contains(QStringLiteral("Doc_in (Doc_in_words)")));
        QVERIFY(told.contains(-1));
        auto c = db::openSqlite(QDir(dest).filePath(db::Database::databaseFileName()));
        const auto scalar = [&](const QString& sql) {
            auto st = c->prepare(sql);
            return db::readValue(*st).toLongLong();
        };
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Doc_in_words_pending")), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Doc_in_words WHERE Doc_in_words MATCH '\"кровли, дом 12\"'")), 11);
        // merged already: merging again finds nothing to do (the command's own row alone)
        c->exec(QStringLiteral("INSERT INTO Doc_in_words (Doc_in_words) VALUES ('optimize')"));
        QCOMPARE(scalar(QStringLiteral("SELECT total_changes()")), 1);
    }

    // Stopped while it reads the tables or while it merges the index, the import writes
    // nothing and leaves no database where it made one.
    void stoppedImportWritesNothing_data()
    {
        QTest::addColumn<bool>("merging");
        QTest::newRow("reading the tables") << false;
        QTest::newRow("merging the text index") << true;
    }
    void stoppedImportWritesNothing()
    {
        QFETCH(bool, merging);
        const QString src = fresh("src"), dest = fresh("dest") + QStringLiteral("/Doc");
        QVector<Row> rows;
        for (int i = 1; i <= 5000; ++i)
            rows.push_back(incomingRow(i));
        pxw::writeTable(QDir(src).filePath("Doc_in.db"), incomingFields(), rows);
        bool asked = false, stop = false;
        ParadoxImportOptions o = quiet();
        o.progress = [&](const QString&, qint64, qint64) { stop = stop || !merging; };
        o.merging = [&](const QString&, qint64, qint64) { stop = stop || merging; };
        o.stop = [&] {
            asked = asked || stop;
            return stop;
        };
        try {
            importParadox(src, dest, o);
            QFAIL("the import went on");
        } catch (const db::DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("stopped")) && e.message().contains(QStringLiteral("Nothing was written")), qPrintable(e.message()));
        }
        QVERIFY(asked);
        QVERIFY(!QFileInfo::exists(QDir(dest).filePath(db::Database::databaseFileName())));
    }

    void importCommandIntoAlias()
    {
        const QString src = fresh("src"), config = fresh("config"), dest = fresh("aliased");
        pxw::writeTable(QDir(src).filePath("Tip.db"), {{"Id", pxw::Short}, {"Tip", pxw::Alpha, 40}}, {{1LL, w("Письмо")}});
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(REGISTRON_DB_BIN), {"alias", "Doc", dest});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        p.setWorkingDirectory(fresh("elsewhere"));
        p.start(QStringLiteral(REGISTRON_DB_BIN), {"import-paradox", src, "Doc"});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(rowsOf(dest, "Tip"), QStringList{"1|Письмо"});
    }

    // ---- damaged files ---------------------------------------------------------------------

    // Truncated and bit-flipped copies of the legacy files and of a register with memos: each
    // is read to the end or refused with a reason, never a crash or a hang.
    void survivesDamagedFiles()
    {
        const int cases = qEnvironmentVariableIsSet("REGISTRON_FUZZ_CASES") ? qEnvironmentVariableIntValue("REGISTRON_FUZZ_CASES") : 300;
        const quint32 seed = qEnvironmentVariableIsSet("REGISTRON_FUZZ_SEED") ? quint32(qEnvironmentVariableIntValue("REGISTRON_FUZZ_SEED")) : 1251;
        const QString made = fresh("made");
        QVector<Row> rows;
        for (int i = 1; i <= 40; ++i) {
            Row r = incomingRow(i);
            r[5] = w("Текст ").repeated(i * 20);
            rows << r;
        }
        pxw::writeTable(QDir(made).filePath("Doc_in.db"), incomingFields(), rows);
        struct Pair {
            QString db, mb;
        };
        const QVector<Pair> originals{{fixture("NOTE1251.DB"), fixture("NOTE1251.MB")}, {fixture("fmemo.db"), fixture("fmemo.mb")},
                                      {fixture("memo.db"), fixture("memo.mb")},         {fixture("date5.db"), {}},
                                      {fixture("long.db"), {}},                         {fixture("logical.db"), {}},
                                      {QDir(made).filePath("Doc_in.db"), QDir(made).filePath("Doc_in.mb")}};
        QRandomGenerator rng(seed);
        int refusedFiles = 0, readRows = 0, brokenValues = 0;
        for (int n = 0; n < cases; ++n) {
            const Pair& p = originals[int(rng.bounded(quint32(originals.size())))];
            const QString dir = fresh("fuzz");
            const bool memoSide = !p.mb.isEmpty() && rng.bounded(3u) == 0;
            QString target;
            for (const QString& from : {p.db, p.mb}) {
                if (from.isEmpty())
                    continue;
                const QString to = QDir(dir).filePath(from == p.db ? QStringLiteral("Doc_in.db") : QStringLiteral("Doc_in.mb"));
                QFile in(from);
                QVERIFY(in.open(QIODevice::ReadOnly));
                QByteArray b = in.readAll();
                if ((from == p.mb) == memoSide) {
                    if (rng.bounded(4u) == 0)
                        b.truncate(qsizetype(rng.bounded(quint32(b.size()))));
                    const int flips = 1 + int(rng.bounded(8u));
                    for (int k = 0; k < flips && !b.isEmpty(); ++k) {
                        // mostly in the header and block headers, where pointers and counts are
                        const quint32 at = rng.bounded(3u) == 0 ? rng.bounded(quint32(std::min<qsizetype>(b.size(), 0x900))) : rng.bounded(quint32(b.size()));
                        b[at] = char(b[at] ^ (1 << rng.bounded(8u)));
                    }
                }
                QFile out(to);
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write(b);
                if (from == p.db)
                    target = to;
            }
            try {
                auto t = paradox::Table::open(target);
                paradox::Table::Row r;
                qint64 guard = 0;
                while (t->next(r)) {
                    QVERIFY2(++guard <= 100000, "the reading does not end");
                    ++readRows;
                    for (int i = 0; i < t->fields().size(); ++i)
                        brokenValues += t->value(r, i).kind == paradox::Value::Kind::Broken;
                }
            } catch (const db::DbError& e) {
                QVERIFY(!e.message().isEmpty());
                ++refusedFiles;
            }
            // now and then the whole import over the damaged copy
            if (n % 25 == 0) {
                try {
                    const ParadoxImportReport r = importParadox(dir, QDir(dir).filePath(QStringLiteral("db")), quiet(true));
                    QVERIFY(r.tables[0].imported + r.tables[0].refusedTotal() >= 0);
                } catch (const db::DbError& e) {
                    QVERIFY(!e.message().isEmpty());
                }
            }
            QDir(dir).removeRecursively();
        }
        qInfo("%d damaged copies: %d refused as tables, %d rows read, %d values refused", cases, refusedFiles, readRows, brokenValues);
    }
};

QTEST_GUILESS_MAIN(TstParadox)
#include "tst_paradox.moc"
