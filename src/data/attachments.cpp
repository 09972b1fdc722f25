#include "attachments.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/sha256.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QSettings>
#include <QTimeZone>
#include <pwd.h>
#include <unistd.h>

namespace files {

namespace {

// The tables a card can stand in, and so the only places an attachment names.
const QStringList& places()
{
    static const QStringList p = {QStringLiteral("Doc_in"), QStringLiteral("Doc_out"), QStringLiteral("Doc_inA"), QStringLiteral("Doc_outA"),
                                  QStringLiteral("Doc_inA_Cleared"), QStringLiteral("Doc_outA_Cleared")};
    return p;
}
const QString& place(const QString& name)
{
    for (const QString& p : places())
        if (p.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    throw db::DbError(QStringLiteral("'%1' is not a table of cards").arg(name));
}

QString stamp(const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")); }
QDateTime fromStamp(const QVariant& v)
{
    if (v.isNull())
        return {};
    QDateTime t = QDateTime::fromString(QString::fromUtf8(v.toByteArray()), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}
QString text(const QVariant& v) { return QString::fromUtf8(v.toByteArray()); }
QVariant textValue(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s.toUtf8()); }

void bindAll(db::Statement& st, const QVariantList& args)
{
    for (int i = 0; i < args.size(); ++i)
        st.bind(i, args[i]);
}
QVariant value(db::Connection& c, const QString& sql, const QVariantList& args = {})
{
    auto st = c.prepare(sql);
    bindAll(*st, args);
    return db::readValue(*st);
}
qint64 run(db::Connection& c, const QString& sql, const QVariantList& args = {})
{
    auto st = c.prepare(sql);
    bindAll(*st, args);
    db::readValue(*st);
    return c.changes();
}

const char* const kColumns = "\"Id\", \"Place\", \"Card\", \"Name\", \"Type\", \"Size\", \"Hash\", \"Content\", \"Added_at\", \"Added_by\", \"Removed_at\", \"Removed_by\"";

Attachment fromRow(db::Statement& st)
{
    Attachment a;
    a.id = st.column(0).toLongLong();
    a.place = text(st.column(1));
    a.card = st.column(2).toLongLong();
    a.name = text(st.column(3));
    a.type = text(st.column(4));
    a.size = st.column(5).toLongLong();
    a.hash = text(st.column(6));
    a.content = st.column(7).toLongLong();
    a.addedAt = fromStamp(st.column(8));
    a.addedBy = text(st.column(9));
    a.removedAt = fromStamp(st.column(10));
    a.removedBy = text(st.column(11));
    return a;
}

bool cardThere(db::Connection& c, const QString& table, qint64 card)
{
    return value(c, QStringLiteral("SELECT count(*) FROM %1 WHERE \"Id\" = ?").arg(c.quote(place(table))), {card}).toLongLong() > 0;
}

// The row ids of a content's parts in their order; throws when they are not all there.
QVector<qint64> partsOf(db::Connection& c, qint64 content, qint64 size)
{
    QVector<qint64> out;
    auto st = c.prepare(QStringLiteral("SELECT %1, \"Part\" FROM %2 WHERE \"Content\" = ? ORDER BY \"Part\"").arg(c.sql().rowId(), c.quote(kParts)));
    st->bind(0, content);
    while (st->step()) {
        if (st->column(1).toLongLong() != out.size() + 1) {
            st->reset();
            throw db::DbError(QStringLiteral("Содержимое файла %1 повреждено: нет его части %2").arg(content).arg(out.size() + 1));
        }
        out << st->column(0).toLongLong();
    }
    st->reset();
    if (out.size() != (size + kPartSize - 1) / kPartSize)
        throw db::DbError(QStringLiteral("Содержимое файла %1 повреждено: частей %2 вместо %3").arg(content).arg(out.size()).arg((size + kPartSize - 1) / kPartSize));
    return out;
}

// An attachment's bytes, read from its parts. No read of the engine stays open between two
// reads of the device (an open one would keep the connection from seeing other clerks'
// commits): each read takes one slice of a part, and a small buffer serves the small reads a
// viewer makes.
class ContentDevice final : public QIODevice {
public:
    ContentDevice(db::Connection& c, QVector<qint64> parts, qint64 size) : m_c(c), m_parts(std::move(parts)), m_size(size) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 pos) override { return pos >= 0 && pos <= m_size && QIODevice::seek(pos); }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        qint64 done = 0;
        qint64 at = pos();
        while (done < max && at < m_size) {
            if (at < m_bufferAt || at >= m_bufferAt + m_buffer.size()) {
                if (max - done >= kSlice) {
                    // a big read goes straight into the caller's memory
                    const qint64 n = readSlice(at, out + done, max - done);
                    if (n <= 0)
                        return done ? done : -1;
                    done += n;
                    at += n;
                    continue;
                }
                m_buffer.resize(kSlice);
                const qint64 n = readSlice(at, m_buffer.data(), kSlice);
                if (n <= 0)
                    return done ? done : -1;
                m_buffer.resize(n);
                m_bufferAt = at;
            }
            const qint64 from = at - m_bufferAt, n = qMin(max - done, qint64(m_buffer.size()) - from);
            memcpy(out + done, m_buffer.constData() + from, size_t(n));
            done += n;
            at += n;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr qint64 kSlice = 256 * 1024;
    // up to n bytes from at, within one part
    qint64 readSlice(qint64 at, char* out, qint64 n)
    {
        const qint64 part = at / kPartSize, offset = at % kPartSize;
        if (part >= m_parts.size())
            return 0;
        n = qMin(n, kPartSize - offset);
        try {
            auto r = m_c.readBlob(kParts, QStringLiteral("Data"), m_parts[part]);
            return r->read(offset, out, n);
        } catch (const db::DbError& e) {
            setErrorString(e.message());
            return -1;
        }
    }

    db::Connection& m_c;
    QVector<qint64> m_parts;
    qint64 m_size;
    QByteArray m_buffer;
    qint64 m_bufferAt = 0;
};

// Stores the bytes of `in` as a new content, hashing them as they go; returns its Id, size and
// hash. Inside the caller's transaction.
struct Stored {
    qint64 content = 0, size = 0;
    QString hash;
};
Stored store(db::Connection& c, QIODevice& in, const AddOptions& o, const QString& shownName)
{
    Stored s;
    // a content of its own first, before the same bytes are looked for: a purge (which holds
    // the contents as they are) then waits for this transaction, or this one for the purge
    auto head = c.prepareInsert(kContent, {QStringLiteral("Size"), QStringLiteral("Parts")});
    head->bind(0, qint64(0));
    head->bind(1, qint64(0));
    db::readValue(*head);
    s.content = c.lastInsertId();
    const QStringList partColumns = {QStringLiteral("Content"), QStringLiteral("Part")};
    db::Sha256 sha;
    QByteArray buf(int(kPartSize), Qt::Uninitialized);
    const qint64 expected = in.isSequential() ? -1 : in.size() - in.pos();
    qint64 n = 0, parts = 0;
    while ((n = in.read(buf.data(), kPartSize)) > 0) {
        s.size += n;
        if (s.size > o.limit)
            throw db::DbError(QStringLiteral("Файл «%1» больше допустимого (%2 МБ); он не добавлен").arg(shownName).arg(o.limit >> 20));
        c.insertWithBlob(kParts, partColumns, {s.content, parts + 1}, QStringLiteral("Data"), buf.constData(), n);
        sha.add(buf.constData(), n);
        ++parts;
        if (o.progress && !o.progress(s.size, qMax(expected, s.size)))
            throw db::DbError(QStringLiteral("Добавление файла «%1» отменено").arg(shownName));
    }
    if (n < 0)
        throw db::DbError(QStringLiteral("Файл «%1» не читается: %2").arg(shownName, in.errorString()));
    s.hash = QString::fromLatin1(sha.hex());
    const QVariant had = value(c, QStringLiteral("SELECT \"Id\" FROM %1 WHERE \"Hash\" = ?").arg(c.quote(kContent)), {s.hash.toUtf8()});
    if (!had.isNull()) {
        // the same bytes are there already: they are taken instead, and these go
        run(c, QStringLiteral("DELETE FROM %1 WHERE \"Content\" = ?").arg(c.quote(kParts)), {s.content});
        run(c, QStringLiteral("DELETE FROM %1 WHERE \"Id\" = ?").arg(c.quote(kContent)), {s.content});
        s.content = had.toLongLong();
        return s;
    }
    run(c, QStringLiteral("UPDATE %1 SET \"Hash\" = ?, \"Size\" = ?, \"Parts\" = ? WHERE \"Id\" = ?").arg(c.quote(kContent)),
        {s.hash.toUtf8(), s.size, parts, s.content});
    return s;
}

} // namespace

bool available(db::Connection& c)
{
    int found = 0;
    for (const QString& t : c.tables())
        if (t.compare(kContent, Qt::CaseInsensitive) == 0 || t.compare(kParts, Qt::CaseInsensitive) == 0 || t.compare(kAttachments, Qt::CaseInsensitive) == 0)
            ++found;
    return found == 3;
}

QString unavailableMessage()
{
    return QStringLiteral("В базе данных нет хранилища файлов (она создана прежней версией программы). Добавьте его командой "
                          "«registron-db upgrade ПАПКА_БАЗЫ»");
}

qint64 limitBytes(const QString& alias)
{
    const QString file = db::Database::aliasFilePath();
    if (QFileInfo::exists(file)) {
        QSettings s(file, QSettings::IniFormat);
        bool ok = false;
        const int mb = s.value(alias + QStringLiteral("/max_file_mb")).toInt(&ok);
        if (ok && mb > 0)
            return qint64(qMin(mb, kMaxLimitMb)) << 20;
    }
    return qint64(kDefaultLimitMb) << 20;
}

QString currentUser()
{
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name).left(60);
    return qEnvironmentVariable("USER").left(60);
}

QString cleanName(const QString& given)
{
    QString name = given;
    const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    QString out;
    for (const QChar ch : std::as_const(name)) {
        const QChar::Category cat = ch.category();
        // control characters, and the format ones that turn text around ("gpj.exe" shown as "exe.jpg")
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || ch == QChar(0xFFFD))
            continue;
        out += ch;
    }
    out = out.trimmed();
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    if (out.isEmpty())
        out = QStringLiteral("файл");
    if (out.size() > 255) {
        const QString ext = QFileInfo(out).suffix();
        const qsizetype keep = ext.size() < 20 ? ext.size() + 1 : 0;
        out = out.left(255 - keep) + (keep ? out.right(keep) : QString());
    }
    return out;
}

QString sha256Of(QIODevice& in)
{
    db::Sha256 sha;
    QByteArray buf(int(kPartSize), Qt::Uninitialized);
    qint64 n = 0;
    while ((n = in.read(buf.data(), buf.size())) > 0)
        sha.add(buf.constData(), n);
    return QString::fromLatin1(sha.hex());
}

Attachment add(db::Connection& c, const QString& table, qint64 card, QIODevice& source, const QString& givenName, const AddOptions& o)
{
    Attachment a;
    a.place = place(table);
    a.card = card;
    a.name = cleanName(givenName);
    a.addedBy = (o.user.isEmpty() ? currentUser() : o.user).left(60);
    a.addedAt = (o.now.isNull() ? QDateTime::currentDateTimeUtc() : o.now).toUTC();
    a.addedAt = a.addedAt.addMSecs(-a.addedAt.time().msec());
    if (!source.isSequential() && source.size() - source.pos() > o.limit)
        throw db::DbError(QStringLiteral("Файл «%1» больше допустимого (%2 МБ); он не добавлен").arg(a.name).arg(o.limit >> 20));
    a.type = QMimeDatabase().mimeTypeForFileNameAndData(a.name, source.peek(4096)).name().left(100);
    if (!available(c))
        throw db::DbError(unavailableMessage());
    const qint64 start = source.pos();
    // Two clerks storing the same new file at once: the second finds the first's content only
    // once that commits, and is then refused by the unique hash; once more sees it stored.
    for (int attempt = 0;; ++attempt) {
        try {
            return db::inOwnTransaction(c, [&] {
                if (!cardThere(c, a.place, a.card))
                    throw db::DbError(QStringLiteral("Карточки больше нет в этой таблице (её удалили или перенесли на другом рабочем месте); "
                                                     "файл «%1» не добавлен").arg(a.name));
                const Stored s = store(c, source, o, a.name);
                a.size = s.size;
                a.hash = s.hash;
                a.content = s.content;
                auto ins = c.prepareInsert(kAttachments, {QStringLiteral("Place"), QStringLiteral("Card"), QStringLiteral("Name"), QStringLiteral("Type"),
                                                          QStringLiteral("Size"), QStringLiteral("Hash"), QStringLiteral("Content"), QStringLiteral("Added_at"),
                                                          QStringLiteral("Added_by")});
                bindAll(*ins, {a.place.toUtf8(), a.card, a.name.toUtf8(), textValue(a.type), a.size, a.hash.toUtf8(), a.content,
                               stamp(a.addedAt).toUtf8(), textValue(a.addedBy)});
                db::readValue(*ins);
                a.id = c.lastInsertId();
                return a;
            });
        } catch (const db::DbError& e) {
            // the same bytes stored meanwhile by another clerk: once more finds them
            if (attempt > 0 || e.kind() != db::DbError::Kind::KeyViolation || c.inTransaction() || !source.seek(start))
                throw;
        }
    }
}

Attachment addFile(db::Connection& c, const QString& table, qint64 card, const QString& path, const AddOptions& o)
{
    QFile f(path);
    const QString name = cleanName(QFileInfo(path).fileName());
    if (QFileInfo(path).isDir())
        throw db::DbError(QStringLiteral("«%1» — папка, а не файл; она не добавлена").arg(name));
    if (!f.open(QIODevice::ReadOnly))
        throw db::DbError(QStringLiteral("Файл «%1» не открывается: %2").arg(name, f.errorString()));
    return add(c, table, card, f, name, o);
}

QVector<Attachment> list(db::Connection& c, const QString& table, qint64 card, bool removed)
{
    QVector<Attachment> out;
    auto st = c.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE \"Place\" = ? AND \"Card\" = ? AND \"Removed_at\" IS %3NULL ORDER BY \"Id\"")
                            .arg(QLatin1String(kColumns), c.quote(kAttachments), removed ? QStringLiteral("NOT ") : QString()));
    st->bind(0, place(table).toUtf8());
    st->bind(1, card);
    while (st->step())
        out << fromRow(*st);
    st->reset();
    return out;
}

