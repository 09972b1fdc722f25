// registron-db: creates, checks and fills the program's database and registers its alias.
#include "copy.h"
#include "demo.h"
#include "legacy/paradoximport.h"
#include "restore.h"
#include "schema/upgrade.h"
#include "schema/schema.h"
#include "target.h"
#include "version/version.h"

#include "data/backups.h"
#include "data/attachments.h"
#include "data/clearedstore.h"
#include "db/backup.h"
#include "data/journalevents.h"
#include "db/journal.h"
#include "journal/journalreader.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/textindex.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

void out(const QString& s) { std::fputs((s + QLatin1Char('\n')).toLocal8Bit().constData(), stdout); }
void err(const QString& s) { std::fputs((s + QLatin1Char('\n')).toLocal8Bit().constData(), stderr); }

const char* const kUsage =
    "Usage: registron-db COMMAND ARGUMENTS\n"
    "  create DIR       create a new, empty database in DIR\n"
    "  check DIR        compare the database in DIR with the program's tables\n"
    "  demo DIR         fill the database in DIR with demo data (created when DIR has none)\n"
    "  alias NAME DIR   make the database alias NAME point at DIR\n"
    "  import-paradox SRC_DIR DEST [--codepage CP] [--dry-run] [--replace]\n"
    "                   bring the legacy Paradox tables of SRC_DIR into the database DEST\n"
    "                   (a directory, or an alias when it holds no '/'); text in code page\n"
    "                   CP (default 1251); --dry-run only reports; --replace replaces the\n"
    "                   data of a destination that holds some\n"
    "  backup DIR [DEST]      copy the database in DIR (by default among its copies), with its checksum\n"
    "  restore [--unverified] BACKUP DIR\n"
    "                   replace the database in DIR with the copy BACKUP, once its checksum\n"
    "                   (BACKUP.sha256) matches; --unverified restores a copy that has none\n"
    "  cleared DIR            list the cleared archives kept in the database DIR\n"
    "  restore-cleared DIR N  put the cleared batch N back into its archive\n"
    "  upgrade DIR            add what a database made by an earlier version lacks: tables, the\n"
    "                         indexes of searches, the text index (built over the cards it holds);\n"
    "                         on a server, run as the tables' owner, the roles that may change the\n"
    "                         tables are granted what the program does with each of its own tables\n"
    "                         that they lack (also on tables an earlier upgrade added)\n"
    "  alias NAME --postgresql CONNECTION\n"
    "                   make the alias NAME point at a PostgreSQL database, e.g. service=office\n"
    "  copy SRC DEST    copy every table of the database SRC into the empty database DEST\n"
    "  attach DIR (--regnom N | --ish N) FILE...\n"
    "                   keep the files with the incoming card of registration number N (--regnom)\n"
    "                   or the outgoing card of outgoing number N (--ish), in the register or archive\n"
    "  files DIR (--regnom N | --ish N)\n"
    "                   list the files of that card: number, name, size, SHA-256, added when and by whom\n"
    "  file-out DIR ID OUT  write the file number ID into the file OUT\n"
    "  journal DB [--since DATE] [--card REGNOM | --ish N] [--user U]\n"
    "                   print the journal of changes, newest first: since DATE (dd.mm.yyyy),\n"
    "                   of one incoming card (its registration number) or outgoing one (its\n"
    "                   outgoing number), by a user (part of who made the change)\n"
    "  journal DIR --prune-before DATE\n"
    "                   remove the entries made before DATE from the journal of a database file\n"
    "                   (the removal is an entry of its own)\n"
    "A DIR of create, check, demo, upgrade, cleared, restore-cleared, copy, attach, files, file-out and journal may also be a PostgreSQL connection string\n"
    "(service=office, \"host=db1 dbname=doc\") or alias:NAME. Passwords never go into\n"
    "a connection string: keep them in ~/.pgpass or PGPASSWORD. A directory whose name holds '='\n"
    "is named as a path (./my=dir, /srv/my=dir) or with --dir DIR in place of DIR.\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// The tables of the program made in a server's database, which its administrator created.
int createOnServer(const tools::Target& t)
{
    auto c = tools::openTarget(t);
    tools::createTables(*c);
    out(QStringLiteral("Created the tables in %1").arg(t.shown));
    return 0;
}

