// Files kept with the cards: added, listed, read back, removed and put back, stored once,
// refused over the limit, found damaged by the check, carried by the transfer, the clearing and
// its undoing, added by two clerks at once, and harmless whatever their names. On both engines.
#include "common/enginesuite.h"
#include "common/testdb.h"
#include "data/attachments.h"
#include "data/clearedstore.h"
#include "data/dm1.h"
#include "db/database.h"
#include "db/dberror.h"
#include "schema/schema.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QThread>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

// Bytes that do not repeat: a part written in the wrong place reads back different.
QByteArray bytes(qint64 size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(g.generate() & 0xff);
    return b;
}

QString sha(const QByteArray& b) { return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex()); }

QByteArray readAll(db::Connection& c, const files::Attachment& a)
{
    auto in = files::open(c, a);
    return in->readAll();
}

qint64 addCard(db::Connection& c, const QString& table, const QString& regnom)
{
    const QString column = table.startsWith(QLatin1String("Doc_in")) ? QStringLiteral("Regnom") : QStringLiteral("Ish_N");
    auto st = c.prepareInsert(table, {column});
    st->bind(0, regnom.toUtf8());
    db::readValue(*st);
    return c.lastInsertId();
}

files::Attachment attach(db::Connection& c, const QString& table, qint64 card, const QByteArray& data, const QString& name, files::AddOptions o = {})
{
    QBuffer b;
    b.setData(data);
    b.open(QIODevice::ReadOnly);
    return files::add(c, table, card, b, name, o);
}

} // namespace

class TstAttachments : public EngineSuite {
    Q_OBJECT
protected:
    void initEngine() override
    {
        m_tdb = std::make_unique<TestDb>();
        m_c = m_tdb->openOther();
    }

private slots:
    void cleanup()
    {
        m_c.reset();
        m_tdb.reset();
    }

