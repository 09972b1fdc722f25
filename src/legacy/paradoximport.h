#pragma once
// Brings a directory of legacy Paradox tables over into a database of this program.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace tools {

struct ParadoxImportOptions {
    QString codePage = QStringLiteral("1251");  // of the text in the tables; their headers are not trusted
    bool dryRun = false;    // read and report, write nothing
    bool replace = false;   // a destination that holds data is emptied first instead of refused
    QString logFile;        // where the report goes as well; empty: a file named by the time in the destination
    // Called now and then while a table is read: its name, the bytes read of its file so far, the file size.
    std::function<void(const QString& table, qint64 done, qint64 total)> progress;
    // Called as the text indexes are merged at the end: "Doc_in (Doc_in_words)", the pages
    // merged so far, about how many in all.
    std::function<void(const QString& index, qint64 done, qint64 total)> merging;
    // Asked as often: true stops the import, which then writes nothing (a database it made is
    // removed) and throws db::DbError.
    std::function<bool()> stop;
};

// Why a row was not imported; the reasons are fixed words so that reports can be counted.
namespace refusal {
inline const QString kTooLong = QStringLiteral("value too long");
inline const QString kKeyRepeated = QStringLiteral("key repeated");
inline const QString kDateRange = QStringLiteral("date out of range");
inline const QString kNumberRange = QStringLiteral("number out of range");
inline const QString kBrokenBlock = QStringLiteral("broken block");
inline const QString kBrokenMemo = QStringLiteral("broken memo");
inline const QString kDatabase = QStringLiteral("refused by the database");
} // namespace refusal

struct ParadoxRefusal {
    qint64 row = 0;   // 1-based in reading order; 0 for rows of a block that could not be read
    QString reason;   // one of the refusal words
    QString detail;   // field, value, what is wrong
};

struct ParadoxTableReport {
    QString table;          // as the program names it
    QString file;           // the legacy file read; empty when the table was not in the directory
    qint64 declared = 0;    // rows the file's header claims
    qint64 read = 0;        // rows found in its blocks
    qint64 imported = 0;    // rows written (or, in a dry run, that would be)
    qint64 unread = 0;      // rows the header counts that could not be read (refused as broken blocks)
    QMap<QString, qint64> refused;  // per reason
    QVector<ParadoxRefusal> refusals;
    QStringList notes;      // fields left empty or not taken, header figures that disagree
    qint64 refusedTotal() const;
};

struct ParadoxImportReport {
    QString source, destination, codePage, logFile;
    bool dryRun = false;
    QVector<ParadoxTableReport> tables;  // in the order of the program's tables
    QStringList checkProblems;           // what the check found after writing (empty: in order)
    QStringList lockFiles;               // the old program's lock files found beside the tables
    qint64 unreadRows() const;           // of every table: rows lost to a cut or damaged file
    QString summary() const;             // the printed report
    QString log() const;                 // the summary and every refused row
};

// Imports the legacy tables found in srcDir (matched by name without case and extension) into
// the database directory destDir, made there when it holds none. Everything is written in one
// transaction; the destination then gets checked. Throws db::DbError, writing nothing, when
// the source or destination is unusable, a table cannot be read at all (the message names
// it) or the destination holds data without options.replace. The log file is written in
// every case that reaches the report, also in a dry run.
ParadoxImportReport importParadox(const QString& srcDir, const QString& destDir, const ParadoxImportOptions& options = {});

// The legacy tables the import looks for, as the program names them.
const QStringList& paradoxTableNames();

} // namespace tools
