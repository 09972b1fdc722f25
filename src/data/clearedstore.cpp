#include "clearedstore.h"

#include "attachments.h"
#include "journalevents.h"

#include "db/database.h"
#include "db/dberror.h"

#include <QFileInfo>
#include <QSettings>

namespace cleared {

namespace {

// The archive, the number that tells its cards apart to a clerk, and its caption.
struct ArchiveInfo {
    QString name, label, caption;
};
const QVector<ArchiveInfo>& infos()
{
    static const QVector<ArchiveInfo> a = {{QStringLiteral("Doc_inA"), QStringLiteral("Regnom"), QStringLiteral("Рег №")},
                                           {QStringLiteral("Doc_outA"), QStringLiteral("Ish_N"), QStringLiteral("Исходящий номер")}};
    return a;
}
const ArchiveInfo& info(const QString& archive)
{
    for (const ArchiveInfo& i : infos())
        if (i.name.compare(archive, Qt::CaseInsensitive) == 0)
            return i;
    throw db::DbError(QStringLiteral("'%1' is not an archive whose clearing is kept").arg(archive));
}

QString stamp(const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")); }

QString text(const QVariant& v) { return QString::fromUtf8(v.toByteArray()); }

qint64 scalar(db::Connection& c, const QString& sql, const QVariantList& args = {})
{
    auto st = c.prepare(sql);
    for (int i = 0; i < args.size(); ++i)
        st->bind(i, args[i]);
    return st->step() ? st->column(0).toLongLong() : 0;
}

void run(db::Connection& c, const QString& sql, const QVariantList& args = {})
{
    auto st = c.prepare(sql);
    for (int i = 0; i < args.size(); ++i)
        st->bind(i, args[i]);
    while (st->step()) {
    }
}

// The archive's fields, quoted and in their order.
QString columnList(db::Connection& c, const QString& archive, const QString& prefix = {})
{
    QStringList cols;
    for (const db::ColumnInfo& ci : c.columns(archive))
        cols << prefix + c.quote(ci.name);
    if (cols.isEmpty())
        throw db::DbError(QStringLiteral("Table '%1' does not exist").arg(archive));
    return cols.join(QStringLiteral(", "));
}

} // namespace

QStringList archives()
{
    QStringList out;
    for (const ArchiveInfo& i : infos())
        out << i.name;
    return out;
}

QString storeOf(const QString& archive) { return info(archive).name + QStringLiteral("_Cleared"); }

qint64 keep(db::Connection& c, const QString& archive, const QDateTime& now)
{
    const ArchiveInfo& a = info(archive);
    if (!c.inTransaction())
        throw db::DbError(QStringLiteral("The cards of '%1' are kept only inside the clearing's transaction").arg(archive));
    const QString store = c.quote(storeOf(archive)), from = c.quote(archive);
    if (scalar(c, QStringLiteral("SELECT count(*) FROM %1").arg(from)) == 0)
        return 0;
    // a database made by an earlier version: no clearing that could not be undone
    int found = 0;
    for (const QString& t : c.tables())
        if (t.compare(kBatches, Qt::CaseInsensitive) == 0 || t.compare(storeOf(archive), Qt::CaseInsensitive) == 0)
            ++found;
    if (found < 2)
        throw db::DbError(QStringLiteral("В базе данных нет хранилища очищенных архивов (она создана прежней версией программы), "
                                         "и эту очистку нельзя было бы отменить. Архив не очищен. Добавьте хранилище командой "
                                         "«registron-db upgrade ПАПКА_БАЗЫ» и очистите архив снова"));
    lockForClearing(c, archive);
    const qint64 batch = nextBatch(c);
    QStringList cols;
    for (const db::ColumnInfo& ci : c.columns(archive))
        cols << c.quote(ci.name);
    if (cols.isEmpty())
        throw db::DbError(QStringLiteral("Table '%1' does not exist").arg(archive));
    const QString list = cols.join(QStringLiteral(", "));
    run(c, QStringLiteral("INSERT INTO %1 (\"Batch\", %2) SELECT CAST(? AS INTEGER), %2 FROM %3").arg(store, list, from), {batch});
    c.exec(c.sql().deleteAll(archive));
    const qint64 cards = scalar(c, QStringLiteral("SELECT count(*) FROM %1 WHERE \"Batch\" = ?").arg(store), {batch});
    if (cards == 0)
        return 0;
    run(c, QStringLiteral("INSERT INTO %1 (\"Batch\", \"Cleared_at\", \"Archive\", \"Cards\") VALUES (?, ?, ?, ?)").arg(c.quote(kBatches)),
        {batch, stamp(now).toUtf8(), a.name.toUtf8(), cards});
    files::keepCleared(c, a.name, storeOf(a.name), batch);
    return batch;
}

void lockForClearing(db::Connection& c, const QString& archive)
{
    // Another copy of the program may be moving cards into the archive meanwhile: the archive
    // stays as it is until the clearing ends, so the store takes exactly the cards it loses.
    // Then the batches, so that two clearings at once never number theirs alike; always in
    // this order, so that neither waits for the other in a circle.
    const QStringList there = c.tables();
    for (const QString& t : {archive, kBatches})
        if (const QString lock = c.sql().lockForWriting(t); !lock.isEmpty() && there.contains(t, Qt::CaseInsensitive))
            c.exec(lock);
}

qint64 nextBatch(db::Connection& c)
{
    if (!c.tables().contains(kBatches, Qt::CaseInsensitive))
        return 0;  // a database of an earlier version: the clearing tells what to do
    return scalar(c, QStringLiteral("SELECT coalesce(max(\"Batch\"), 0) + 1 FROM %1").arg(c.quote(kBatches)));
}

QVector<Batch> list(db::Connection& c)
{
    QVector<Batch> out;
    auto st = c.prepare(QStringLiteral("SELECT \"Batch\", \"Cleared_at\", \"Archive\", \"Cards\" FROM %1 ORDER BY \"Batch\"").arg(c.quote(kBatches)));
    while (st->step()) {
        Batch b;
        b.number = st->column(0).toLongLong();
        b.at = QDateTime::fromString(text(st->column(1)), Qt::ISODate);
        b.archive = text(st->column(2));
        b.cards = st->column(3).toLongLong();
        out << b;
    }
    return out;
}

Restored restore(db::Connection& c, qint64 batch)
{
    return db::inOwnTransaction(c, [&] {
        Restored r;
        {
            auto st = c.prepare(QStringLiteral("SELECT \"Archive\" FROM %1 WHERE \"Batch\" = ?").arg(c.quote(kBatches)));
            st->bind(0, batch);
            if (!st->step())
                throw db::DbError(QStringLiteral("There is no cleared batch %1").arg(batch));
            r.archive = text(st->column(0));
        }
        const ArchiveInfo& a = info(r.archive);
        // the cards put back belong to this entry of the journal
        journalevents::add(c, journalevents::kRestoreBatch, a.name, {}, {}, {{QStringLiteral("batch"), batch}});
        const QString store = c.quote(storeOf(a.name)), to = c.quote(a.name);
        const QString taken = QStringLiteral("EXISTS (SELECT 1 FROM %1 a WHERE a.\"Id\" = k.\"Id\")").arg(to);
        {
            auto st = c.prepare(QStringLiteral("SELECT k.\"Id\", k.%1 FROM %2 k WHERE k.\"Batch\" = ? AND %3 ORDER BY k.\"Id\"")
                                    .arg(c.quote(a.label), store, taken));
            st->bind(0, batch);
            while (st->step())
                r.refused << QStringLiteral("card %1 (%2 %3): the archive holds another card with this key")
                                 .arg(st->column(0).toLongLong())
                                 .arg(a.caption, st->column(1).isNull() ? QStringLiteral("—") : text(st->column(1)));
        }
        // The refused cards step aside under the negated number while the others go back, and
        // return to the batch afterwards.
        if (!r.refused.isEmpty())
            run(c, QStringLiteral("UPDATE %1 SET \"Batch\" = ? WHERE \"Batch\" = ? AND \"Id\" IN (SELECT k.\"Id\" FROM %1 k WHERE k.\"Batch\" = ? AND %2)")
                       .arg(store, taken),
                {-batch, batch, batch});
        const QString cols = columnList(c, a.name);
        run(c, QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 WHERE \"Batch\" = ?").arg(to, cols, store), {batch});
        r.restored = c.changes();
        files::restoreCleared(c, a.name, storeOf(a.name), batch);
        run(c, QStringLiteral("DELETE FROM %1 WHERE \"Batch\" = ?").arg(store), {batch});
        if (r.refused.isEmpty()) {
            run(c, QStringLiteral("DELETE FROM %1 WHERE \"Batch\" = ?").arg(c.quote(kBatches)), {batch});
        } else {
            run(c, QStringLiteral("UPDATE %1 SET \"Batch\" = ? WHERE \"Batch\" = ?").arg(store), {batch, -batch});
            run(c, QStringLiteral("UPDATE %1 SET \"Cards\" = ? WHERE \"Batch\" = ?").arg(c.quote(kBatches)), {qint64(r.refused.size()), batch});
        }
        return r;
    });
}

int dropOlderThan(db::Connection& c, const QDateTime& cutoff)
{
    const QString batches = c.quote(kBatches);
    const QByteArray before = stamp(cutoff).toUtf8();
    // at nearly every start there is nothing to drop: one look at the small table of batches
    if (scalar(c, QStringLiteral("SELECT count(*) FROM %1 WHERE \"Cleared_at\" < ?").arg(batches), {before}) == 0)
        return 0;
    return db::inOwnTransaction(c, [&] {
        for (const ArchiveInfo& a : infos())
            run(c, QStringLiteral("DELETE FROM %1 WHERE \"Batch\" IN (SELECT \"Batch\" FROM %2 WHERE \"Cleared_at\" < ?)").arg(c.quote(storeOf(a.name)), batches),
                {before});
        run(c, QStringLiteral("DELETE FROM %1 WHERE \"Cleared_at\" < ?").arg(batches), {before});
        return int(c.changes());
    });
}

int keepDays(const QString& alias)
{
    const QString file = db::Database::aliasFilePath();
    if (QFileInfo::exists(file)) {
        QSettings s(file, QSettings::IniFormat);
        bool ok = false;
        const int days = s.value(alias + QStringLiteral("/keep_cleared_days")).toInt(&ok);
        if (ok && days > 0)
            return days;
    }
    return kDefaultKeepDays;
}

} // namespace cleared