qint64 countOf(db::Connection& c, const QString& table, qint64 card)
{
    return value(c, QStringLiteral("SELECT count(*) FROM %1 WHERE \"Place\" = ? AND \"Card\" = ? AND \"Removed_at\" IS NULL").arg(c.quote(kAttachments)),
                 {place(table).toUtf8(), card})
        .toLongLong();
}

Attachment byId(db::Connection& c, qint64 id)
{
    auto st = c.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE \"Id\" = ?").arg(QLatin1String(kColumns), c.quote(kAttachments)));
    st->bind(0, id);
    if (!st->step())
        throw db::DbError(QStringLiteral("Файла с номером %1 нет").arg(id));
    const Attachment a = fromRow(*st);
    st->reset();
    return a;
}

void remove(db::Connection& c, const Attachment& seen, const QString& user, const QDateTime& now)
{
    const QDateTime at = (now.isNull() ? QDateTime::currentDateTimeUtc() : now).toUTC();
    const qint64 n = run(c,
                         QStringLiteral("UPDATE %1 SET \"Removed_at\" = ?, \"Removed_by\" = ? WHERE \"Id\" = ? AND \"Place\" = ? AND \"Card\" = ? "
                                        "AND \"Removed_at\" IS NULL")
                             .arg(c.quote(kAttachments)),
                         {stamp(at).toUtf8(), textValue((user.isEmpty() ? currentUser() : user).left(60)), seen.id, seen.place.toUtf8(), seen.card});
    if (n != 1)
        throw db::DbError(QStringLiteral("Файл «%1» уже удалён или перенесён с карточкой на другом рабочем месте; список показан заново").arg(seen.name));
}

