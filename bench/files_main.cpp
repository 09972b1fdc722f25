// registron-bench-files DIR [--pg CONNECTION]: the figures of the files kept with the cards,
// each against the raw work in the same run, printed as "RATIO <name> <value>" lines at the end.
//
// attach_file                 a 20 MB PDF attached to a card (hashed, stored in parts, listed),
//                             against raw SQLite writing the same bytes in the same parts with
//                             its incremental blob I/O in one transaction
// attach_memory_mb            growth of the resident memory's peak over those attachments
// open_attachment_first_page  a 100-page scanned PDF's first page shown by the viewer from
//                             the database, against Qt PDF rendering it from a plain file
// transfer_with_files         the archive transfer of cards that have two files each, against
//                             the same transfer of cards that have none
// pg_*                        the same on a PostgreSQL server (CONNECTION, a role that may create
//                             databases; without it a private cluster started for the run),
//                             pg_attach_file against raw libpq inserting the same parts as binary
//                             bytea parameters of one prepared statement in one transaction
#include "data/attachments.h"
#include "data/dm1.h"
#include "db/database.h"
#include "db/pg_backend.h"
#include "files/viewer.h"
#include "schema/schema.h"

#include "pgserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <algorithm>
#include <functional>
#include <iostream>
#include <malloc.h>
#include <unistd.h>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