    // Sizes around the part boundary: every byte comes back, in place, whatever piece is read.
    void addedFilesReadBackByteForByte_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("one byte") << qint64(1);
        QTest::newRow("one part less one") << files::kPartSize - 1;
        QTest::newRow("one part") << files::kPartSize;
        QTest::newRow("one part and one") << files::kPartSize + 1;
        QTest::newRow("three and a half parts") << files::kPartSize * 7 / 2;
    }
    void addedFilesReadBackByteForByte()
    {
        QFETCH(qint64, size);
        const qint64 card = addCard(*m_c, QStringLiteral("Doc_in"), QStringLiteral("1"));
        const QByteArray data = bytes(size, 7);
        const QDateTime when = QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30), Qt::UTC);
        files::AddOptions o;
        o.user = QStringLiteral("клерк");
        o.now = when;
        const files::Attachment a = attach(*m_c, QStringLiteral("Doc_in"), card, data, QStringLiteral("Письмо.pdf"), o);
        QCOMPARE(a.size, size);
        QCOMPARE(a.hash, sha(data));
        const QVector<files::Attachment> listed = files::list(*m_tdb->openOther(), QStringLiteral("Doc_in"), card);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0], a);
        QCOMPARE(listed[0].name, QStringLiteral("Письмо.pdf"));
        QCOMPARE(listed[0].addedBy, QStringLiteral("клерк"));
        QCOMPARE(listed[0].addedAt, when);
        QCOMPARE(listed[0].type, QStringLiteral("application/pdf"));
        QCOMPARE(readAll(*m_c, a), data);
        // reads across a part's end and from the middle
        auto in = files::open(*m_c, a);
        if (size > 10) {
            const qint64 from = qMax<qint64>(0, qMin(size - 5, files::kPartSize - 3));
            QVERIFY(in->seek(from));
            QCOMPARE(in->read(7), data.mid(from, 7));
            QVERIFY(in->seek(1));
            QCOMPARE(in->read(size), data.mid(1));
        }
        QCOMPARE(files::check(*m_c), QStringList());
    }

    // The same bytes attached twice, to the same or another card, are stored once.
    void theSameFileIsStoredOnce()
    {
        const qint64 one = addCard(*m_c, QStringLiteral("Doc_in"), QStringLiteral("1")), two = addCard(*m_c, QStringLiteral("Doc_out"), QStringLiteral("2"));
        const QByteArray data = bytes(files::kPartSize * 2 + 5, 3);
        const files::Attachment a = attach(*m_c, QStringLiteral("Doc_in"), one, data, QStringLiteral("a.tif"));
        const files::Attachment b = attach(*m_c, QStringLiteral("Doc_in"), one, data, QStringLiteral("копия.tif"));
        const files::Attachment c = attach(*m_c, QStringLiteral("Doc_out"), two, data, QStringLiteral("c.tif"));
        QCOMPARE(b.content, a.content);
        QCOMPARE(c.content, a.content);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Files_content")), 1);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Files_part")), 3);
        QCOMPARE(files::list(*m_c, QStringLiteral("Doc_in"), one).size(), 2);
        QCOMPARE(readAll(*m_c, c), data);
    }

    // A file over the limit is refused with a message, and nothing of it stays.
    void aFileOverTheLimitIsRefused()
    {
        const qint64 card = addCard(*m_c, QStringLiteral("Doc_in"), QStringLiteral("1"));
        files::AddOptions o;
        o.limit = files::kPartSize * 2;
        attach(*m_c, QStringLiteral("Doc_in"), card, bytes(o.limit, 1), QStringLiteral("ровно.pdf"), o);
        try {
            attach(*m_c, QStringLiteral("Doc_in"), card, bytes(o.limit + 1, 2), QStringLiteral("большой.pdf"), o);
            QFAIL("a file over the limit was taken");
        } catch (const db::DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("большой.pdf")) && e.message().contains(QStringLiteral("2 МБ")), qPrintable(e.message()));
        }
        // a device that does not tell its size is stopped as it passes the limit
        class Endless : public QIODevice {
        public:
            bool isSequential() const override { return true; }
        protected:
            qint64 readData(char* d, qint64 n) override { memset(d, 'x', size_t(n)); return n; }
            qint64 writeData(const char*, qint64) override { return -1; }
        } endless;
        endless.open(QIODevice::ReadOnly);
        QVERIFY_THROWS_EXCEPTION(db::DbError, files::add(*m_c, QStringLiteral("Doc_in"), card, endless, QStringLiteral("поток"), o));
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Attachment")), 1);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Files_content")), 1);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Files_part")), 2);
        // the limit of the alias file, kept within what one value holds
        QCOMPARE(files::limitBytes(QStringLiteral("Doc")), qint64(100) << 20);
        QSettings(db::Database::aliasFilePath(), QSettings::IniFormat).setValue(QStringLiteral("Doc/max_file_mb"), 5);
        QCOMPARE(files::limitBytes(QStringLiteral("Doc")), qint64(5) << 20);
        QSettings(db::Database::aliasFilePath(), QSettings::IniFormat).setValue(QStringLiteral("Doc/max_file_mb"), 5000);
        QCOMPARE(files::limitBytes(QStringLiteral("Doc")), qint64(files::kMaxLimitMb) << 20);
    }

    // A removed file leaves the list, is found among the removed, comes back, and after the
    // kept period is dropped with its content.
    void removedFilesComeBackUntilTheKeptPeriodEnds()
    {
        const qint64 card = addCard(*m_c, QStringLiteral("Doc_out"), QStringLiteral("1"));
        const files::Attachment a = attach(*m_c, QStringLiteral("Doc_out"), card, bytes(100, 1), QStringLiteral("a.png"));
        const files::Attachment kept = attach(*m_c, QStringLiteral("Doc_out"), card, bytes(100, 2), QStringLiteral("b.png"));
        files::remove(*m_c, a, QStringLiteral("клерк"), QDateTime::currentDateTimeUtc().addDays(-10));
        QCOMPARE(files::list(*m_c, QStringLiteral("Doc_out"), card).size(), 1);
        const QVector<files::Attachment> removed = files::list(*m_c, QStringLiteral("Doc_out"), card, true);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0].removedBy, QStringLiteral("клерк"));
        // removing what another clerk removed already changes nothing and says so
        QVERIFY_THROWS_EXCEPTION(db::DbError, files::remove(*m_c, a));
        files::undoRemove(*m_c, a.id);
        QCOMPARE(files::list(*m_c, QStringLiteral("Doc_out"), card).size(), 2);
        QVERIFY_THROWS_EXCEPTION(db::DbError, files::undoRemove(*m_c, a.id));

        files::remove(*m_c, a, {}, QDateTime::currentDateTimeUtc().addDays(-100));
        QCOMPARE(files::purge(*m_c, QDateTime::currentDateTimeUtc().addDays(-90)), 1);
        QVERIFY_THROWS_EXCEPTION(db::DbError, files::byId(*m_c, a.id));
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Files_content")), 1);
        QCOMPARE(readAll(*m_c, kept), bytes(100, 2));
        // a card deleted takes its files along, kept as removed ones
        m_c->exec(QStringLiteral("DELETE FROM Doc_out"));
        QCOMPARE(files::purge(*m_c, QDateTime::currentDateTimeUtc().addDays(-90)), 0);
        QVERIFY(!files::byId(*m_c, kept.id).removedAt.isNull());
    }

    // The archive transfer moves a card's files with it in its transaction, and only that
    // card's; the clearing keeps them with the batch and putting the batch back returns them.
    void filesTravelWithTheirCard()
    {
        m_c->exec(QStringLiteral("INSERT INTO Doc_in (Regnom, Kontrol) VALUES ('1', 'Исполнено'), ('2', 'Исполнено')"));
        const qint64 first = m_tdb->scalarOther(QStringLiteral("SELECT min(Id) FROM Doc_in")), second = first + 1;
        const files::Attachment a = attach(*m_c, QStringLiteral("Doc_in"), first, bytes(files::kPartSize + 9, 4), QStringLiteral("скан.jpg"));
        const files::Attachment b = attach(*m_c, QStringLiteral("Doc_in"), second, bytes(10, 5), QStringLiteral("другой.txt"));
        {
            TDM1 dm;
            dm.T_in->first();
            QCOMPARE(dm.T_inId->asInteger(), int(first));
            dm.transferIncoming();
            QCOMPARE(files::byId(*m_c, a.id).place, QStringLiteral("Doc_inA"));
            QCOMPARE(files::byId(*m_c, b.id).place, QStringLiteral("Doc_in"));
            QCOMPARE(files::list(*m_c, QStringLiteral("Doc_inA"), first).size(), 1);
            dm.clearIncomingArchive();
        }
        const files::Attachment kept = files::byId(*m_c, a.id);
        QCOMPARE(kept.place, QStringLiteral("Doc_inA_Cleared"));
        QVERIFY(files::list(*m_c, QStringLiteral("Doc_inA"), first).isEmpty());
        // a start within the kept period leaves the batch's files alone
        QCOMPARE(files::purge(*m_c, QDateTime::currentDateTimeUtc().addDays(-90)), 0);
        const cleared::Restored r = cleared::restore(*m_c, cleared::list(*m_c).at(0).number);
        QCOMPARE(r.restored, 1);
        const files::Attachment back = files::byId(*m_c, a.id);
        QCOMPARE(back.place, QStringLiteral("Doc_inA"));
        QVERIFY(back.removedAt.isNull());
        QCOMPARE(readAll(*m_c, back), bytes(files::kPartSize + 9, 4));
        // the files of a batch dropped at the end of its kept period go with it
        {
            TDM1 dm;
            dm.clearIncomingArchive();
        }
        QCOMPARE(cleared::dropOlderThan(*m_c, QDateTime::currentDateTimeUtc().addDays(1)), 1);
        QCOMPARE(files::purge(*m_c, QDateTime::currentDateTimeUtc().addDays(-90)), 1);
        QVERIFY_THROWS_EXCEPTION(db::DbError, files::byId(*m_c, a.id));
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Files_content")), 1);
    }

    // A transfer that fails leaves the files where they were.
    void aFailedTransferLeavesTheFiles()
    {
        m_c->exec(QStringLiteral("INSERT INTO Doc_out (Ish_N) VALUES ('1')"));
        const qint64 card = m_tdb->scalarOther(QStringLiteral("SELECT Id FROM Doc_out"));
        const files::Attachment a = attach(*m_c, QStringLiteral("Doc_out"), card, bytes(10, 5), QStringLiteral("ответ.odt"));
        m_c->exec(m_tdb->postgres() ? QStringLiteral("CREATE FUNCTION keep() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'in use'; END $$;"
                                                     "CREATE TRIGGER keep BEFORE DELETE ON Doc_out FOR EACH ROW EXECUTE FUNCTION keep()")
                                    : QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON Doc_out BEGIN SELECT RAISE(ABORT, 'in use'); END"));
        TDM1 dm;
        QVERIFY_THROWS_EXCEPTION(db::DbError, dm.transferOutgoing());
        QCOMPARE(files::byId(*m_c, a.id).place, QStringLiteral("Doc_out"));
    }

    // A card moved away by another clerk takes no new file.
    void aCardGoneTakesNoFile()
    {
        const qint64 card = addCard(*m_c, QStringLiteral("Doc_in"), QStringLiteral("1"));
        m_tdb->execOther(QStringLiteral("DELETE FROM Doc_in"));
        QVERIFY_THROWS_EXCEPTION(db::DbError, attach(*m_c, QStringLiteral("Doc_in"), card, bytes(10, 1), QStringLiteral("a.pdf")));
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Files_content")), 0);
        // nor does a table that holds no cards
        QVERIFY_THROWS_EXCEPTION(db::DbError, attach(*m_c, QStringLiteral("Avtor"), 1, bytes(10, 1), QStringLiteral("a.pdf")));
    }

    // The check reads every content back: a changed byte, a missing part, a content gone.
    void theCheckFindsDamagedFiles_data()
    {
        QTest::addColumn<QString>("sqliteDamage");
        QTest::addColumn<QString>("pgDamage");
        QTest::addColumn<QString>("said");
        QTest::newRow("a byte changed") << "UPDATE Files_part SET Data = zeroblob(length(Data)) WHERE Part = 1"
                                        << "UPDATE Files_part SET Data = overlay(Data placing '\\x00'::bytea from 3) WHERE Part = 1"
                                        << "damaged";
        QTest::newRow("a part missing") << "DELETE FROM Files_part WHERE Part = 2" << "DELETE FROM Files_part WHERE Part = 2" << "нет его части 2";
        QTest::newRow("the content gone") << "DELETE FROM Files_content" << "DELETE FROM Files_content" << "content is missing";
    }
    void theCheckFindsDamagedFiles()
    {
        QFETCH(QString, sqliteDamage);
        QFETCH(QString, pgDamage);
        QFETCH(QString, said);
        const qint64 card = addCard(*m_c, QStringLiteral("Doc_in"), QStringLiteral("1"));
        attach(*m_c, QStringLiteral("Doc_in"), card, bytes(files::kPartSize * 2 + 1, 9), QStringLiteral("скан.pdf"));
        QCOMPARE(tools::checkDatabase(*m_c), QStringList());
        m_c->exec(m_tdb->postgres() ? pgDamage : sqliteDamage);
        const QStringList problems = tools::checkDatabase(*m_c);
        QVERIFY2((problems.size() == 1 && problems[0].startsWith(QStringLiteral("File content "))) || said == QLatin1String("content is missing"),
                 qPrintable(problems.join('\n')));
        QVERIFY2(problems.join('\n').contains(said), qPrintable(problems.join('\n')));
    }

    // Two clerks adding at once, the same new file and others: each file is there once, every
    // attachment reads back.
    void twoConnectionsAddingAtOnce()
    {
        const qint64 card = addCard(*m_c, QStringLiteral("Doc_in"), QStringLiteral("1"));
        const QByteArray same = bytes(files::kPartSize * 3, 11);
        QStringList failures;
        QMutex mutex;
        auto work = [&](int who) {
            try {
                auto c = m_tdb->openOther();
                for (int i = 0; i < 6; ++i) {
                    attach(*c, QStringLiteral("Doc_in"), card, same, QStringLiteral("общий %1-%2.pdf").arg(who).arg(i));
                    attach(*c, QStringLiteral("Doc_in"), card, bytes(1000 + i, quint32(who * 100 + i)), QStringLiteral("свой %1-%2").arg(who).arg(i));
                }
            } catch (const std::exception& e) {
                QMutexLocker l(&mutex);
                failures << QString::fromUtf8(e.what());
            }
        };
        std::thread a(work, 1), b(work, 2);
        a.join();
        b.join();
        QCOMPARE(failures, QStringList());
        QCOMPARE(files::list(*m_c, QStringLiteral("Doc_in"), card).size(), 24);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Files_content")), 13);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Files_content WHERE Hash = '%1'").arg(sha(same))), 1);
        QCOMPARE(files::check(*m_c), QStringList());
    }

    // The same bytes attached again by one clerk while another copy's start purges the content
    // whose last attachment has just gone: whichever begins first, the new attachment keeps
    // every byte. The attach held open before its commit ("attach first") or the purge ("purge
    // first"), the other started meanwhile on another connection.
    void aPurgeNeverTakesTheContentOfANewAttachment_data()
    {
        QTest::addColumn<bool>("attachFirst");
        QTest::newRow("attach first") << true;
        QTest::newRow("purge first") << false;
    }
    void aPurgeNeverTakesTheContentOfANewAttachment()
    {
        QFETCH(bool, attachFirst);
        const qint64 card = addCard(*m_c, QStringLiteral("Doc_in"), QStringLiteral("1"));
        const QByteArray data = bytes(files::kPartSize * 2 + 17, 21);
        const files::Attachment old = attach(*m_c, QStringLiteral("Doc_in"), card, data, QStringLiteral("старый.pdf"));
        // its kept period over: the next purge drops it, and its content with it unless attached again
        files::remove(*m_c, old, {}, QDateTime::currentDateTimeUtc().addDays(-100));
        const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-90);

        auto held = m_tdb->openOther();
        files::Attachment again;
        QString failure;
        std::atomic<bool> done = false;
        std::thread other;
        held->begin(true);
        if (attachFirst) {
            again = attach(*held, QStringLiteral("Doc_in"), card, data, QStringLiteral("снова.pdf"));
            other = std::thread([&] {
                try {
                    files::purge(*m_tdb->openOther(), cutoff);
                } catch (const std::exception& e) {
                    failure = QString::fromUtf8(e.what());
                }
                done = true;
            });
        } else {
            QCOMPARE(files::purge(*held, cutoff), 1);
            other = std::thread([&] {
                try {
                    again = attach(*m_tdb->openOther(), QStringLiteral("Doc_in"), card, data, QStringLiteral("снова.pdf"));
                } catch (const std::exception& e) {
                    failure = QString::fromUtf8(e.what());
                }
                done = true;
            });
        }
        // the other has done its work, or waits for the one held
        waitForTheOther(done);
        held->commit();
        other.join();
        QCOMPARE(failure, QString());
        QVERIFY_THROWS_EXCEPTION(db::DbError, files::byId(*m_c, old.id));
        QCOMPARE(files::check(*m_c), QStringList());
        const files::Attachment kept = files::byId(*m_c, again.id);
        QCOMPARE(kept.hash, sha(data));
        QCOMPARE(readAll(*m_c, kept), data);
        // and a later purge leaves it alone too
        QCOMPARE(files::purge(*m_c, cutoff), 0);
        QCOMPARE(readAll(*m_c, files::byId(*m_c, again.id)), data);
    }

    // Putting back a removed file that a purge drops meanwhile says that it is gone.
    void puttingBackWhatAPurgeDropsMeanwhileSaysSo()
    {
        const qint64 card = addCard(*m_c, QStringLiteral("Doc_in"), QStringLiteral("1"));
        const files::Attachment a = attach(*m_c, QStringLiteral("Doc_in"), card, bytes(100, 22), QStringLiteral("a.pdf"));
        files::remove(*m_c, a, {}, QDateTime::currentDateTimeUtc().addDays(-100));
        auto held = m_tdb->openOther();
        held->begin(true);
        QCOMPARE(files::purge(*held, QDateTime::currentDateTimeUtc().addDays(-90)), 1);
        QString failure;
        std::atomic<bool> done = false;
        std::thread other([&] {
            try {
                files::undoRemove(*m_tdb->openOther(), a.id);
            } catch (const db::DbError& e) {
                failure = e.message();
            }
            done = true;
        });
        waitForTheOther(done);
        held->commit();
        other.join();
        QVERIFY2(!failure.isEmpty(), "the file was said to be put back");
        QVERIFY_THROWS_EXCEPTION(db::DbError, files::byId(*m_c, a.id));
    }

    // Names as they come from other systems and from mischief: shown harmlessly, kept as given
    // otherwise, never a path.
    void hostileNamesAreMadeHarmless_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        QTest::newRow("a path up") << "../../etc/passwd" << "passwd";
        QTest::newRow("a windows path") << "C:\\Users\\x\\скан.pdf" << "скан.pdf";
        QTest::newRow("hidden") << ".bashrc" << "bashrc";
        QTest::newRow("control characters") << QString::fromUtf8("a\nb\tc\x01.pdf") << "abc.pdf";
        QTest::newRow("turned around") << QString::fromUtf8("счёт\u202Efdp.exe") << "счётfdp.exe";
        QTest::newRow("nothing left") << "/../" << "файл";
        QTest::newRow("quotes and sql") << "'; DROP TABLE Doc_in; --.pdf" << "'; DROP TABLE Doc_in; --.pdf";
        QTest::newRow("too long") << QString(300, QChar(0x0416)) + ".pdf" << QString(251, QChar(0x0416)) + ".pdf";
    }
    void hostileNamesAreMadeHarmless()
    {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        QCOMPARE(files::cleanName(given), kept);
        const qint64 card = addCard(*m_c, QStringLiteral("Doc_in"), QStringLiteral("1"));
        const files::Attachment a = attach(*m_c, QStringLiteral("Doc_in"), card, "%PDF-1.4 hostile", given);
        QCOMPARE(files::byId(*m_c, a.id).name, kept);
        QCOMPARE(m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM Doc_in")), 1);
    }

    // Saved to disk whole or not at all.
    void savingWritesTheWholeFileOrNone()
    {
        const qint64 card = addCard(*m_c, QStringLiteral("Doc_in"), QStringLiteral("1"));
        const QByteArray data = bytes(files::kPartSize * 2 + 3, 8);
        const files::Attachment a = attach(*m_c, QStringLiteral("Doc_in"), card, data, QStringLiteral("a.bin"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.bin"));
        files::saveTo(*m_c, a, path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), data);
        f.close();
        QFile::remove(path);
        QVERIFY_THROWS_EXCEPTION(db::DbError, files::saveTo(*m_c, a, path, [](qint64 done, qint64) { return done < files::kPartSize; }));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

private:
    // Until the other connection's work has ended or waits for a lock the held one has (on the
    // server, told by its own view of the sessions; a file database tells no one, so a while).
    void waitForTheOther(const std::atomic<bool>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done && t.elapsed() < 2000) {
            if (m_tdb->postgres()
                && m_tdb->scalarOther(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = 'Lock'")) > 0)
                return;
            QThread::msleep(m_tdb->postgres() ? 20 : 300);
            if (!m_tdb->postgres())
                return;
        }
    }

    std::unique_ptr<TestDb> m_tdb;
    std::unique_ptr<db::Connection> m_c;
};

QTEST_GUILESS_MAIN(TstAttachments)
#include "tst_attachments.moc"