void undoRemove(db::Connection& c, qint64 id)
{
    db::inOwnTransaction(c, [&] {
        const Attachment a = byId(c, id);
        if (a.removedAt.isNull())
            throw db::DbError(QStringLiteral("Файл «%1» не удалён").arg(a.name));
        if (!cardThere(c, a.place, a.card))
            throw db::DbError(QStringLiteral("Карточки файла «%1» больше нет там, где она была; файл не возвращён").arg(a.name));
        // a purge may have dropped it meanwhile
        if (run(c, QStringLiteral("UPDATE %1 SET \"Removed_at\" = NULL, \"Removed_by\" = NULL WHERE \"Id\" = ? AND \"Removed_at\" IS NOT NULL").arg(c.quote(kAttachments)), {id})
            != 1)
            throw db::DbError(QStringLiteral("Файл «%1» уже удалён насовсем или возвращён на другом рабочем месте").arg(a.name));
        return 0;
    });
}

std::unique_ptr<QIODevice> open(db::Connection& c, const Attachment& a)
{
    auto d = std::make_unique<ContentDevice>(c, partsOf(c, a.content, a.size), a.size);
    d->open(QIODevice::ReadOnly);
    return d;
}

void saveTo(db::Connection& c, const Attachment& a, const QString& path, const std::function<bool(qint64, qint64)>& progress)
{
    auto in = open(c, a);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw db::DbError(QStringLiteral("Файл «%1» не записывается: %2").arg(path, out.errorString()));
    QByteArray buf(int(kPartSize), Qt::Uninitialized);
    db::Sha256 sha;
    qint64 done = 0, n = 0;
    while ((n = in->read(buf.data(), buf.size())) > 0) {
        if (out.write(buf.constData(), n) != n)
            throw db::DbError(QStringLiteral("Файл «%1» не записывается: %2").arg(path, out.errorString()));
        sha.add(buf.constData(), n);
        done += n;
        if (progress && !progress(done, a.size)) {
            out.cancelWriting();
            throw db::DbError(QStringLiteral("Сохранение файла «%1» отменено").arg(a.name));
        }
    }
    if (n < 0 || done != a.size)
        throw db::DbError(QStringLiteral("Содержимое файла «%1» не читается: %2").arg(a.name, in->errorString()));
    // damaged bytes are never handed out as the file (the temporary file goes)
    if (!a.hash.isEmpty() && QString::fromLatin1(sha.hex()) != a.hash) {
        out.cancelWriting();
        throw db::DbError(QStringLiteral("Содержимое файла «%1» повреждено (его SHA-256 не тот, что при добавлении); файл не записан").arg(a.name));
    }
    if (!out.commit())
        throw db::DbError(QStringLiteral("Файл «%1» не записывается: %2").arg(path, out.errorString()));
}

