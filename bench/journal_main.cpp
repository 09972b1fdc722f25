// registron-bench-journal --db DIR [--runs N]: what the journal of changes costs. DIR holds a
// database (a copy of the benchmark register: it is changed), given its journal first when it
// has none. Each figure is timed on DIR and on a copy of it without the journal's triggers, in
// the same run:
//   post_with_journal      a card's post that changes three fields, with the journal / without
//   transfer_with_journal  a card moved to the archive, with the journal / without
//   history_open           the history window of a card with 200 events, made up to the lines of its
//                          first screen and the first details / the raw query of all its entries
// and, as a note, the journal's bytes per event (the file's growth over the posts).
#include "app/startup.h"
#include "data/dm1.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/journal.h"
#include "journal/historywindow.h"
#include "schema/schema.h"
#include "schema/upgrade.h"
#include "ui/linelist.h"
#include "ui/textview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <algorithm>
#include <iostream>
#include <sqlite3.h>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void pointAlias(const QString& config, const QString& dir)
{
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    db::Database::closeAll();
    db::Database::writeAlias(QStringLiteral("Doc"), {db::Database::fileDriver(), dir, {}, {}});
}

qint64 fileBytes(const QString& dir)
{
    auto c = db::openDatabaseFile(QDir(dir).filePath(db::Database::databaseFileName()));
    const qint64 pages = db::readValue(*c->prepare(QStringLiteral("PRAGMA page_count"))).toLongLong();
    const qint64 free = db::readValue(*c->prepare(QStringLiteral("PRAGMA freelist_count"))).toLongLong();
    const qint64 size = db::readValue(*c->prepare(QStringLiteral("PRAGMA page_size"))).toLongLong();
    return (pages - free) * size;
}

