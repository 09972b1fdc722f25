// The files of the cards from the command line, as an office whose scanner drops files into a
// folder runs it: attach, files and file-out on both engines; the bytes come back whole, the
// names of files on disk whatever they hold are harmless, a card that is not there, a file over
// the limit and other refusals store nothing, and check finds a damaged content that file-out
// then refuses to write.
#include "common/enginesuite.h"
#include "common/testdb.h"
#include "common/toolrun.h"
#include "data/attachments.h"
#include "db/database.h"
#include "db/sql.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Run = ToolRun;

// The tool run as the administrator runs it; the test's alias file and data folders are the
// tool's (TestDb sets them in the environment).
Run tool(const QStringList& args, const QString& cwd = {}) { return runDbTool(args, {}, cwd); }

QByteArray bytes(qint64 size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(g.generate() & 0xff);
    return b;
}

QString write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString sha(const QByteArray& b) { return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex()); }

// The lines a command printed, without the empty last one.
QStringList lines(const QString& out) { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

} // namespace

class TstFilesTool : public EngineSuite {
    Q_OBJECT
protected:
    void initEngine() override
    {
        m_tdb = std::make_unique<TestDb>();
        m_c = m_tdb->openOther();
        m_c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('В-17'); INSERT INTO Doc_out (Ish_N) VALUES ('42');"
                                 "INSERT INTO Doc_inA (Id, Regnom) VALUES (500, 'А-1')"));
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_files->isValid());
    }

    // the database as the tool names it
    QString db() const { return m_tdb->postgres() ? m_tdb->connectionString() : m_tdb->dir(); }
    qint64 stored(const QString& table) { return m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM %1").arg(table)); }
    QString file(const QString& name) const { return m_files->filePath(name); }

private slots:
    void cleanup()
    {
        m_c.reset();
        m_tdb.reset();
        m_files.reset();
    }

    // Files attached to a card of either register, in the register or its archive: listed with
    // their SHA-256 and written out byte for byte; the same file again is stored once.
    void attachedFilesAreListedAndWrittenOut_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("table");
        QTest::newRow("incoming card") << "--regnom" << "В-17" << "Doc_in";
        QTest::newRow("outgoing card") << "--ish" << "42" << "Doc_out";
        QTest::newRow("incoming card in the archive") << "--regnom" << "А-1" << "Doc_inA";
    }
    void attachedFilesAreListedAndWrittenOut()
    {
        QFETCH(QString, option);
        QFETCH(QString, number);
        QFETCH(QString, table);
        // parts and their boundaries, nothing at all, and text
        const QVector<QPair<QString, QByteArray>> given = {{QStringLiteral("скан письма.pdf"), bytes(files::kPartSize * 5 / 2, 3)},
                                                         {QStringLiteral("пусто.txt"), QByteArray()},
                                                         {QStringLiteral("note.txt"), QByteArray("Получено 12.03.\n")}};
        QStringList args{QStringLiteral("attach"), db(), option, number};
        for (const auto& [name, data] : given)
            args << write(file(name), data);
        Run r = tool(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QStringList said = lines(r.out);
        QCOMPARE(said.size(), given.size());
        for (int i = 0; i < given.size(); ++i) {
            QVERIFY2(said[i].contains(given[i].first) && said[i].endsWith(sha(given[i].second))
                         && said[i].contains(QStringLiteral("  %1 bytes").arg(given[i].second.size())),
                     qPrintable(said[i]));
        }
        // once more the first file: a new attachment of the content stored already
        r = tool({QStringLiteral("attach"), db(), option, number, file(given[0].first)});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(stored(QStringLiteral("Attachment")), 4);
        QCOMPARE(stored(QStringLiteral("Files_content")), 3);
        QCOMPARE(stored(QStringLiteral("Files_part")), 4);

        r = tool({QStringLiteral("files"), db(), option, number});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        said = lines(r.out);
        QCOMPARE(said.size(), 4);
        const qint64 card = m_tdb->scalarOther(QStringLiteral("SELECT Id FROM %1").arg(table));
        const QVector<files::Attachment> kept = files::list(*m_c, table, card);
        QCOMPARE(kept.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const QByteArray data = given[i % 3].second;
            const QStringList f = said[i].split(QLatin1Char('\t'));
            QCOMPARE(f.size(), 6);
            QCOMPARE(f[0].toLongLong(), kept[i].id);
            QCOMPARE(f[1], given[i % 3].first);
            QCOMPARE(f[2].toLongLong(), qint64(data.size()));
            QCOMPARE(f[3], sha(data));
            QCOMPARE(f[4], kept[i].addedAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
            QCOMPARE(f[5], files::currentUser());
            QCOMPARE(kept[i].place, table);

            const QString out = file(QStringLiteral("out-%1").arg(i));
            r = tool({QStringLiteral("file-out"), db(), f[0], out});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QVERIFY2(r.out.contains(sha(data)), qPrintable(r.out));
            QCOMPARE(read(out), data);
            QVERIFY(QFileInfo::exists(out));
        }
    }

    // What is refused says why on the error stream, and stores nothing (or only the files that
    // could be taken).
    void refusalsStoreNothing_data()
    {
        QTest::addColumn<QStringList>("args");  // %db, %big (over the limit of 1 MB), %small, %folder, %out (exists), %new
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("attached");
        QTest::newRow("a card that is not there") << QStringList{"attach", "%db", "--regnom", "нет", "%small"} << 1 << "No incoming card has the number 'нет'" << 0;
        QTest::newRow("an outgoing card that is not there") << QStringList{"attach", "%db", "--ish", "В-17", "%small"} << 1 << "No outgoing card has the number 'В-17'" << 0;
        QTest::newRow("the files of a card that is not there") << QStringList{"files", "%db", "--ish", "0"} << 1 << "No outgoing card" << 0;
        QTest::newRow("a number two cards share") << QStringList{"attach", "%db", "--regnom", "двойной", "%small"} << 1 << "2 cards of Doc_in have the number" << 0;
        QTest::newRow("over the limit") << QStringList{"attach", "%db", "--regnom", "В-17", "%big"} << 1 << "больше допустимого (1 МБ); он не добавлен" << 0;
        QTest::newRow("one of two over the limit") << QStringList{"attach", "%db", "--regnom", "В-17", "%big", "%small"} << 1 << "«big.pdf» больше допустимого" << 1;
        QTest::newRow("a file that is not there") << QStringList{"attach", "%db", "--regnom", "В-17", "%new"} << 1 << "не открывается" << 0;
        QTest::newRow("a folder") << QStringList{"attach", "%db", "--regnom", "В-17", "%folder"} << 1 << "папка, а не файл" << 0;
        QTest::newRow("no card named") << QStringList{"attach", "%db", "%small"} << 2 << "Usage" << 0;
        QTest::newRow("no file named") << QStringList{"attach", "%db", "--regnom", "В-17"} << 2 << "Usage" << 0;
        QTest::newRow("file-out of a number no file has") << QStringList{"file-out", "%db", "999", "%new"} << 1 << "Файла с номером 999 нет" << 0;
        QTest::newRow("file-out of no number") << QStringList{"file-out", "%db", "один", "%new"} << 1 << "is not the number of a file" << 0;
        QTest::newRow("file-out over a file") << QStringList{"file-out", "%db", "%first", "%out"} << 1 << "not overwritten" << 0;
    }
    void refusalsStoreNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, said);
        QFETCH(int, attached);
        m_c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom) VALUES ('двойной'), ('двойной')"));
        QSettings(db::Database::aliasFilePath(), QSettings::IniFormat).setValue(QStringLiteral("Doc/max_file_mb"), 1);
        const bool out = args.contains(QLatin1String("%out"));
        qint64 first = 0;
        if (out) {
            // a file there already, to be written out over another
            Run r = tool({QStringLiteral("attach"), db(), QStringLiteral("--regnom"), QStringLiteral("В-17"), write(file(QStringLiteral("one.txt")), "один")});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            first = r.out.section(QLatin1Char(' '), 0, 0).toLongLong();
            QVERIFY(first > 0);
        }
        QVERIFY(QDir().mkpath(file(QStringLiteral("папка"))));
        for (QString& a : args) {
            a.replace(QLatin1String("%db"), db());
            a.replace(QLatin1String("%big"), write(file(QStringLiteral("big.pdf")), bytes((1 << 20) + 1, 1)));
            a.replace(QLatin1String("%small"), write(file(QStringLiteral("small.pdf")), "%PDF-1.4 small"));
            a.replace(QLatin1String("%folder"), file(QStringLiteral("папка")));
            a.replace(QLatin1String("%out"), write(file(QStringLiteral("there.txt")), "было"));
            a.replace(QLatin1String("%new"), file(QStringLiteral("new.pdf")));
            a.replace(QLatin1String("%first"), QString::number(first));
        }
        const Run r = tool(args);
        QVERIFY2(r.code == code, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.code).arg(r.out, r.err)));
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        QCOMPARE(stored(QStringLiteral("Attachment")), attached + (out ? 1 : 0));
        QCOMPARE(stored(QStringLiteral("Files_content")), attached + (out ? 1 : 0));
        QCOMPARE(stored(QStringLiteral("Files_part")), attached + (out ? 1 : 0));
        if (args[0] == QLatin1String("file-out"))
            QVERIFY(!QFileInfo::exists(file(QStringLiteral("new.pdf"))));
        if (out)
            QCOMPARE(read(file(QStringLiteral("there.txt"))), QByteArray("было"));
        // nothing but what the test made stays beside the files (no part of a written file)
        QStringList left = QDir(m_files->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.removeAll(QStringLiteral("big.pdf"));
        left.removeAll(QStringLiteral("small.pdf"));
        left.removeAll(QStringLiteral("one.txt"));
        left.removeAll(QStringLiteral("папка"));
        left.removeAll(QStringLiteral("there.txt"));
        QCOMPARE(left, QStringList());
    }

    // Names of files on disk as a scanner, another system or mischief leaves them: the tool
    // runs nothing, writes nowhere but the database, lists each file on one line under its
    // harmless name, and gives the bytes back.
    void hostileFileNames_data()
    {
        QTest::addColumn<QString>("onDisk");
        QTest::addColumn<QString>("listed");
        QTest::newRow("a command") << "$(touch pwned).pdf" << "$(touch pwned).pdf";
        QTest::newRow("a command in quotes") << "`touch pwned`; rm -rf ~.txt" << "`touch pwned`; rm -rf ~.txt";
        QTest::newRow("a new line") << "первая\nвторая.pdf" << "перваявторая.pdf";
        QTest::newRow("a tab") << "a\tb.txt" << "ab.txt";
        QTest::newRow("turned around") << QString::fromUtf8("счёт\u202Efdp.exe") << "счётfdp.exe";
        QTest::newRow("hidden") << ".profile" << "profile";
        QTest::newRow("an option") << "-rf" << "-rf";
        QTest::newRow("sql") << "x'); DELETE FROM Doc_in; --" << "x'); DELETE FROM Doc_in; --";
        QTest::newRow("a terminal's escape") << QString::fromUtf8("\x1b]0;owned\x07\x1b[2J.pdf") << "]0;owned[2J.pdf";
    }
    void hostileFileNames()
    {
        QFETCH(QString, onDisk);
        QFETCH(QString, listed);
        QTemporaryDir cwd;
        const QByteArray data = "%PDF-1.4\n" + bytes(100, 4);
        const QString path = write(file(onDisk), data);
        Run r = tool({QStringLiteral("attach"), db(), QStringLiteral("--regnom"), QStringLiteral("В-17"), path}, cwd.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        r = tool({QStringLiteral("files"), db(), QStringLiteral("--regnom"), QStringLiteral("В-17")}, cwd.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList said = lines(r.out);
        QCOMPARE(said.size(), 1);
        const QStringList f = said[0].split(QLatin1Char('\t'));
        QCOMPARE(f.size(), 6);
        QCOMPARE(f[1], listed);
        const QString out = cwd.filePath(QStringLiteral("back"));
        r = tool({QStringLiteral("file-out"), db(), f[0], out}, cwd.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(read(out), data);
        QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("back")});
        QCOMPARE(QDir(m_files->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{onDisk});
        QCOMPARE(stored(QStringLiteral("Doc_in")), 1);
    }

    // A content whose bytes changed in the database is found by check; file-out writes none of
    // it, and the other files still come out.
    void checkFindsADamagedContentAndFileOutRefusesIt()
    {
        const QByteArray damaged = bytes(files::kPartSize + 10, 5), sound = bytes(1000, 6);
        Run r = tool({QStringLiteral("attach"), db(), QStringLiteral("--regnom"), QStringLiteral("В-17"), write(file(QStringLiteral("скан.pdf")), damaged),
                      write(file(QStringLiteral("ответ.pdf")), sound)});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        r = tool({QStringLiteral("check"), db()});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        const qint64 content = m_tdb->scalarOther(QStringLiteral("SELECT Content FROM Attachment WHERE Name = 'скан.pdf'"));
        const qint64 id = m_tdb->scalarOther(QStringLiteral("SELECT Id FROM Attachment WHERE Name = 'скан.pdf'"));
        const qint64 other = m_tdb->scalarOther(QStringLiteral("SELECT Id FROM Attachment WHERE Name = 'ответ.pdf'"));
        // one byte of the second part turned over, the size left as it was
        m_tdb->execOther(m_tdb->postgres()
                             ? QStringLiteral("UPDATE Files_part SET Data = set_byte(Data, 3, 255 - get_byte(Data, 3)) WHERE Content = %1 AND Part = 2").arg(content)
                             : QStringLiteral("UPDATE Files_part SET Data = zeroblob(length(Data)) WHERE Content = %1 AND Part = 2").arg(content));
        r = tool({QStringLiteral("check"), db()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(QStringLiteral("File content %1: its bytes are damaged").arg(content)), qPrintable(r.out));
        QCOMPARE(lines(r.out).size(), 1);

        const QString out = file(QStringLiteral("back.pdf"));
        r = tool({QStringLiteral("file-out"), db(), QString::number(id), out});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("повреждено")), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(out));
        QCOMPARE(QDir(m_files->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("ответ.pdf"), QStringLiteral("скан.pdf")}));
        r = tool({QStringLiteral("file-out"), db(), QString::number(other), out});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(read(out), sound);
    }

private:
    std::unique_ptr<TestDb> m_tdb;
    std::unique_ptr<db::Connection> m_c;
    std::unique_ptr<QTemporaryDir> m_files;  // the files given to the tool
};

QTEST_GUILESS_MAIN(TstFilesTool)
#include "tst_filestool.moc"