void moveWithCard(db::Connection& c, const QString& from, const QString& to, qint64 card)
{
    // one look at the table itself, which the engine answers from what it knows of the schema
    if (c.columns(kAttachments).isEmpty())
        return;
    run(c, QStringLiteral("UPDATE %1 SET \"Place\" = ? WHERE \"Place\" = ? AND \"Card\" = ?").arg(c.quote(kAttachments)),
        {place(to).toUtf8(), place(from).toUtf8(), card});
}

void keepCleared(db::Connection& c, const QString& archive, const QString& store, qint64 batch)
{
    if (!available(c))
        return;
    run(c, QStringLiteral("UPDATE %1 SET \"Place\" = ?, \"Batch\" = ? WHERE \"Place\" = ? AND \"Card\" IN (SELECT \"Id\" FROM %2 WHERE \"Batch\" = ?)")
               .arg(c.quote(kAttachments), c.quote(place(store))),
        {place(store).toUtf8(), batch, place(archive).toUtf8(), batch});
}

void restoreCleared(db::Connection& c, const QString& archive, const QString& store, qint64 batch)
{
    if (!available(c))
        return;
    run(c, QStringLiteral("UPDATE %1 SET \"Place\" = ?, \"Batch\" = NULL WHERE \"Place\" = ? AND \"Batch\" = ? "
                          "AND \"Card\" IN (SELECT \"Id\" FROM %2 WHERE \"Batch\" = ?)")
               .arg(c.quote(kAttachments), c.quote(place(store))),
        {place(archive).toUtf8(), place(store).toUtf8(), batch, batch});
}