// ms per post of three fields of the cards after the first, each post its own commit
std::vector<double> posts(int runs, qint64* events)
{
    TDM1 dm;
    std::vector<double> out;
    dm.T_in->first();
    for (int i = 0; i < runs; ++i) {
        dm.T_in->next();
        QElapsedTimer t;
        t.start();
        dm.T_in->edit();
        dm.T_inKontrol->setAsString(i % 2 ? TDM1::kOnControl : TDM1::kExecuted);
        dm.T_inDate_isp->setAsString(QStringLiteral("%1.12.2026").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
        dm.T_inRez1->setAsString(QStringLiteral("Исполнить к сроку, доложить о ходе исполнения (%1)").arg(i));
        dm.T_in->post();
        out.push_back(t.nsecsElapsed() / 1e6);
    }
    *events += runs;
    return out;
}

std::vector<double> transfers(int runs)
{
    TDM1 dm;
    std::vector<double> out;
    dm.T_in->first();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        dm.transferIncoming();
        out.push_back(t.nsecsElapsed() / 1e6);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    initApplication();  // the fonts as the program sets them
    QString dir;
    int runs = 200;
    const QStringList a = app.arguments();
    for (int i = 1; i + 1 < a.size(); ++i) {
        if (a[i] == QLatin1String("--db"))
            dir = a[++i];
        else if (a[i] == QLatin1String("--runs"))
            runs = a[++i].toInt();
    }
    if (dir.isEmpty()) {
        std::cerr << "usage: registron-bench-journal --db DIR [--runs N]\n";
        return 2;
    }
    try {
        const QString bare = dir + QStringLiteral("-nojournal"), config = dir + QStringLiteral("-config");
        for (const QString& line : tools::upgradeDatabase(dir))
            std::cout << "# " << line.toStdString() << '\n';
        // the same database without the journal's triggers (the entries made so far stay)
        QDir().mkpath(bare);
        for (const QString& f : {db::Database::databaseFileName()}) {
            QFile::remove(QDir(bare).filePath(f));
            auto c = db::openDatabaseFile(QDir(dir).filePath(f));
            c->foldLog();
            c.reset();
            if (!QFile::copy(QDir(dir).filePath(f), QDir(bare).filePath(f)))
                throw db::DbError(QStringLiteral("cannot copy the database"));
        }
        {
            auto c = db::openDatabaseFile(QDir(bare).filePath(db::Database::databaseFileName()));
            c->begin(true);
            db::journal::Quiet quiet(*c, tools::schema());
            c->commit();  // not restored: this copy keeps no journal
        }
        qint64 events = 0;
        pointAlias(config, dir);
        const qint64 before = fileBytes(dir);
        // turn and turn about, so that neither side has the warmer cache
        std::vector<double> withJ, without, tWith, tWithout;
        for (int round = 0; round < 4; ++round) {
            pointAlias(config, dir);
            for (double d : posts(runs / 4, &events))
                withJ.push_back(d);
            pointAlias(config, bare);
            qint64 none = 0;
            for (double d : posts(runs / 4, &none))
                without.push_back(d);
        }
        pointAlias(config, dir);
        const qint64 after = fileBytes(dir);
        for (int round = 0; round < 4; ++round) {
            pointAlias(config, dir);
            for (double d : transfers(std::max(1, runs / 40)))
                tWith.push_back(d);
            pointAlias(config, bare);
            for (double d : transfers(std::max(1, runs / 40)))
                tWithout.push_back(d);
        }
        // a card with 200 events
        pointAlias(config, dir);
        qint64 card = 0;
        {
            TDM1 dm;
            dm.T_in->last();
            card = dm.T_inId->asInteger();
            for (int i = 0; i < 200; ++i) {
                dm.T_in->edit();
                dm.T_inNom->setAsString(QString::number(i));
                dm.T_in->post();
            }
        }
        std::vector<double> hOurs, hRaw, hRead;
        auto& conn = db::Database::open(QStringLiteral("Doc"))->connection();
        sqlite3* raw = nullptr;
        sqlite3_open_v2(QDir(dir).filePath(db::Database::databaseFileName()).toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw,
                           "SELECT j.Seq, j.At, j.Tbl, j.RowKey, j.Label, j.Kind, j.Who, j.Event, j.Changes, e.Kind, e.Changes FROM Journal j "
                           "LEFT JOIN Journal e ON e.Seq = j.Event WHERE j.Tbl IN ('Doc_in', 'Doc_inA') AND j.RowKey = ? ORDER BY j.Seq DESC",
                           -1, &st, nullptr);
        // the lines the window's first screen shows: as many as fit the list at the window's size
        int screen = 0;
        {
            history::HistoryWindow w(conn, QStringLiteral("Doc_in"), card, QStringLiteral("x"));
            w.show();
            QCoreApplication::processEvents();
            screen = qMax(1, w.events()->linesRect().height() / w.events()->lineHeight() + 1);
        }
        std::vector<double> hEmpty;
        for (int i = 0; i < 30; ++i) {
            QElapsedTimer t;
            t.start();
            {
                history::HistoryWindow w(conn, QStringLiteral("Doc_in"), card, QStringLiteral("x"));
                const ui::LineList* l = w.events();
                if (l->rowCount() < 200)
                    throw db::DbError(QStringLiteral("the card has fewer events than made"));
                // what a first paint of the list asks for: the measures it lays its lines out
                // by, its header and the texts of its lines
                int chars = 0, measures = l->lineHeight() + l->headerHeight();
                for (int col = 0; col < l->columnCount(); ++col) {
                    measures += l->columnWidth(col);
                    chars += int(l->headerText(col).size());
                }
                for (int row = 0; row < screen; ++row)
                    for (int col = 0; col < l->columnCount(); ++col)
                        chars += int(l->cellText(row, col).size());
                if (measures <= 0)
                    throw db::DbError(QStringLiteral("the list is not laid out"));
                if (chars == 0 || w.details()->toPlainText().isEmpty())
                    throw db::DbError(QStringLiteral("the window shows nothing"));
                hOurs.push_back(t.nsecsElapsed() / 1e6);  // open: its closing is not part of it
            }
            // beside it: the same window of a row that has no history, what the toolkit's
            // widgets cost alone
            t.restart();
            {
                history::HistoryWindow w(conn, QStringLiteral("Doc_in"), -1, QStringLiteral("x"));
                hEmpty.push_back(t.nsecsElapsed() / 1e6);
            }
            t.restart();
            {
                const QVector<history::Entry> read = history::Reader(conn).rowHistory(history::cardTables(QStringLiteral("Doc_in")), card);
                int fields = 0;
                for (const history::Entry& e : read)
                    fields += int(e.changes().size());
                if (fields < 200)
                    throw db::DbError(QStringLiteral("the card's changes were not read"));
            }
            hRead.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            sqlite3_bind_int64(st, 1, card);
            std::vector<std::string> keep;
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int c = 0; c < 11; ++c)
                    if (const unsigned char* s = sqlite3_column_text(st, c))
                        keep.emplace_back(reinterpret_cast<const char*>(s));
            sqlite3_reset(st);
            hRaw.push_back(t.nsecsElapsed() / 1e6);
        }
        sqlite3_finalize(st);
        sqlite3_close(raw);
        std::cout << "# post: " << median(withJ) << " ms with the journal, " << median(without) << " ms without\n";
        std::cout << "# transfer: " << median(tWith) << " ms with the journal, " << median(tWithout) << " ms without\n";
        std::cout << "# history of 200 events: the window " << median(hOurs) << " ms (its first " << screen << " lines), its read "
                  << median(hRead) << " ms, the raw query " << median(hRaw) << " ms; the window of a row with no history "
                  << median(hEmpty) << " ms\n";
        std::cout << "# journal: " << (events > 0 ? double(after - before) / events : 0) << " bytes per event (" << events << " posts)\n";
        std::cout << "RATIO post_with_journal " << median(withJ) / median(without) << '\n';
        std::cout << "RATIO transfer_with_journal " << median(tWith) / median(tWithout) << '\n';
        std::cout << "RATIO history_open " << median(hOurs) / median(hRaw) << '\n';
    } catch (const db::DbError& e) {
        std::cerr << e.message().toStdString() << '\n';
        return 1;
    }
    return 0;
}