// letters attached in each attach figure
constexpr int kLetters = 9;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key) && line.size() > qsizetype(strlen(key)) && line[qsizetype(strlen(key))] == ':')
            return line.mid(qsizetype(strlen(key)) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The growth of the resident memory's peak over what runs between the two: the peak is set
// back to the memory in use at the start (Linux's clear_refs), so that what an earlier figure
// reached does not hide it.
class PeakGrowth {
public:
    PeakGrowth()
    {
        // what earlier figures freed goes back first, so that it is not counted as room in hand
        malloc_trim(0);
        QFile f(QStringLiteral("/proc/self/clear_refs"));
        if (f.open(QIODevice::WriteOnly))
            f.write("5");
        m_start = statusKb("VmRSS");
    }
    double mb() const { return (statusKb("VmHWM") - m_start) / 1024.0; }

private:
    long m_start = 0;
};

QString makeBytes(const QString& path, qint64 size, quint32 seed)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray b(1 << 20, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (qint64 done = 0; done < size; done += b.size()) {
        g.fillRange(reinterpret_cast<quint32*>(b.data()), b.size() / 4);
        f.write(b.constData(), std::min<qint64>(b.size(), size - done));
    }
    return path;
}

QString makeScannedPdf(const QString& path, int pages)
{
    QPdfWriter w(path);
    w.setResolution(150);
    QPainter p(&w);
    QImage scan(620, 877, QImage::Format_Grayscale8);
    QRandomGenerator g(5);
    for (int i = 0; i < pages; ++i) {
        if (i)
            w.newPage();
        for (int y = 0; y < scan.height(); ++y) {
            uchar* line = scan.scanLine(y);
            for (int x = 0; x < scan.width(); ++x)
                line[x] = uchar(240 + (g.generate() % 16));
        }
        p.drawImage(QRect(0, 0, w.width(), w.height()), scan);
    }
    return path;
}

// The raw work of one attachment: the bytes in the same parts, each row's blob written in
// place, in one transaction.
double rawInsert(const QString& dbFile, const QString& source)
{
    sqlite3* h = nullptr;
    sqlite3_open(dbFile.toUtf8().constData(), &h);
    sqlite3_exec(h, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    sqlite3_exec(h, "CREATE TABLE IF NOT EXISTS raw_part (c INTEGER, n INTEGER, d BLOB)", nullptr, nullptr, nullptr);
    QElapsedTimer t;
    t.start();
    QFile f(source);
    f.open(QIODevice::ReadOnly);
    QByteArray buf(int(files::kPartSize), Qt::Uninitialized);
    sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO raw_part VALUES (1, ?, zeroblob(?))", -1, &ins, nullptr);
    qint64 n = 0;
    int part = 0;
    while ((n = f.read(buf.data(), buf.size())) > 0) {
        sqlite3_bind_int(ins, 1, ++part);
        sqlite3_bind_int64(ins, 2, n);
        sqlite3_step(ins);
        sqlite3_reset(ins);
        sqlite3_blob* b = nullptr;
        sqlite3_blob_open(h, "main", "raw_part", "d", sqlite3_last_insert_rowid(h), 1, &b);
        sqlite3_blob_write(b, buf.constData(), int(n), 0);
        sqlite3_blob_close(b);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = t.nsecsElapsed() / 1e6;
    sqlite3_exec(h, "DELETE FROM raw_part", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    return ms;
}

// The 20 MB letters of the attach figures, each of other bytes (none is stored already), all
// written before the first is timed, so that no figure pays for the writing of the next file.
QStringList letters(const QString& root, const QString& prefix, int n, quint32 seed)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << makeBytes(root + QStringLiteral("/%1%2.pdf").arg(prefix).arg(i), 20 << 20, seed + quint32(i));
    ::sync();
    return out;
}

// Ours and raw on each letter, turn and turn about which goes first, so that what the machine
// or the server does in the background falls on both alike; medians in ms.
std::pair<double, double> inTurns(const QStringList& sources, const std::function<void(const QString&)>& ours, const std::function<double(const QString&)>& raw)
{
    std::vector<double> a, b;
    for (int i = 0; i < sources.size(); ++i) {
        const auto timeOurs = [&] {
            QElapsedTimer t;
            t.start();
            ours(sources[i]);
            a.push_back(t.nsecsElapsed() / 1e6);
        };
        if (i % 2)
            timeOurs();
        b.push_back(raw(sources[i]));
        if (i % 2 == 0)
            timeOurs();
    }
    return {median(a), median(b)};
}

void alias(const QString& dir)
{
    db::Database::closeAll();
    db::Database::writeAlias(QStringLiteral("Doc"), {db::Database::fileDriver(), dir, {}, {}});
}

void serverAlias(const QString& connection)
{
    db::Database::closeAll();
    db::Database::writeAlias(QStringLiteral("Doc"), {db::Database::serverDriver(), {}, {}, connection});
}

[[noreturn]] void failPg(PGconn* h, const std::string& what) { throw std::runtime_error(what + ": " + PQerrorMessage(h)); }

void execPg(PGconn* h, const char* sql)
{
    PGresult* r = PQexec(h, sql);
    const ExecStatusType st = PQresultStatus(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        failPg(h, sql);
}

// The raw work of one attachment on the server: the bytes in the same parts, each part one
// binary bytea parameter of a statement prepared once, in one transaction; the table's value
// stored out of line uncompressed as ours is.
double rawPgInsert(PGconn* h, const QString& source, const char* statement = "part", const char* empty = "TRUNCATE raw_part")
{
    QElapsedTimer t;
    t.start();
    QFile f(source);
    f.open(QIODevice::ReadOnly);
    QByteArray buf(int(files::kPartSize), Qt::Uninitialized);
    execPg(h, "BEGIN");
    qint64 n = 0;
    int part = 0;
    while ((n = f.read(buf.data(), buf.size())) > 0) {
        const std::string number = std::to_string(++part);
        const char* values[2] = {number.c_str(), buf.constData()};
        const int lengths[2] = {0, int(n)};
        const int formats[2] = {0, 1};
        PGresult* r = PQexecPrepared(h, statement, 2, values, lengths, formats, 0);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            failPg(h, "insert a part");
    }
    execPg(h, "COMMIT");
    const double ms = t.nsecsElapsed() / 1e6;
    execPg(h, empty);
    return ms;
}

// A database of its own on the server, made afresh with the program's tables.
std::unique_ptr<db::Connection> freshServerDb(db::Connection& admin, const QString& server, const QString& name, QString* connection)
{
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    admin.exec(QStringLiteral("CREATE DATABASE %1").arg(name));
    *connection = bench::withDatabase(server, name);
    auto c = db::openPostgres(*connection);
    tools::createTables(*c);
    return c;
}

// Cards already executed, ready for the transfer.
void executedCards(db::Connection& c, int cards)
{
    auto st = c.prepareInsert(QStringLiteral("Doc_in"), {QStringLiteral("Regnom"), QStringLiteral("Kontrol")});
    c.begin(true);
    for (int i = 1; i <= cards; ++i) {
        st->bind(0, QByteArray::number(i));
        st->bind(1, QStringLiteral("Исполнено").toUtf8());
        db::readValue(*st);
    }
    c.commit();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/registron-bench-files");
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    std::vector<std::pair<std::string, double>> ratios;

    // --- attach_file
    {
        const QString dir = root + QStringLiteral("/attach");
        tools::createDatabase(dir);
        const QString file = QDir(dir).filePath(db::Database::databaseFileName());
        auto c = db::openDatabaseFile(file);
        c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('1')"));
        const QStringList sources = letters(root, QStringLiteral("letter"), kLetters, 1);
        const PeakGrowth growth;
        const auto [ours, raw] = inTurns(
            sources, [&](const QString& src) { files::addFile(*c, QStringLiteral("Doc_in"), 1, src); }, [&](const QString& src) { return rawInsert(file, src); });
        ratios.push_back({"attach_file", ours / raw});
        ratios.push_back({"attach_memory_mb", growth.mb()});
        std::cout << "# attach_file ours " << ours << " ms, raw " << raw << " ms" << std::endl;
        for (const QString& src : sources)
            QFile::remove(src);
    }

    // --- open_attachment_first_page
    {
        const QString dir = root + QStringLiteral("/open");
        tools::createDatabase(dir);
        alias(dir);
        const QString pdf = makeScannedPdf(root + QStringLiteral("/scan.pdf"), 100);
        auto c = db::openDatabaseFile(QDir(dir).filePath(db::Database::databaseFileName()));
        c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('1')"));
        const files::Attachment a = files::addFile(*c, QStringLiteral("Doc_in"), 1, pdf);
        std::vector<double> ours, raw;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            {
                files::Viewer v;
                v.load(files::open(*c, a), a.type, a.name);
                const QImage img = v.pageImage();
                if (img.isNull())
                    return 1;
                ours.push_back(t.nsecsElapsed() / 1e6);
                t.restart();
                QPdfDocument d;
                d.load(pdf);
                const QImage plain = d.render(0, (d.pagePointSize(0) * (v.logicalDpiX() / 72.0)).toSize());
                raw.push_back(t.nsecsElapsed() / 1e6);
            }
        }
        ratios.push_back({"open_attachment_first_page", median(ours) / median(raw)});
        std::cout << "# open_attachment_first_page ours " << median(ours) << " ms, raw " << median(raw) << " ms" << std::endl;
    }

    // --- transfer_with_files
    {
        const int cards = 300;
        std::vector<double> times[2];
        for (int withFiles = 0; withFiles < 2; ++withFiles) {
            const QString dir = root + QStringLiteral("/transfer%1").arg(withFiles);
            tools::createDatabase(dir);
            {
                auto c = db::openDatabaseFile(QDir(dir).filePath(db::Database::databaseFileName()));
                c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                       "SELECT CAST(i AS VARCHAR(10)), 'Исполнено' FROM n")
                            .arg(cards));
                if (withFiles) {
                    const QString src = makeBytes(root + QStringLiteral("/scan.bin"), 3 << 20, 9);
                    for (int i = 1; i <= cards; ++i) {
                        files::addFile(*c, QStringLiteral("Doc_in"), i, src);
                        files::addFile(*c, QStringLiteral("Doc_in"), i, src);  // a second name of the same scan
                    }
                }
            }
            alias(dir);
            TDM1 dm;
            for (int i = 0; i < cards; ++i) {
                QElapsedTimer t;
                t.start();
                dm.transferIncoming();
                times[withFiles].push_back(t.nsecsElapsed() / 1e6);
            }
        }
        ratios.push_back({"transfer_with_files", median(times[1]) / median(times[0])});
        std::cout << "# transfer ours " << median(times[1]) << " ms, without files " << median(times[0]) << " ms" << std::endl;
    }

    // --- the same on PostgreSQL
    try {
        QString given;
        for (int i = 2; i + 1 < argc; ++i)
            if (QByteArrayView(argv[i]) == "--pg")
                given = QString::fromLocal8Bit(argv[i + 1]);
        std::unique_ptr<bench::PrivateServer> own;
        if (given.isEmpty())
            own = std::make_unique<bench::PrivateServer>();
        const QString server = given.isEmpty() ? own->connection() : given;
        auto admin = db::openPostgres(server);
        {
            auto v = admin->prepare(QStringLiteral("SELECT version()"));
            std::cout << "# " << db::readValue(*v).toString().toStdString() << std::endl;
        }

        // pg_attach_file
        {
            QString conn;
            auto c = freshServerDb(*admin, server, QStringLiteral("registron_bench_files"), &conn);
            c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('1')"));
            const qint64 card = db::readValue(*c->prepare(QStringLiteral("SELECT min(\"Id\") FROM \"Doc_in\""))).toLongLong();
            PGconn* h = PQconnectdb(conn.toUtf8().constData());
            if (PQstatus(h) != CONNECTION_OK)
                failPg(h, "connect");
            execPg(h, "CREATE TABLE raw_part (c integer, n integer, d bytea)");
            execPg(h, "ALTER TABLE raw_part ALTER COLUMN d SET STORAGE EXTERNAL");
            PGresult* prep = PQprepare(h, "part", "INSERT INTO raw_part VALUES (1, $1::integer, $2::bytea)", 0, nullptr);
            if (PQresultStatus(prep) != PGRES_COMMAND_OK)
                failPg(h, "prepare");
            PQclear(prep);
            prep = PQprepare(h, "own", "INSERT INTO files_part (content, part, data) VALUES (-1, $1::integer, $2::bytea)", 0, nullptr);
            if (PQresultStatus(prep) != PGRES_COMMAND_OK)
                failPg(h, "prepare");
            PQclear(prep);
            const QStringList sources = letters(root, QStringLiteral("pgletter"), kLetters, 101);
            const PeakGrowth growth;
            const auto [ours, raw] = inTurns(
                sources, [&](const QString& src) { files::addFile(*c, QStringLiteral("Doc_in"), card, src); }, [&](const QString& src) { return rawPgInsert(h, src); });
            ratios.push_back({"pg_attach_file", ours / raw});
            ratios.push_back({"pg_attach_memory_mb", growth.mb()});
            // what the program's own table of parts costs the raw work (its keys, its trigger of notifications)
            std::vector<double> own;
            for (const QString& src : sources)
                own.push_back(rawPgInsert(h, src, "own", "DELETE FROM files_part WHERE content = -1"));
            std::cout << "# pg_attach_file ours " << ours << " ms, raw libpq " << raw << " ms; raw into the program's table of parts " << median(own)
                      << " ms" << std::endl;
            for (const QString& src : sources)
                QFile::remove(src);
            PQfinish(h);
        }

        // pg_open_attachment_first_page
        {
            QString conn;
            auto c = freshServerDb(*admin, server, QStringLiteral("registron_bench_files_open"), &conn);
            c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('1')"));
            const qint64 card = db::readValue(*c->prepare(QStringLiteral("SELECT min(\"Id\") FROM \"Doc_in\""))).toLongLong();
            const QString pdf = root + QStringLiteral("/scan.pdf");
            const files::Attachment a = files::addFile(*c, QStringLiteral("Doc_in"), card, pdf);
            std::vector<double> ours, raw;
            for (int i = 0; i < 5; ++i) {
                QElapsedTimer t;
                t.start();
                files::Viewer v;
                v.load(files::open(*c, a), a.type, a.name);
                if (v.pageImage().isNull())
                    return 1;
                ours.push_back(t.nsecsElapsed() / 1e6);
                t.restart();
                QPdfDocument d;
                d.load(pdf);
                const QImage plain = d.render(0, (d.pagePointSize(0) * (v.logicalDpiX() / 72.0)).toSize());
                raw.push_back(t.nsecsElapsed() / 1e6);
            }
            ratios.push_back({"pg_open_attachment_first_page", median(ours) / median(raw)});
            std::cout << "# pg_open_attachment_first_page ours " << median(ours) << " ms, raw " << median(raw) << " ms" << std::endl;
        }

        // pg_transfer_with_files: the cards' two attachments each made in SQL from one stored
        // file (what the transfer moves is the attachment rows, never the bytes)
        {
            const int cards = 300;
            std::vector<double> times[2];
            for (int withFiles = 0; withFiles < 2; ++withFiles) {
                QString conn;
                {
                    auto c = freshServerDb(*admin, server, QStringLiteral("registron_bench_files_t%1").arg(withFiles), &conn);
                    executedCards(*c, cards);
                    if (withFiles) {
                        const QString src = makeBytes(root + QStringLiteral("/scan.bin"), 3 << 20, 9);
                        const qint64 first = db::readValue(*c->prepare(QStringLiteral("SELECT min(\"Id\") FROM \"Doc_in\""))).toLongLong();
                        const files::Attachment a = files::addFile(*c, QStringLiteral("Doc_in"), first, src);
                        const QString att = c->quote(files::kAttachments);
                        const QString cols = QStringLiteral("\"Place\", \"Card\", \"Name\", \"Type\", \"Size\", \"Hash\", \"Content\", \"Added_at\", \"Added_by\"");
                        c->exec(QStringLiteral("INSERT INTO %1 (%2) SELECT a.\"Place\", k.\"Id\", a.\"Name\", a.\"Type\", a.\"Size\", a.\"Hash\", a.\"Content\", "
                                               "a.\"Added_at\", a.\"Added_by\" FROM %1 a CROSS JOIN %3 k WHERE a.\"Id\" = %4 AND k.\"Id\" <> %5")
                                    .arg(att, cols, c->quote(QStringLiteral("Doc_in")))
                                    .arg(a.id)
                                    .arg(first));
                        c->exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %1").arg(att, cols));  // a second name of the same scan
                        c->exec(QStringLiteral("ANALYZE"));
                        if (db::readValue(*c->prepare(QStringLiteral("SELECT count(*) FROM %1").arg(att))).toLongLong() != 2 * cards)
                            throw std::runtime_error("the cards did not get their files");
                    }
                }
                serverAlias(conn);
                TDM1 dm;
                for (int i = 0; i < cards; ++i) {
                    QElapsedTimer t;
                    t.start();
                    dm.transferIncoming();
                    times[withFiles].push_back(t.nsecsElapsed() / 1e6);
                }
            }
            db::Database::closeAll();
            ratios.push_back({"pg_transfer_with_files", median(times[1]) / median(times[0])});
            std::cout << "# pg_transfer ours " << median(times[1]) << " ms, without files " << median(times[0]) << " ms" << std::endl;
        }
        for (const QString& name : {QStringLiteral("registron_bench_files"), QStringLiteral("registron_bench_files_open"), QStringLiteral("registron_bench_files_t0"),
                                    QStringLiteral("registron_bench_files_t1")})
            admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    } catch (const std::exception& e) {
        std::cerr << "PostgreSQL figures: " << e.what() << std::endl;
        return 1;
    }

    for (const auto& [name, value] : ratios)
        std::cout << "RATIO " << name << ' ' << value << std::endl;
    return 0;
}