int create(const QString& dir)
{
    if (const tools::Target t = tools::resolveTarget(dir); t.server)
        return createOnServer(t);
    tools::createDatabase(dir);
    out(QStringLiteral("Created %1").arg(QDir(dir).filePath(db::Database::databaseFileName())));
    for (const tools::TableDef& t : tools::schema()) {
        QStringList ix;
        for (const tools::IndexDef& i : t.indexes)
            ix << i.name;
        out(QStringLiteral("  table %1: %2 fields%3")
                .arg(t.name)
                .arg(t.columns.size())
                .arg(ix.isEmpty() ? QString() : QStringLiteral(", indexes ") + ix.join(QStringLiteral(", "))));
    }
    return 0;
}

int check(const QString& dir)
{
    const tools::Target t = tools::resolveTarget(dir);
    QStringList problems;
    if (t.server) {
        try {
            auto c = tools::openTarget(t);
            problems = tools::checkDatabase(*c);
        } catch (const db::DbError& e) {
            problems << e.message();
        }
    } else
        problems = tools::checkDatabase(t.directory);
    for (const QString& p : problems)
        out(p);
    if (!problems.isEmpty())
        return 1;
    out(QStringLiteral("The database in %1 is in order").arg(t.shown));
    return 0;
}

int demo(const QString& dir)
{
    const tools::Target t = tools::resolveTarget(dir);
    tools::DemoSummary sum;
    if (t.server) {
        auto c = tools::openTarget(t);
        if (c->tables().isEmpty())
            tools::createTables(*c);
        sum = tools::fillDemo(*c);
        out(QStringLiteral("Demo data written to %1").arg(t.shown));
    } else {
        sum = tools::fillDemo(t.directory);
        out(QStringLiteral("Demo data written to %1").arg(QDir(t.directory).filePath(db::Database::databaseFileName())));
    }
    for (const auto& [table, rows] : sum)
        out(QStringLiteral("  %1: %2 rows").arg(table).arg(rows));
    return 0;
}

int alias(const QString& name, const QString& dir)
{
    // Group separators would split the name into nested sections of the alias file.
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        throw db::DbError(QStringLiteral("'%1' is not a valid alias name").arg(name));
    if (dir.trimmed().isEmpty())
        throw db::DbError(QStringLiteral("The alias %1 needs a directory: registron-db alias %1 DIR").arg(name));
    // The program may start anywhere: a relative path would point elsewhere there.
    const QString path = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    db::Database::writeAlias(name, {db::Database::fileDriver(), path, {}, {}});
    const db::Database::Alias back = db::Database::resolveAlias(name);
    if (!back.file() || back.directory != path)
        throw db::DbError(QStringLiteral("The alias file '%1' could not be written").arg(db::Database::aliasFilePath()));
    out(QStringLiteral("Alias %1 -> %2 (in %3)").arg(name, path, db::Database::aliasFilePath()));
    if (!QFileInfo::exists(QDir(path).filePath(db::Database::databaseFileName())))
        err(QStringLiteral("Note: %1 holds no database yet; make one with: registron-db create %1").arg(path));
    return 0;
}

QString databaseIn(const QString& dir)
{
    const QString file = QDir(dir).filePath(db::Database::databaseFileName());
    if (!QFileInfo(file).isFile())
        throw db::DbError(QStringLiteral("Directory '%1' holds no database").arg(dir));
    return file;
}

// A server keeps its own copies of its databases; backup and restore copy a database file.
void refuseServer(const QString& dir)
{
    if (const tools::Target t = tools::resolveTarget(dir); t.server)
        throw db::DbError(QStringLiteral("Backup and restore copy a database file; %1 is kept by its server, which makes its own "
                                         "backups (pg_dump or the server's archiving)")
                              .arg(t.shown));
}

// What killed copies and restores left: temporary copies in folder that nobody writes, and
// (while no program nor restore has the database) the work of restores beside it.
void removeLeftovers(const QString& databaseFile, const QString& folder)
{
    try {
        if (const auto lock = db::UseLock::tryShared(databaseFile))
            backups::removeLeftovers(databaseFile, folder);
        else
            db::removeAbandonedPartials(folder);
    } catch (const db::DbError&) {
        db::removeAbandonedPartials(folder);  // a directory that takes no lock file
    }
}

