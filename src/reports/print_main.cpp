// Prints the reports without a screen: into a PDF file or onto a printer.
#include "control/disciplinereport.h"
#include "data/dm1.h"
#include "db/database.h"
#include "db/dberror.h"
#include "incoming.h"
#include "outgoing.h"
#include "search/searchreport.h"
#include "version/version.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const char* kUsage =
    "Usage: registron-print REPORT [--db DIR] [--regnom N | --date dd.mm.yyyy | --name NAME | --ish N |\n"
    "                      --from dd.mm.yyyy --to dd.mm.yyyy] (-o FILE.pdf | --printer NAME)\n"
    "       registron-print LIST [options as above] [--format xlsx|csv] -o FILE.xlsx|FILE.csv\n"
    "\n"
    "Reports:\n"
    "  incoming-card      the control card of one incoming document (--regnom N: the card a search\n"
    "                     by registration number finds; without it, the register's first card, or an\n"
    "                     empty card when the register is empty)\n"
    "  incoming-register  the full register of incoming documents\n"
    "  on-control         incoming documents on control\n"
    "  due                unexecuted documents due on or before --date\n"
    "  executor           unexecuted documents of the executor --name\n"
    "  type               unexecuted documents of the type --name\n"
    "  outgoing-card      the card of one outgoing document (--ish N: the card a search by\n"
    "                     outgoing number finds; without it, the register's first card, or an empty\n"
    "                     card when the register is empty)\n"
    "  outgoing-register  outgoing documents dispatched from --from to --to, both days included\n"
    "  discipline         the executors' discipline: per executor, the documents due from --from\n"
    "                     to --to (both days included), executed on time, late, overdue and open\n"
    "  search             the documents a search finds: --words TEXT (every word, as a part of a word),\n"
    "                     [--number N] (beginning so), [--from dd.mm.yyyy] [--to dd.mm.yyyy] (the\n"
    "                     document's date), [--where incoming,incoming-archive,outgoing,outgoing-archive]\n"
    "                     (archive: both archives; register: both registers; default: all four),\n"
    "                     [--with-files] (only cards with files attached)\n"
    "\n"
    "Options:\n"
    "  --db DIR           the database directory (default: the alias Doc)\n"
    "  -o FILE.pdf        write a PDF file\n"
    "  --format FORMAT    pdf (the default), or for the lists xlsx (an Excel workbook) or csv\n"
    "                     (UTF-8, ';' between fields); without it, the file's suffix tells\n"
    "  --printer NAME     print on that printer\n"
    "  --help             this text\n"
    "\n"
    "The lists are incoming-register, on-control, due, executor, type and outgoing-register.\n"
    "\n"
    "On a terminal a progress bar shows the pages (rows) written. Ctrl+C stops the output: a file\n"
    "is written only when complete, and a file of that name that was there stays as it was.\n";

// Pages done of all on the terminal, redrawn a few times a second; nothing when stderr is not
// a terminal (a log file, a pipe).
class ProgressBar {
public:
    ProgressBar() : m_on(::isatty(2) == 1) { m_since.start(); }
    void setUnit(const char* unit) { m_unit = QString::fromLatin1(unit); }
    bool operator()(int done, int total)
    {
        if (!m_on || (done < total && m_since.elapsed() < m_last + 100))
            return true;
        m_last = m_since.elapsed();
        const int width = 40;
        const int filled = total > 0 ? int(qint64(done) * width / total) : width;
        const QString line = QStringLiteral("\rregistron-print: %6 %1 of %2 [%3%4] %5%")
                                 .arg(done)
                                 .arg(total)
                                 .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
                                 .arg(total > 0 ? qint64(done) * 100 / total : 100, 3)
                                 .arg(m_unit);
        std::fputs(line.toLocal8Bit().constData(), stderr);
        m_shown = true;
        if (done >= total)
            end();
        std::fflush(stderr);
        return true;
    }
    // Ends the bar's line, so that a message after it starts on a line of its own.
    void end()
    {
        if (m_shown)
            std::fputs("\n", stderr);
        m_shown = false;
    }

private:
    bool m_on;
    QString m_unit = QStringLiteral("page");
    bool m_shown = false;
    QElapsedTimer m_since;
    qint64 m_last = -1000;
};