int purge(db::Connection& c, const QDateTime& cutoff)
{
    if (!available(c))
        return 0;
    return db::inOwnTransaction(c, [&] {
        // Another clerk may be attaching a file whose bytes are those of a content about to go:
        // that attach finds the content by its SHA-256 and refers to it, unseen here until it
        // commits. The contents stay as they are while the purge runs (a file database has one
        // writer at a time already): it waits for the attaches begun before it, each of which
        // has written a content of its own first, and those after it wait for it and find no
        // content that it drops.
        if (const QString lock = c.sql().lockForWriting(kContent); !lock.isEmpty())
            c.exec(lock);
        const QString att = c.quote(kAttachments);
        const QStringList tables = c.tables();
        // A card deleted from its table takes its files with it, kept as removed ones are; the
        // files of a cleared batch that was dropped go with it.
        int dropped = 0;
        for (const QString& p : places()) {
            if (!tables.contains(p, Qt::CaseInsensitive))
                continue;
            const bool kept = p.endsWith(QLatin1String("_Cleared"));
            const QString gone = QStringLiteral("\"Place\" = ? AND NOT EXISTS (SELECT 1 FROM %2 k WHERE k.\"Id\" = %1.\"Card\"%3)")
                                     .arg(att, c.quote(p), kept ? QStringLiteral(" AND k.\"Batch\" = %1.\"Batch\"").arg(att) : QString());
            if (kept)
                dropped += int(run(c, QStringLiteral("DELETE FROM %1 WHERE %2").arg(att, gone), {p.toUtf8()}));
            else
                run(c, QStringLiteral("UPDATE %1 SET \"Removed_at\" = ? WHERE \"Removed_at\" IS NULL AND %2").arg(att, gone),
                    {stamp(QDateTime::currentDateTimeUtc()).toUtf8(), p.toUtf8()});
        }
        dropped += int(run(c, QStringLiteral("DELETE FROM %1 WHERE \"Removed_at\" < ?").arg(att), {stamp(cutoff).toUtf8()}));
        run(c, QStringLiteral("DELETE FROM %1 WHERE \"Content\" IN (SELECT k.\"Id\" FROM %2 k WHERE NOT EXISTS (SELECT 1 FROM %3 a WHERE a.\"Content\" = k.\"Id\"))")
                   .arg(c.quote(kParts), c.quote(kContent), att));
        run(c, QStringLiteral("DELETE FROM %1 WHERE NOT EXISTS (SELECT 1 FROM %2 a WHERE a.\"Content\" = %1.\"Id\")").arg(c.quote(kContent), att));
        return dropped;
    });
}