int backup(const QString& dir, const QString& dest)
{
    refuseServer(dir);
    const QString source = databaseIn(dir);
    if (!dest.isEmpty() && dest.trimmed().isEmpty())
        throw db::DbError(QStringLiteral("No destination is named for the copy"));
    removeLeftovers(source, dest.isEmpty() ? backups::folderOf(backups::aliasOf(dir))
                                           : QFileInfo(dest).isDir() ? dest : QFileInfo(dest).absolutePath());
    QString path;
    if (dest.isEmpty())
        path = backups::take(source, backups::folderOf(backups::aliasOf(dir)), backups::Kind::Manual);
    else if (QFileInfo(dest).isDir())
        path = QDir(dest).filePath(QStringLiteral("registron-%1%2").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")), db::Database::fileSuffix()));
    else
        path = dest;
    if (!dest.isEmpty()) {
        if (QFileInfo::exists(path))
            throw db::DbError(QStringLiteral("'%1' already exists; it is not overwritten").arg(path));
        db::backupDatabaseFile(source, path);
    }
    out(QStringLiteral("Copy of %1 written to %2").arg(source, path));
    return 0;
}

int restore(const QString& backupFile, const QString& dir, bool unverified)
{
    refuseServer(dir);
    bool inOrder = false;
    for (const QString& line : tools::restoreDatabase(backupFile, dir, &inOrder, unverified))
        out(line);
    return inOrder ? 0 : 1;
}

// The database a command works on: a directory's file, an alias's database or a server's.
std::unique_ptr<db::Connection> openExisting(const tools::Target& t)
{
    if (!t.server && !QFileInfo(QDir(t.directory).filePath(db::Database::databaseFileName())).isFile())
        throw db::DbError(QStringLiteral("Directory '%1' holds no database").arg(t.directory));
    return tools::openTarget(t);
}

int listCleared(const QString& dir)
{
    const tools::Target t = tools::resolveTarget(dir);
    auto c = openExisting(t);
    const QVector<cleared::Batch> batches = cleared::list(*c);
    if (batches.isEmpty())
        out(QStringLiteral("The database in %1 keeps no cleared archive").arg(t.shown));
    for (const cleared::Batch& b : batches)
        out(QStringLiteral("%1  %2  %3  %4 cards")
                .arg(b.number, 4)
                .arg(b.at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), b.archive)
                .arg(b.cards));
    return 0;
}

int restoreCleared(const QString& dir, const QString& batchText)
{
    bool ok = false;
    const qint64 batch = batchText.toLongLong(&ok);
    if (!ok || batch <= 0)
        throw db::DbError(QStringLiteral("'%1' is not the number of a cleared batch").arg(batchText));
    auto c = openExisting(tools::resolveTarget(dir));
    const cleared::Restored r = cleared::restore(*c, batch);
    out(QStringLiteral("Batch %1: %2 cards put back into %3").arg(batch).arg(r.restored).arg(r.archive));
    if (r.refused.isEmpty())
        return 0;
    err(QStringLiteral("%1 cards stay in batch %2:").arg(r.refused.size()).arg(batch));
    for (const QString& line : r.refused)
        err(QStringLiteral("  ") + line);
    return 1;
}

// A progress bar on the terminal, for tables big enough to wait for.
class ProgressBar {
public:
    // least: the smallest total worth a bar
    explicit ProgressBar(qint64 least = 1 << 20) : m_on(::isatty(2) == 1), m_least(least) {}
    void operator()(const QString& table, qint64 done, qint64 total)
    {
        if (!m_on || total < m_least)
            return;
        const int width = 40;
        const int filled = total > 0 ? int(done * width / total) : width;
        const QString line = QStringLiteral("\r  %1 [%2%3] %4%").arg(table, -10).arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
                                 .arg(total > 0 ? done * 100 / total : 100, 3);
        std::fputs(line.toLocal8Bit().constData(), stderr);
        if (done >= total)
            std::fputs("\n", stderr);
        std::fflush(stderr);
    }

private:
    bool m_on;
    qint64 m_least;
};

int upgrade(const QString& dir)
{
    const tools::Target t = tools::resolveTarget(dir);
    ProgressBar bar(10000);  // cards
    const tools::UpgradeProgress progress = [&bar](const QString& what, qint64 done, qint64 total) { bar(what, done, total); };
    QStringList added;
    if (t.server) {
        auto c = tools::openTarget(t);
        added = tools::upgradeDatabase(*c, progress);
    } else
        added = tools::upgradeDatabase(t.directory, progress);
    for (const QString& line : added)
        out(line);
    if (added.isEmpty())
        out(QStringLiteral("The database in %1 has every table already, and every index").arg(t.shown));
    return check(dir);
}

