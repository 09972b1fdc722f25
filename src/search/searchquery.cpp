#include "searchquery.h"

#include "data/attachments.h"
#include "db/textindex.h"
#include "schema/schema.h"

namespace search {

namespace {
const QString kOnControl = QStringLiteral("Контроль");
const QString kExecuted = QStringLiteral("Исполнено");
const QString kOverdue = QStringLiteral("Контроль, просрочено");
constexpr int kIdBits = 40;

QVariant text(const QString& s) { return QVariant(s.toUtf8()); }
QVariant day(const QDate& d) { return QVariant(d.toString(Qt::ISODate).toUtf8()); }
// the highest character: a prefix's upper bound in byte order of UTF-8
const QString kLast = QString::fromUcs4(U"\U0010FFFF");
// the words of a register or archive, as the schema indexes them
db::TextIndex textIndexOf(const QString& table)
{
    for (const tools::TableDef& t : tools::schema())
        if (t.name == table && !t.textIndexes.isEmpty())
            return t.textIndexes.first();
    return {};
}
} // namespace

QString placeTable(Place p)
{
    switch (p) {
    case Place::Incoming: return QStringLiteral("Doc_in");
    case Place::IncomingArchive: return QStringLiteral("Doc_inA");
    case Place::Outgoing: return QStringLiteral("Doc_out");
    case Place::OutgoingArchive: return QStringLiteral("Doc_outA");
    }
    return {};
}

QString placeTitle(Place p)
{
    switch (p) {
    case Place::Incoming: return QStringLiteral("Входящие");
    case Place::IncomingArchive: return QStringLiteral("Архив входящих");
    case Place::Outgoing: return QStringLiteral("Исходящие");
    case Place::OutgoingArchive: return QStringLiteral("Архив исходящих");
    }
    return {};
}

bool isIncoming(Place p) { return p == Place::Incoming || p == Place::IncomingArchive; }
bool isArchive(Place p) { return p == Place::IncomingArchive || p == Place::OutgoingArchive; }

QStringList Criteria::wordList() const { return db::TextIndexSql::wordsOf(words); }

bool Criteria::shortWords() const
{
    for (const QString& w : wordList())
        if (w.size() < db::TextIndexSql::kShortest)
            return true;
    return false;
}

bool Criteria::onlyShortWords() const
{
    const QStringList w = wordList();
    if (w.isEmpty())
        return false;
    for (const QString& x : w)
        if (x.size() >= db::TextIndexSql::kShortest)
            return false;
    return true;
}

bool Criteria::covers(Place p) const
{
    if (!places[int(p)])
        return false;
    if (isIncoming(p))
        return signer.isNull() && addressee.isNull();
    return type.isNull() && author.isNull() && executor.isNull() && resolutionAuthor.isNull() && state != State::OnControl
        && state != State::Overdue;
}

QString Criteria::describe(const std::function<QString(const char*, const QVariant&)>& nameOf) const
{
    QStringList parts;
    const auto d = [](const QDate& x) { return x.toString(QStringLiteral("dd.MM.yyyy")); };
    const auto range = [&](const char* what, const QDate& from, const QDate& to) {
        if (from.isValid() && to.isValid())
            parts << QStringLiteral("%1 с %2 по %3").arg(QString::fromUtf8(what), d(from), d(to));
        else if (from.isValid())
            parts << QStringLiteral("%1 с %2").arg(QString::fromUtf8(what), d(from));
        else if (to.isValid())
            parts << QStringLiteral("%1 по %2").arg(QString::fromUtf8(what), d(to));
    };
    if (!words.trimmed().isEmpty())
        parts << QStringLiteral("слова: %1").arg(wordList().join(QLatin1Char(' ')));
    if (!number.isEmpty())
        parts << QStringLiteral("номер: %1…").arg(number);
    range("дата документа", dateFrom, dateTo);
    range("срок или отправка", dueFrom, dueTo);
    const auto book = [&](const char* label, const char* name, const QVariant& code) {
        if (!code.isNull())
            parts << QStringLiteral("%1: %2").arg(QString::fromUtf8(label), nameOf ? nameOf(name, code) : code.toString());
    };
    book("тип", "Tip", type);
    book("автор", "Avtor", author);
    book("исполнитель", "Isp_in", executor);
    book("резолюция", "Rez", resolutionAuthor);
    book("подписал", "Rez", signer);
    book("адресат", "Client", addressee);
    switch (state) {
    case State::Any: break;
    case State::OnControl: parts << QStringLiteral("на контроле"); break;
    case State::Overdue: parts << QStringLiteral("на контроле, просрочено"); break;
    case State::Executed: parts << QStringLiteral("исполнено"); break;
    }
    if (withFiles)
        parts << QStringLiteral("с файлами");
    QStringList where;
    for (int i = 0; i < kPlaces; ++i)
        if (places[i])
            where << placeTitle(Place(i)).toLower();
    if (where.size() < kPlaces)
        parts << QStringLiteral("где: %1").arg(where.join(QStringLiteral(", ")));
    return parts.isEmpty() ? QStringLiteral("все документы") : parts.join(QStringLiteral("; "));
}

QStringList columnNames()
{
    return {QStringLiteral("Where"), QStringLiteral("Number"), QStringLiteral("Date"), QStringLiteral("Type"),
            QStringLiteral("Party"), QStringLiteral("Title"), QStringLiteral("Due"), QStringLiteral("State")};
}

qint64 resultId(Place p, qint64 rowId) { return (qint64(p) << kIdBits) | rowId; }
Place placeOf(qint64 id) { return Place(int(id >> kIdBits)); }
qint64 cardOf(qint64 id) { return id & ((qint64(1) << kIdBits) - 1); }

std::array<PartQuery, kPlaces> partQueries(const db::SqlBuilder& sql, const Criteria& c)
{
    std::array<PartQuery, kPlaces> out;
    const QString a = QStringLiteral("d");
    const auto col = [&](const char* name) { return sql.quote(a) + QLatin1Char('.') + sql.quote(QString::fromLatin1(name)); };
    const auto name = [&](const char* table, const char* field, const char* key) {
        return QStringLiteral("(SELECT n.%1 FROM %2 n WHERE n.%3 = %4)")
            .arg(sql.quote(QString::fromLatin1(field)), sql.quote(QString::fromLatin1(table)), sql.quote(QStringLiteral("Id")), col(key));
    };
    const QStringList words = c.wordList();
    for (int i = 0; i < kPlaces; ++i) {
        const Place p = Place(i);
        PartQuery& q = out[i];
        q.place = p;
        q.active = c.covers(p);
        const QString table = placeTable(p);
        const bool in = isIncoming(p);
        const db::TextIndex ix = textIndexOf(table);
        QStringList where;
        QVector<QVariant> values;
        if (!words.isEmpty()) {
            for (const db::TextIndexSql::Match& m : sql.textIndexes().match(table, ix, a, words))
                q.arms.push_back({m.from, m.where, m.rowId, m.values});
        } else {
            q.arms.push_back({sql.quote(table) + QLatin1Char(' ') + sql.quote(a), QString(), sql.quote(a) + QLatin1Char('.') + sql.rowId(), {}});
        }
        const auto between = [&](const QString& column, const QDate& from, const QDate& to) {
            if (from.isValid()) {
                where << column + QStringLiteral(" >= ?");
                values << day(from);
            }
            if (to.isValid()) {
                where << column + QStringLiteral(" <= ?");
                values << day(to);
            }
        };
        const auto equals = [&](const char* column, const QVariant& code) {
            if (!code.isNull()) {
                where << col(column) + QStringLiteral(" = ?");
                values << code;
            }
        };
        if (!c.number.isEmpty()) {
            // beginning with: a range of keys, which the number indexes serve
            const QVariant lo = text(c.number), hi = text(c.number + kLast);
            if (in) {
                where << QStringLiteral("((%1 >= ? AND %1 < ?) OR (%2 >= ? AND %2 < ?))").arg(col("Regnom"), col("Nom"));
                values << lo << hi << lo << hi;
            } else {
                where << QStringLiteral("(%1 >= ? AND %1 < ?)").arg(col("Ish_N"));
                values << lo << hi;
            }
        }
        if (c.withFiles) {
            // a file attached to the card where it is kept now, and not removed
            where << QStringLiteral("EXISTS (SELECT 1 FROM %1 att WHERE att.%2 = ? AND att.%3 = %4 AND att.%5 IS NULL)")
                         .arg(sql.quote(files::kAttachments), sql.quote(QStringLiteral("Place")), sql.quote(QStringLiteral("Card")), col("Id"),
                              sql.quote(QStringLiteral("Removed_at")));
            values << text(table);
        }
        if (in) {
            between(col("Date"), c.dateFrom, c.dateTo);
            between(col("Date_isp"), c.dueFrom, c.dueTo);
            equals("Tip", c.type);
            equals("Avtor", c.author);
            equals("Isp", c.executor);
            equals("A1_rez", c.resolutionAuthor);
            switch (c.state) {
            case State::Any: break;
            case State::OnControl:
                where << col("Kontrol") + QStringLiteral(" = ?");
                values << text(kOnControl);
                break;
            case State::Overdue:
                where << col("Kontrol") + QStringLiteral(" = ? AND ") + col("Date_isp") + QStringLiteral(" < ?");
                values << text(kOnControl) << day(c.today);
                break;
            case State::Executed:
                where << col("Kontrol") + QStringLiteral(" = ?");
                values << text(kExecuted);
                break;
            }
            q.select = QStringList{col("Regnom"), col("Date"), name("Tip", "Tip", "Tip"), name("Avtor", "Avtor", "Avtor"), col("Nazvan"),
                                   col("Date_isp"),
                                   QStringLiteral("CASE WHEN %1 = ? AND %2 < ? THEN ? ELSE %1 END").arg(col("Kontrol"), col("Date_isp"))}
                           .join(QStringLiteral(", "));
            q.selectValues << text(kOnControl) << day(c.today) << text(kOverdue);
        } else {
            between(col("Date_doc"), c.dateFrom, c.dateTo);
            between(col("Date_otpr"), c.dueFrom, c.dueTo);
            equals("Podpis", c.signer);
            equals("Client", c.addressee);
            if (c.state == State::Executed)
                where << col("Date_isp") + QStringLiteral(" IS NOT NULL");
            q.select = QStringList{col("Ish_N"), col("Date_doc"), QStringLiteral("NULL"), name("Client", "Name", "Client"), col("Nazvan"),
                                   col("Date_otpr"), QStringLiteral("CASE WHEN %1 IS NOT NULL THEN ? END").arg(col("Date_isp"))}
                           .join(QStringLiteral(", "));
            q.selectValues << text(kExecuted);
        }
        // the criteria other than the words hold in every arm
        for (PartQuery::Arm& arm : q.arms) {
            QStringList all;
            if (!arm.where.isEmpty())
                all << arm.where;
            all << where;
            arm.where = all.isEmpty() ? QStringLiteral("1 = 1") : all.join(QStringLiteral(" AND "));
            arm.whereValues << values;
        }
    }
    return out;
}

QString PartQuery::page(bool before, bool bounded, bool offset) const
{
    const QString order = before ? QStringLiteral("ASC") : QStringLiteral("DESC");
    const QString tail = QStringLiteral(" LIMIT ?") + (offset ? QStringLiteral(" OFFSET ?") : QString());
    QStringList selects;
    for (const Arm& arm : arms) {
        QString w = arm.where;
        if (bounded)
            w += before ? QStringLiteral(" AND %1 > ?").arg(arm.rowId) : QStringLiteral(" AND %1 < ?").arg(arm.rowId);
        selects << QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4").arg(select, arm.rowId, arm.from, w);
    }
    if (selects.size() == 1)
        return selects.first() + QStringLiteral(" ORDER BY %1 %2").arg(arms.first().rowId, order) + tail;
    // arms that each stream in order, merged: the row id is the last column
    return selects.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" ORDER BY %1 %2").arg(Columns).arg(order) + tail;
}

