// registron-bench-files DIR: the figures of the files kept with the cards, each against the raw
// work in the same run, printed as "RATIO <name> <value>" lines at the end.
//
// attach_file                 a 20 MB PDF attached to a card (hashed, stored in parts, listed),
//                             against raw SQLite writing the same bytes in the same parts with
//                             its incremental blob I/O in one transaction
// attach_memory_mb            growth of the resident memory's peak over those attachments
// open_attachment_first_page  a 100-page scanned PDF's first page shown by the viewer from
//                             the database, against Qt PDF rendering it from a plain file
// transfer_with_files         the archive transfer of cards that have two files each, against
//                             the same transfer of cards that have none
#include "data/attachments.h"
#include "data/dm1.h"
#include "db/database.h"
#include "files/viewer.h"
#include "schema/schema.h"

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
#include <iostream>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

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

void alias(const QString& dir)
{
    db::Database::closeAll();
    db::Database::writeAlias(QStringLiteral("Doc"), {db::Database::fileDriver(), dir, {}, {}});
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
        std::vector<double> ours, raw;
        const long before = peakKb();
        for (int i = 0; i < 5; ++i) {
            const QString src = makeBytes(root + QStringLiteral("/letter%1.pdf").arg(i), 20 << 20, quint32(i + 1));
            raw.push_back(rawInsert(file, src));
            QElapsedTimer t;
            t.start();
            files::addFile(*c, QStringLiteral("Doc_in"), 1, src);
            ours.push_back(t.nsecsElapsed() / 1e6);
            QFile::remove(src);
        }
        ratios.push_back({"attach_file", median(ours) / median(raw)});
        ratios.push_back({"attach_memory_mb", (peakKb() - before) / 1024.0});
        std::cout << "# attach_file ours " << median(ours) << " ms, raw " << median(raw) << " ms" << std::endl;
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

    for (const auto& [name, value] : ratios)
        std::cout << "RATIO " << name << ' ' << value << std::endl;
    return 0;
}