volatile std::sig_atomic_t g_stop = 0;
extern "C" void stopImport(int) { g_stop = 1; }

int importParadox(const QStringList& args)
{
    tools::ParadoxImportOptions o;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dry-run"))
            o.dryRun = true;
        else if (args[i] == QLatin1String("--replace"))
            o.replace = true;
        else if (args[i] == QLatin1String("--codepage") && i + 1 < args.size())
            o.codePage = args[++i];
        else if (args[i].startsWith(QLatin1String("--codepage=")))
            o.codePage = args[i].section(QLatin1Char('='), 1);
        else if (args[i].startsWith(QLatin1String("--")))
            return usage();
        else
            positional << args[i];
    }
    if (positional.size() != 2)
        return usage();
    if (positional[0].trimmed().isEmpty() || positional[1].trimmed().isEmpty())
        throw db::DbError(QStringLiteral("import-paradox needs the directory of the old tables and the database to import into"));
    QString dest = positional[1];
    if (!dest.contains(QLatin1Char('/')) && !QFileInfo(dest).isDir()) {
        const db::Database::Alias a = db::Database::resolveAlias(dest);
        if (!a.file())
            throw db::DbError(QStringLiteral("The alias %1 names a %2 database; import into a database directory first, then copy it there").arg(dest, a.driver));
        dest = a.directory;
    }
    ProgressBar bar, merging(db::TextIndexSql::kTidyPages);
    o.progress = [&bar](const QString& t, qint64 done, qint64 total) { bar(t, done, total); };
    o.merging = [&merging](const QString& ix, qint64 done, qint64 total) { merging(ix, done, total); };
    // Ctrl+C stops it between two steps: nothing is written
    g_stop = 0;
    std::signal(SIGINT, stopImport);
    std::signal(SIGTERM, stopImport);
    o.stop = [] { return g_stop != 0; };
    tools::ParadoxImportReport r;
    try {
        r = tools::importParadox(positional[0], dest, o);
    } catch (const db::DbError& e) {
        if (!g_stop)
            throw;
        err(e.message());
        return 130;
    }
    std::fputs(r.summary().toLocal8Bit().constData(), stdout);
    // rows lost to a cut or damaged file make the import incomplete
    return r.checkProblems.isEmpty() && r.unreadRows() == 0 ? 0 : 1;
}

int aliasServer(const QString& name, const QString& connection)
{
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        throw db::DbError(QStringLiteral("'%1' is not a valid alias name").arg(name));
    db::Database::checkServerConnection(connection);
    // a lone service name is kept as such: the service file says the rest
    QString service;
    const QString c = connection.trimmed();
    if (c.startsWith(QLatin1String("service="))) {
        const QString v = c.mid(8);
        if (!v.isEmpty() && !v.contains(QLatin1Char(' ')) && !v.contains(QLatin1Char('\'')) && !v.contains(QLatin1Char('\\')))
            service = v;
    }
    const db::Database::Alias a{db::Database::serverDriver(), {}, service, service.isEmpty() ? c : QString()};
    db::Database::writeAlias(name, a);
    out(QStringLiteral("Alias %1 -> PostgreSQL %2 (in %3)").arg(name, c, db::Database::aliasFilePath()));
    try {
        auto conn = db::Database::connectServer(a.connectionString());
        if (conn->tables().isEmpty())
            err(QStringLiteral("Note: that database holds no tables yet; make them with: registron-db create alias:%1").arg(name));
    } catch (const db::DbError& e) {
        err(QStringLiteral("Note: the database cannot be opened now: %1").arg(e.message()));
    }
    return 0;
}

int copy(const QString& from, const QString& to)
{
    const tools::Target src = tools::resolveTarget(from), dest = tools::resolveTarget(to);
    auto s = tools::openTarget(src);
    std::unique_ptr<db::Connection> d;
    if (dest.server) {
        d = tools::openTarget(dest);
        if (d->tables().isEmpty())
            tools::createTables(*d);
    } else {
        if (!QFileInfo::exists(QDir(dest.directory).filePath(db::Database::databaseFileName())))
            tools::createDatabase(dest.directory);
        d = tools::openTarget(dest);
    }
    const tools::CopySummary sum = tools::copyDatabase(*s, *d);
    out(QStringLiteral("Copied %1 to %2 in %3 s; every row read back the same").arg(src.shown, dest.shown).arg(sum.seconds, 0, 'f', 1));
    for (const auto& [table, rows] : sum.rows)
        out(QStringLiteral("  %1: %2 rows").arg(table).arg(rows));
    return 0;
}