QVector<QVariant> PartQuery::pageValues(const QVariant& bound, int limit, qint64 offset) const
{
    QVector<QVariant> out;
    for (const Arm& arm : arms) {
        out << selectValues << arm.whereValues;
        if (!bound.isNull())
            out << bound;
    }
    out << qlonglong(limit);
    if (offset >= 0)
        out << offset;
    return out;
}

QString PartQuery::count(bool bounded) const
{
    QStringList counts;
    for (const Arm& arm : arms)
        counts << QStringLiteral("SELECT count(*) FROM %1 WHERE %2%3").arg(arm.from, arm.where, bounded ? QStringLiteral(" AND %1 > ?").arg(arm.rowId) : QString());
    if (counts.size() == 1)
        return counts.first();
    return QStringLiteral("SELECT (") + counts.join(QStringLiteral(") + (")) + QLatin1Char(')');
}

QVector<QVariant> PartQuery::countValues(const QVariant& bound) const
{
    QVector<QVariant> out;
    for (const Arm& arm : arms) {
        out << arm.whereValues;
        if (!bound.isNull())
            out << bound;
    }
    return out;
}

void PartQuery::bindPage(db::Statement& st, const QVariant& bound, int limit, qint64 offset) const
{
    const QVector<QVariant> v = pageValues(bound, limit, offset);
    for (int i = 0; i < v.size(); ++i)
        st.bind(i, v[i]);
}

void PartQuery::bindCount(db::Statement& st, const QVariant& bound) const
{
    const QVector<QVariant> v = countValues(bound);
    for (int i = 0; i < v.size(); ++i)
        st.bind(i, v[i]);
}

db::Row resultRow(Place p, const db::Row& read)
{
    db::Row r;
    r.reserve(Columns + 1);
    r << text(placeTitle(p));
    for (int i = 0; i < Columns - 1; ++i)
        r << read.value(i);
    r << QVariant(resultId(p, read.value(Columns - 1).toLongLong()));
    return r;
}

} // namespace search