QStringList check(db::Connection& c)
{
    QStringList out;
    if (!available(c))
        return out;
    struct Item {
        qint64 id, size, parts;
        QString hash;
    };
    QVector<Item> items;
    {
        auto st = c.prepare(QStringLiteral("SELECT \"Id\", \"Size\", \"Parts\", \"Hash\" FROM %1 ORDER BY \"Id\"").arg(c.quote(kContent)));
        while (st->step())
            items.push_back({st->column(0).toLongLong(), st->column(1).toLongLong(), st->column(2).toLongLong(), text(st->column(3))});
        st->reset();
    }
    for (const Item& it : items) {
        try {
            Attachment a;
            a.content = it.id;
            a.size = it.size;
            auto in = open(c, a);
            const QString got = sha256Of(*in);
            if (in->pos() != it.size)
                out << QStringLiteral("File content %1: %2 bytes read of %3").arg(it.id).arg(in->pos()).arg(it.size);
            else if (got != it.hash)
                out << QStringLiteral("File content %1: its bytes are damaged (SHA-256 %2, stored as %3)").arg(it.id).arg(got, it.hash);
        } catch (const db::DbError& e) {
            out << QStringLiteral("File content %1: %2").arg(it.id).arg(e.message());
        }
    }
    auto st = c.prepare(QStringLiteral("SELECT a.\"Id\", a.\"Name\" FROM %1 a WHERE NOT EXISTS (SELECT 1 FROM %2 k WHERE k.\"Id\" = a.\"Content\" AND k.\"Hash\" = a.\"Hash\")")
                            .arg(c.quote(kAttachments), c.quote(kContent)));
    while (st->step())
        out << QStringLiteral("Attachment %1 ('%2'): its content is missing").arg(st->column(0).toLongLong()).arg(text(st->column(1)));
    st->reset();
    return out;
}

} // namespace files