// The card a command names: the incoming card of a registration number or the outgoing card of
// an outgoing number, in its register, else in its archive. One card only: a number that several
// cards share is refused, naming how many.
struct Card {
    QString table;
    qint64 id = 0;
};
Card findCard(db::Connection& c, const QString& option, const QString& number)
{
    const bool incoming = option == QLatin1String("--regnom");
    const QString column = incoming ? QStringLiteral("Regnom") : QStringLiteral("Ish_N");
    const QStringList tables = incoming ? QStringList{QStringLiteral("Doc_in"), QStringLiteral("Doc_inA")}
                                        : QStringList{QStringLiteral("Doc_out"), QStringLiteral("Doc_outA")};
    for (const QString& t : tables) {
        auto st = c.prepare(QStringLiteral("SELECT \"Id\" FROM %1 WHERE %2 = ? ORDER BY \"Id\"").arg(c.quote(t), c.quote(column)));
        st->bind(0, number.toUtf8());
        QVector<db::Row> rows;
        db::readRows(*st, rows);
        if (rows.size() > 1)
            throw db::DbError(QStringLiteral("%1 cards of %2 have the number '%3'; name the card in the program instead").arg(rows.size()).arg(t, number));
        if (rows.size() == 1)
            return {t, rows[0][0].toLongLong()};
    }
    throw db::DbError(QStringLiteral("No %1 card has the number '%2'").arg(incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing"), number));
}

QString aliasOfTarget(const tools::Target& t)
{
    // the limit of the alias the directory is known by, the default otherwise
    for (const QString& a : db::Database::aliasNames()) {
        const db::Database::Alias al = db::Database::resolveAlias(a);
        if ((al.file() && !t.server && QDir(al.directory) == QDir(t.directory)) || (al.server() && t.server && al.connectionString() == t.connection))
            return a;
    }
    return QStringLiteral("Doc");
}

int attachFiles(const QStringList& a)
{
    if (a.size() < 5 || (a[2] != QLatin1String("--regnom") && a[2] != QLatin1String("--ish")))
        return usage();
    const tools::Target t = tools::resolveTarget(a[1]);
    auto c = openExisting(t);
    if (!files::available(*c))
        throw db::DbError(QStringLiteral("The database in %1 has no store of files (it was made by an earlier version); add it with: registron-db upgrade DIR").arg(t.shown));
    const Card card = findCard(*c, a[2], a[3]);
    files::AddOptions o;
    o.limit = files::limitBytes(aliasOfTarget(t));
    int failed = 0;
    for (const QString& path : a.mid(4)) {
        try {
            const files::Attachment f = files::addFile(*c, card.table, card.id, path, o);
            out(QStringLiteral("%1  %2  %3 bytes  %4").arg(f.id).arg(f.name).arg(f.size).arg(f.hash));
        } catch (const db::DbError& e) {
            err(e.message());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}

int listFiles(const QStringList& a)
{
    if (a.size() != 4 || (a[2] != QLatin1String("--regnom") && a[2] != QLatin1String("--ish")))
        return usage();
    const tools::Target t = tools::resolveTarget(a[1]);
    auto c = openExisting(t);
    if (!files::available(*c))
        throw db::DbError(QStringLiteral("The database in %1 has no store of files; add it with: registron-db upgrade DIR").arg(t.shown));
    const Card card = findCard(*c, a[2], a[3]);
    const QVector<files::Attachment> list = files::list(*c, card.table, card.id);
    if (list.isEmpty())
        out(QStringLiteral("The card has no files"));
    for (const files::Attachment& f : list)
        out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                .arg(f.id)
                .arg(f.name)
                .arg(f.size)
                .arg(f.hash, f.addedAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), f.addedBy));
    return 0;
}

int fileOut(const QStringList& a)
{
    if (a.size() != 4)
        return usage();
    bool ok = false;
    const qint64 id = a[2].toLongLong(&ok);
    if (!ok || id <= 0)
        throw db::DbError(QStringLiteral("'%1' is not the number of a file").arg(a[2]));
    if (a[3].trimmed().isEmpty())
        throw db::DbError(QStringLiteral("No file is named to write into"));
    auto c = openExisting(tools::resolveTarget(a[1]));
    if (!files::available(*c))
        throw db::DbError(QStringLiteral("The database has no store of files"));
    const files::Attachment f = files::byId(*c, id);
    if (QFileInfo::exists(a[3]))
        throw db::DbError(QStringLiteral("'%1' already exists; it is not overwritten").arg(a[3]));
    files::saveTo(*c, f, a[3]);
    out(QStringLiteral("File %1 (%2, %3 bytes, SHA-256 %4) written to %5").arg(id).arg(f.name).arg(f.size).arg(f.hash, a[3]));
    return 0;
}

QDate dateArgument(const QString& text)
{
    for (const char* f : {"dd.MM.yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(text, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    throw db::DbError(QStringLiteral("'%1' is not a date (dd.mm.yyyy)").arg(text));
}

int pruneJournal(const tools::Target& t, const QDate& before)
{
    if (t.server)
        throw db::DbError(QStringLiteral("The journal of a server's database is kept whole: its administrator decides what the server keeps"));
    auto c = openExisting(t);
    if (!db::journal::present(*c))
        throw db::DbError(QStringLiteral("The database in %1 has no journal of changes; add it with: registron-db upgrade %1").arg(t.shown));
    const QByteArray cutoff = before.startOfDay().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'")).toUtf8();
    c->begin(true);
    qint64 removed = 0;
    try {
        const QString j = c->quote(db::journal::kTable);
        // the journal refuses every removal; for this one, inside its own transaction, it does not
        const QStringList present = c->triggers(db::journal::kTable);
        for (const QString& g : c->sql().journalSetupNames())
            if (present.contains(g, Qt::CaseInsensitive))
                c->exec(c->sql().dropTrigger(g, db::journal::kTable));
        auto del = c->prepare(QStringLiteral("DELETE FROM %1 WHERE %2 < ?").arg(j, c->quote(QStringLiteral("At"))));
        del->bind(0, cutoff);
        db::readValue(*del);
        removed = c->changes();
        del.reset();
        for (const QString& st : c->sql().journalSetup())
            c->exec(st);
        journalevents::add(*c, journalevents::kPrune, {}, {}, {},
                           {{QStringLiteral("before"), before.toString(Qt::ISODate)}, {QStringLiteral("removed"), removed}});
        c->commit();
    } catch (...) {
        c->rollback();
        throw;
    }
    out(QStringLiteral("Removed %1 entries made before %2 from the journal of %3").arg(removed).arg(before.toString(QStringLiteral("dd.MM.yyyy")), t.shown));
    return 0;
}

int journal(const QStringList& args)
{
    if (args.isEmpty())
        return usage();
    const tools::Target t = tools::resolveTarget(args[0]);
    history::Filter f;
    QString card, ish;
    for (int i = 1; i < args.size(); ++i) {
        const QString& o = args[i];
        if (i + 1 >= args.size())
            return usage();
        const QString v = args[++i];
        if (o == QLatin1String("--since"))
            f.from = dateArgument(v);
        else if (o == QLatin1String("--card"))
            card = v;
        else if (o == QLatin1String("--ish"))
            ish = v;
        else if (o == QLatin1String("--user"))
            f.user = v;
        else if (o == QLatin1String("--prune-before")) {
            if (args.size() != 3)
                return usage();
            return pruneJournal(t, dateArgument(v));
        } else
            return usage();
    }
    if (!card.isEmpty() && !ish.isEmpty())
        return usage();
    if (!card.isEmpty()) {
        f.tables = history::cardTables(QStringLiteral("Doc_in"));
        f.label = card;
    } else if (!ish.isEmpty()) {
        f.tables = history::cardTables(QStringLiteral("Doc_out"));
        f.label = ish;
    }
    auto c = openExisting(t);
    if (!db::journal::present(*c))
        throw db::DbError(QStringLiteral("The database in %1 has no journal of changes; add it with: registron-db upgrade %1").arg(t.shown));
    const history::Reader r(*c);
    qint64 before = 0, printed = 0;
    for (;;) {
        const QVector<history::Entry> page = r.page(f, before, 500);
        for (const history::Entry& e : page) {
            QString what = e.kind;
            if (!e.eventKind.isEmpty())
                what += QStringLiteral(" (%1 #%2)").arg(e.eventKind).arg(e.event);
            QString row = e.table;
            if (e.hasRow)
                row += QStringLiteral(" %1").arg(e.rowKey);
            if (!e.label.isEmpty())
                row += QStringLiteral(" [%1]").arg(e.label);
            out(QStringLiteral("#%1  %2  %3  %4  %5")
                    .arg(e.seq)
                    .arg(e.at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), e.who, what, row.trimmed()));
            if (e.isEvent()) {
                if (!e.changesText.isEmpty())
                    out(QStringLiteral("    ") + e.changesText);
            } else if (e.kind == QLatin1String("update")) {
                for (const history::Change& ch : e.changes())
                    out(QStringLiteral("    %1: %2 -> %3").arg(ch.field, ch.hadBefore ? ch.before : QStringLiteral("(empty)"),
                                                               ch.hasAfter ? ch.after : QStringLiteral("(empty)")));
            } else {
                for (const history::Change& ch : e.changes())
                    out(QStringLiteral("    %1: %2").arg(ch.field, e.kind == QLatin1String("insert") ? ch.after : ch.before));
            }
            ++printed;
        }
        if (page.size() < 500)
            break;
        before = page.last().seq;
    }
    if (printed == 0)
        out(QStringLiteral("No entry of the journal matches"));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (version::answered(argc, argv, "registron-db"))
        return 0;
    QCoreApplication app(argc, argv);
    db::journal::setClientName(QStringLiteral("registron-db"));
    QStringList a;
    bool unverified = false;
    {
        // "--dir DIR" names a directory whatever its name holds ('=', "alias:")
        const QStringList given = app.arguments().mid(1);
        for (int i = 0; i < given.size(); ++i) {
            QString dir;
            if (given[i] == QLatin1String("--dir")) {
                if (i + 1 >= given.size())
                    return usage();
                dir = given[++i];
            } else if (given[i].startsWith(QLatin1String("--dir="))) {
                dir = given[i].mid(6);
            } else if (given[i] == QLatin1String("--unverified") && !given.isEmpty() && given[0] == QLatin1String("restore")) {
                unverified = true;
                continue;
            } else {
                a << given[i];
                continue;
            }
            a << (dir.isEmpty() || QDir::isAbsolutePath(dir) || dir.startsWith(QLatin1String("./")) ? dir : QStringLiteral("./") + dir);
        }
    }
    if (a.size() == 1 && (a[0] == QLatin1String("--help") || a[0] == QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        if (!a.isEmpty() && a[0] == QLatin1String("import-paradox"))
            return importParadox(a.mid(1));
        if (a.size() == 2 && a[0] == QLatin1String("create"))
            return create(a[1]);
        if (a.size() == 2 && a[0] == QLatin1String("check"))
            return check(a[1]);
        if (a.size() == 2 && a[0] == QLatin1String("demo"))
            return demo(a[1]);
        if (a.size() == 3 && a[0] == QLatin1String("alias"))
            return alias(a[1], a[2]);
        if ((a.size() == 2 || a.size() == 3) && a[0] == QLatin1String("backup"))
            return backup(a[1], a.value(2));
        if (a.size() == 3 && a[0] == QLatin1String("restore"))
            return restore(a[1], a[2], unverified);
        if (a.size() == 2 && a[0] == QLatin1String("cleared"))
            return listCleared(a[1]);
        if (a.size() == 2 && a[0] == QLatin1String("upgrade"))
            return upgrade(a[1]);
        if (a.size() == 3 && a[0] == QLatin1String("restore-cleared"))
            return restoreCleared(a[1], a[2]);
        if (a.size() == 4 && a[0] == QLatin1String("alias") && a[2] == QLatin1String("--postgresql"))
            return aliasServer(a[1], a[3]);
        if (a.size() == 3 && a[0] == QLatin1String("copy"))
            return copy(a[1], a[2]);
        if (!a.isEmpty() && a[0] == QLatin1String("attach"))
            return attachFiles(a);
        if (!a.isEmpty() && a[0] == QLatin1String("files"))
            return listFiles(a);
        if (!a.isEmpty() && a[0] == QLatin1String("file-out"))
            return fileOut(a);
        if (!a.isEmpty() && a[0] == QLatin1String("journal"))
            return journal(a.mid(1));
    } catch (const db::DbError& e) {
        err(e.message());
        return 1;
    }
    return usage();
}
