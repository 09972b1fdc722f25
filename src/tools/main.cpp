// registron-db: creates, checks and fills the program's database and registers its alias.
#include "copy.h"
#include "demo.h"
#include "pg_schema.h"
#include "schema.h"
#include "target.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/pg_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

void out(const QString& s) { std::fputs((s + QLatin1Char('\n')).toLocal8Bit().constData(), stdout); }
void err(const QString& s) { std::fputs((s + QLatin1Char('\n')).toLocal8Bit().constData(), stderr); }

const char* const kUsage =
    "Usage: registron-db COMMAND ARGUMENTS\n"
    "  create DIR       create a new, empty database in DIR\n"
    "  check DIR        compare the database in DIR with the program's tables\n"
    "  demo DIR         fill the database in DIR with demo data (created when DIR has none)\n"
    "  alias NAME DIR   make the database alias NAME point at DIR\n"
    "  alias NAME --postgresql CONNECTION\n"
    "                   make the alias NAME point at a PostgreSQL database, e.g. service=office\n"
    "  copy SRC DEST    copy every table of the database SRC into the empty database DEST\n"
    "A DIR of create, check, demo and copy may also be a PostgreSQL connection string\n"
    "(service=office, \"host=db1 dbname=doc\") or alias:NAME. Passwords never go into\n"
    "a connection string: keep them in ~/.pgpass or PGPASSWORD.\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// The tables of the program made in a server's database, which its administrator created.
int createOnServer(const tools::Target& t)
{
    auto c = tools::openTarget(t);
    tools::createPgDatabase(*c);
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
            tools::createPgDatabase(*c);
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
    // The program may start anywhere: a relative path would point elsewhere there.
    const QString path = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    db::Database::writeAlias(name, {QStringLiteral("sqlite"), path, {}});
    const db::Database::Alias back = db::Database::resolveAlias(name);
    if (back.driver != QLatin1String("sqlite") || back.directory != path)
        throw db::DbError(QStringLiteral("The alias file '%1' could not be written").arg(db::Database::aliasFilePath()));
    out(QStringLiteral("Alias %1 -> %2 (in %3)").arg(name, path, db::Database::aliasFilePath()));
    if (!QFileInfo::exists(QDir(path).filePath(db::Database::databaseFileName())))
        err(QStringLiteral("Note: %1 holds no database yet; make one with: registron-db create %1").arg(path));
    return 0;
}

int aliasServer(const QString& name, const QString& connection)
{
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        throw db::DbError(QStringLiteral("'%1' is not a valid alias name").arg(name));
    db::checkConnectionString(connection);
    // a lone service name is kept as such: the service file says the rest
    QString service;
    const QString c = connection.trimmed();
    if (c.startsWith(QLatin1String("service="))) {
        const QString v = c.mid(8);
        if (!v.isEmpty() && !v.contains(QLatin1Char(' ')) && !v.contains(QLatin1Char('\'')) && !v.contains(QLatin1Char('\\')))
            service = v;
    }
    db::Database::writeAlias(name, {QStringLiteral("postgresql"), {}, service, service.isEmpty() ? c : QString()});
    out(QStringLiteral("Alias %1 -> PostgreSQL %2 (in %3)").arg(name, c, db::Database::aliasFilePath()));
    try {
        auto conn = db::openPostgres(service.isEmpty() ? c : db::serviceConnectionString(service));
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
            tools::createPgDatabase(*d);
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments().mid(1);
    if (a.size() == 1 && (a[0] == QLatin1String("--help") || a[0] == QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        if (a.size() == 2 && a[0] == QLatin1String("create"))
            return create(a[1]);
        if (a.size() == 2 && a[0] == QLatin1String("check"))
            return check(a[1]);
        if (a.size() == 2 && a[0] == QLatin1String("demo"))
            return demo(a[1]);
        if (a.size() == 3 && a[0] == QLatin1String("alias"))
            return alias(a[1], a[2]);
        if (a.size() == 4 && a[0] == QLatin1String("alias") && a[2] == QLatin1String("--postgresql"))
            return aliasServer(a[1], a[3]);
        if (a.size() == 3 && a[0] == QLatin1String("copy"))
            return copy(a[1], a[2]);
    } catch (const db::DbError& e) {
        err(e.message());
        return 1;
    }
    return usage();
}