// Ctrl+C or a termination stops the output after the page in hand: the file being written is
// dropped, and one that was there before stays as it was.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void stopOutput(int) { g_stop = 1; }

int fail(const QString& message, int code = 1)
{
    std::fprintf(stderr, "registron-print: %s\n", message.toLocal8Bit().constData());
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    if (version::answered(argc, argv, "registron-print"))
        return 0;
    // The tool's own options are read before the toolkit starts: a window system's plugin
    // takes options such as --name and --display for itself, and the toolkit is given none.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // the tool shows no window: it needs no display, and one that is set but gone cannot stop it
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    QApplication app(toolkitArgc, toolkitArgv);
    if (args.isEmpty() || args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    QString reportName, dbDir, regnom, date, name, output, printerName;
    QString ish, from, to, format, words, where, number;
    bool haveWords = false, haveWhere = false, haveNumber = false, withFiles = false;
    bool haveRegnom = false, haveDate = false, haveName = false, haveIsh = false, haveFrom = false, haveTo = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        bool ok = true;
        if (a == QLatin1String("--db"))
            ok = value(dbDir);
        else if (a == QLatin1String("--regnom"))
            ok = haveRegnom = value(regnom);
        else if (a == QLatin1String("--date"))
            ok = haveDate = value(date);
        else if (a == QLatin1String("--name"))
            ok = haveName = value(name);
        else if (a == QLatin1String("--ish"))
            ok = haveIsh = value(ish);
        else if (a == QLatin1String("--from"))
            ok = haveFrom = value(from);
        else if (a == QLatin1String("--to"))
            ok = haveTo = value(to);
        else if (a == QLatin1String("--words"))
            ok = haveWords = value(words);
        else if (a == QLatin1String("--where"))
            ok = haveWhere = value(where);
        else if (a == QLatin1String("--number"))
            ok = haveNumber = value(number);
        else if (a == QLatin1String("--with-files"))
            withFiles = true;
        else if (a == QLatin1String("-o") || a == QLatin1String("--output"))
            ok = value(output);
        else if (a == QLatin1String("--printer"))
            ok = value(printerName);
        else if (a == QLatin1String("--format"))
            ok = value(format);
        else if (a.startsWith(QLatin1Char('-')))
            return fail(QStringLiteral("unknown option '%1' (see --help)").arg(a), 2);
        else if (reportName.isEmpty())
            reportName = a;
        else
            return fail(QStringLiteral("one report at a time: '%1' is extra").arg(a), 2);
        if (!ok)
            return fail(QStringLiteral("option '%1' needs a value").arg(a), 2);
    }
    static const QStringList reports = {QStringLiteral("incoming-card"), QStringLiteral("incoming-register"), QStringLiteral("on-control"),
                                        QStringLiteral("due"), QStringLiteral("executor"), QStringLiteral("type"),
                                        QStringLiteral("outgoing-card"), QStringLiteral("outgoing-register"),
                                        QStringLiteral("discipline"), QStringLiteral("search")};
    if (reportName.isEmpty())
        return fail(QStringLiteral("no report named (see --help)"), 2);
    if (!reports.contains(reportName))
        return fail(QStringLiteral("unknown report '%1'; known: %2").arg(reportName, reports.join(QStringLiteral(", "))), 2);
    if (output.isEmpty() == printerName.isEmpty())
        return fail(QStringLiteral("give either -o FILE.pdf or --printer NAME"), 2);
    // the format by --format, else by the output file's suffix
    const QString suffix = QFileInfo(output).suffix().toLower();
    if (!format.isEmpty() && format != QLatin1String("pdf") && format != QLatin1String("xlsx") && format != QLatin1String("csv"))
        return fail(QStringLiteral("unknown format '%1'; known: pdf, xlsx, csv").arg(format), 2);
    if (format.isEmpty())
        format = suffix == QLatin1String("xlsx") || suffix == QLatin1String("csv") ? suffix : QStringLiteral("pdf");
    const bool rows = format != QLatin1String("pdf");
    const bool list = reportName != QLatin1String("incoming-card") && reportName != QLatin1String("outgoing-card");
    if (rows && !list)
        return fail(QStringLiteral("--format %1 is for the lists; %2 is a card").arg(format, reportName), 2);
    if (rows && !printerName.isEmpty())
        return fail(QStringLiteral("--format %1 writes a file: give -o FILE.%1").arg(format), 2);
    if (rows && suffix != format)
        return fail(QStringLiteral("the output file must end in .%1: '%2'").arg(format, output), 2);
    if (haveRegnom && reportName != QLatin1String("incoming-card"))
        return fail(QStringLiteral("--regnom is for incoming-card only"), 2);
    if ((reportName == QLatin1String("due")) != haveDate)
        return fail(reportName == QLatin1String("due") ? QStringLiteral("due needs --date dd.mm.yyyy") : QStringLiteral("--date is for due only"), 2);
    const bool byName = reportName == QLatin1String("executor") || reportName == QLatin1String("type");
    if (byName != haveName)
        return fail(byName ? QStringLiteral("%1 needs --name NAME").arg(reportName) : QStringLiteral("--name is for executor and type only"), 2);
    if (haveIsh && reportName != QLatin1String("outgoing-card"))
        return fail(QStringLiteral("--ish is for outgoing-card only"), 2);
    const bool searching = reportName == QLatin1String("search");
    if (!searching && (haveWords || haveWhere || haveNumber || withFiles))
        return fail(QStringLiteral("--words, --number, --where and --with-files are for search only"), 2);
    search::Criteria criteria;
    if (searching) {
        criteria.words = words;
        criteria.number = number;
        criteria.withFiles = withFiles;
        for (const auto& [text, day] : {std::pair<QString, QDate*>{from, &criteria.dateFrom}, std::pair<QString, QDate*>{to, &criteria.dateTo}}) {
            if (text.isEmpty())
                continue;
            *day = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
            if (!day->isValid())
                return fail(QStringLiteral("'%1' is not a date of the form dd.mm.yyyy").arg(text));
        }
        if (haveWhere) {
            criteria.places = {false, false, false, false};
            for (const QString& w : where.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString p = w.trimmed();
                if (p == QLatin1String("incoming") || p == QLatin1String("register"))
                    criteria.places[int(search::Place::Incoming)] = true;
                if (p == QLatin1String("incoming-archive") || p == QLatin1String("archive"))
                    criteria.places[int(search::Place::IncomingArchive)] = true;
                if (p == QLatin1String("outgoing") || p == QLatin1String("register"))
                    criteria.places[int(search::Place::Outgoing)] = true;
                if (p == QLatin1String("outgoing-archive") || p == QLatin1String("archive"))
                    criteria.places[int(search::Place::OutgoingArchive)] = true;
                if (!QStringList{"incoming", "incoming-archive", "outgoing", "outgoing-archive", "archive", "register"}.contains(p))
                    return fail(QStringLiteral("'%1' is no place to search; known: incoming, incoming-archive, outgoing, outgoing-archive, archive, register").arg(p), 2);
            }
        }
    }
    const bool period = reportName == QLatin1String("outgoing-register") || reportName == QLatin1String("discipline");
    if (!searching && (period != (haveFrom && haveTo) || (!period && (haveFrom || haveTo))))
        return fail(period ? QStringLiteral("%1 needs --from dd.mm.yyyy and --to dd.mm.yyyy").arg(reportName)
                           : QStringLiteral("--from and --to are for discipline and outgoing-register only"),
                    2);
    QDate periodFrom, periodTo;
    if (period) {
        periodFrom = QDate::fromString(from, QStringLiteral("dd.MM.yyyy"));
        periodTo = QDate::fromString(to, QStringLiteral("dd.MM.yyyy"));
        for (const auto& [text, d] : {std::pair{from, periodFrom}, std::pair{to, periodTo}})
            if (!d.isValid())
                return fail(QStringLiteral("'%1' is not a date of the form dd.mm.yyyy").arg(text));
        if (reportName == QLatin1String("discipline") && periodFrom > periodTo)
            return fail(QStringLiteral("the period starts (%1) after it ends (%2)").arg(from, to), 2);
    }
    QDate due;
    if (haveDate) {
        due = QDate::fromString(date, QStringLiteral("dd.MM.yyyy"));
        if (!due.isValid())
            return fail(QStringLiteral("'%1' is not a date of the form dd.mm.yyyy").arg(date));
    }
    if (!rows && !output.isEmpty() && QFileInfo(output).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("the output file must end in .pdf: '%1'").arg(output), 2);
    if (!printerName.isEmpty() && !QPrinterInfo::availablePrinterNames().contains(printerName))
        return fail(QStringLiteral("printer '%1' not found").arg(printerName));

    // --db points the alias at a directory for this run only, leaving the user's alias file alone
    QTemporaryDir config;
    if (!dbDir.isEmpty()) {
        if (!QFileInfo(dbDir).isDir())
            return fail(QStringLiteral("database directory '%1' not found").arg(dbDir));
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        db::Database::writeAlias(QStringLiteral("Doc"), {db::Database::fileDriver(), QFileInfo(dbDir).absoluteFilePath(), {}, {}});
    }
    db::setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
    ProgressBar bar;
    try {
        TDM1 dm;
        report::QuickRep* r = nullptr;
        std::unique_ptr<search::SearchList> found;
        if (searching) {
            found = std::make_unique<search::SearchList>(criteria);
            r = found.get();
        } else if (reportName == QLatin1String("incoming-card")) {
            if (haveRegnom) {
                dm.T_in->setIndexName(QStringLiteral("reg"));
                dm.T_in->findNearest(regnom);
                if (dm.T_in->isEmpty() || dm.T_inRegnom->asString() != regnom)
                    return fail(QStringLiteral("no incoming card with registration number '%1'").arg(regnom));
            }
            // without a number, the current (first) card; an empty register prints one empty
            // card, as the preview does
            r = QuickReport10();
        } else if (reportName == QLatin1String("outgoing-card")) {
            if (haveIsh) {
                dm.T_out->setIndexName(QStringLiteral("ish"));
                dm.T_out->findNearest(ish);
                if (dm.T_out->isEmpty() || dm.T_outIsh_N->asString() != ish)
                    return fail(QStringLiteral("no outgoing card with outgoing number '%1'").arg(ish));
            }
            r = QuickReport2();
        } else if (reportName == QLatin1String("outgoing-register")) {
            dm.Q5->close();
            dm.Q5->param(0).setAsDate(periodFrom);
            dm.Q5->param(1).setAsDate(periodTo);
            dm.Q5->open();
            r = QuickReport3();
        } else if (reportName == QLatin1String("discipline")) {
            control::DisciplineReport* d = control::disciplineReport();
            d->setPeriod(periodFrom, periodTo, QDate::currentDate());
            r = d;
        } else if (reportName == QLatin1String("incoming-register")) {
            r = QuickReport12();
        } else if (reportName == QLatin1String("on-control")) {
            dm.Q1->close();
            dm.Q1->prepare();
            dm.Q1->paramByName(QStringLiteral("K")).setAsString(TDM1::kOnControl);
            dm.Q1->open();
            r = QuickReport14();
        } else if (reportName == QLatin1String("due")) {
            dm.Q2->close();
            dm.Q2->param(0).setAsDate(due);
            dm.Q2->open();
            r = QuickReport15();
        } else if (reportName == QLatin1String("executor")) {
            dm.Q3->close();
            dm.Q3->paramByName(QStringLiteral("I")).setAsString(name);
            dm.Q3->open();
            r = QuickReport16();
        } else {
            dm.Q4->close();
            dm.Q4->paramByName(QStringLiteral("T")).setAsString(name);
            dm.Q4->open();
            r = QuickReport1();
        }
        std::signal(SIGINT, stopOutput);
        std::signal(SIGTERM, stopOutput);
        const report::Progress step = [&bar](int done, int total) { return !g_stop && bar(done, total); };
        bool done = false;
        if (rows) {
            bar.setUnit("row");
            done = r->exportRows(output, format == QLatin1String("xlsx") ? report::ExportFormat::Xlsx : report::ExportFormat::Csv, step);
        } else if (!output.isEmpty()) {
            done = r->exportPdf(output, step);
        } else {
            QPrinter printer(QPrinter::HighResolution);
            printer.setPrinterName(printerName);
            done = r->print(printer, step);
        }
        if (!done) {
            bar.end();
            return fail(QStringLiteral("stopped; nothing was written"), 130);
        }
    } catch (const db::DbError& e) {
        bar.end();
        return fail(e.message());
    } catch (const std::exception& e) {
        bar.end();
        return fail(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
