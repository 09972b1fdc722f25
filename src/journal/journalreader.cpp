#include "journalreader.h"

#include "data/journalevents.h"
#include "db/journal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>

namespace history {

namespace {

// A stored value as the card shows it.
QString shown(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return {};
    case QJsonValue::Double: {
        const double d = v.toDouble();
        return d == qint64(d) ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
    }
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::String: {
        const QString s = v.toString();
        static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
        if (const auto m = iso.match(s); m.hasMatch())
            return QStringLiteral("%1.%2.%3").arg(m.captured(3), m.captured(2), m.captured(1));
        return s;
    }
    default: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    }
}

QString escapedLike(const QString& s)
{
    QString out;
    for (const QChar c : s) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The moments as stored ("2026-01-31T09:05:07.123Z"), read without the general parser, which
// costs more than the rest of an entry; anything else goes to it.
QDateTime utcFrom(QByteArrayView b)
{
    if (b.isNull())
        return {};
    const char* p = b.data();
    const auto num = [p](int at, int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) {
            const char c = p[at + i];
            if (c < '0' || c > '9')
                return -1;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    if (b.size() == 24 && p[4] == '-' && p[7] == '-' && p[10] == 'T' && p[13] == ':' && p[16] == ':' && p[19] == '.' && p[23] == 'Z') {
        const QDate d(num(0, 4), num(5, 2), num(8, 2));
        const QTime t(num(11, 2), num(14, 2), num(17, 2), num(20, 3));
        if (d.isValid() && t.isValid())
            return QDateTime(d, t, Qt::UTC);
    }
    QDateTime at = QDateTime::fromString(QString::fromUtf8(b), Qt::ISODateWithMs);
    at.setTimeSpec(Qt::UTC);
    return at;
}

// A text that repeats from one value to the next, made once while it does.
struct Repeated {
    QByteArray bytes;
    QString made;
    bool null = true;
    const QString& text(QByteArrayView v)
    {
        if (v.isNull() != null || v != bytes) {
            null = v.isNull();
            bytes = v.toByteArray();
            made = null ? QString() : QString::fromUtf8(v);
        }
        return made;
    }
};

QString utcText(const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'")); }

QString marks(int n)
{
    QStringList q;
    for (int i = 0; i < n; ++i)
        q << QStringLiteral("?");
    return q.join(',');
}

} // namespace

QVector<Change> Entry::changes() const
{
    QVector<Change> out;
    if (isEvent())
        return out;
    const QJsonArray a = QJsonDocument::fromJson(changesText.toUtf8()).array();
    for (const QJsonValue& v : a) {
        const QJsonArray f = v.toArray();
        Change c;
        c.field = f.at(0).toString();
        c.hadBefore = !f.at(1).isNull();
        c.hasAfter = !f.at(2).isNull();
        c.before = shown(f.at(1));
        c.after = shown(f.at(2));
        out << c;
    }
    return out;
}

QStringList Entry::changedFields() const
{
    QStringList out;
    if (isEvent())
        return out;
    for (const QJsonValue& v : QJsonDocument::fromJson(changesText.toUtf8()).array())
        out << v.toArray().at(0).toString();
    return out;
}

QJsonObject Entry::details() const { return QJsonDocument::fromJson((isEvent() ? changesText : eventDetails).toUtf8()).object(); }

Reader::Reader(db::Connection& c) : m_c(c) {}

QString Reader::selectSql(const QString& where) const
{
    QStringList cols;
    for (const QString& n : db::journal::columnNames())
        if (n != QLatin1String("Hash"))
            cols << QStringLiteral("j.") + m_c.quote(n);
    return QStringLiteral("SELECT %1, e.%2, e.%3 FROM %4 j LEFT JOIN %4 e ON e.%5 = j.%6 %7")
        .arg(cols.join(','), m_c.quote(QStringLiteral("Kind")), m_c.quote(QStringLiteral("Changes")), m_c.quote(db::journal::kTable),
             m_c.quote(QStringLiteral("Seq")), m_c.quote(QStringLiteral("Event")), where.isEmpty() ? QString() : QStringLiteral("WHERE ") + where);
}

namespace {

// The entries of a statement of Reader::selectSql, read straight from the engine's values:
// the words that repeat from entry to entry (the table, the kind, who) are made once.
class EntryReader {
public:
    explicit EntryReader(db::Statement& st) : m_st(st) {}
    bool next(Entry& e)
    {
        using namespace db::journal;
        if (!m_st.step())
            return false;
        e.seq = number(Seq);
        e.at = utcFrom(m_st.columnText(At));
        e.table = m_table.text(m_st.columnText(Tbl));
        const QVariant key = m_st.column(RowKey);
        e.hasRow = !key.isNull();
        e.rowKey = key.toLongLong();
        e.label = m_label.text(m_st.columnText(Label));
        e.kind = m_kind.text(m_st.columnText(Kind));
        e.who = m_who.text(m_st.columnText(Who));
        e.event = number(Event);
        e.changesText = QString::fromUtf8(m_st.columnText(Changes));
        e.eventKind = m_eventKind.text(m_st.columnText(Hash));  // the column after the entry's own: the event's kind
        e.eventDetails = QString::fromUtf8(m_st.columnText(Hash + 1));
        return true;
    }

private:
    qint64 number(int i) const { return m_st.column(i).toLongLong(); }  // 0 when null
    db::Statement& m_st;
    Repeated m_table, m_label, m_kind, m_who, m_eventKind;
};

// Steps the statement through `read`, and resets it also when a step fails.
template <class F>
void readAll(db::Statement& st, F read)
{
    try {
        read();
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
}

} // namespace

QVector<Entry> Reader::read(const QString& where, const QVariantList& args, int limit) const
{
    const QString sql = selectSql(where) + QStringLiteral(" ORDER BY j.%1 DESC").arg(m_c.quote(QStringLiteral("Seq")))
                        + (limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString());
    auto st = m_c.prepare(sql);
    for (int i = 0; i < args.size(); ++i)
        st->bind(i, args[i]);
    QVector<Entry> out;
    readAll(*st, [&] {
        EntryReader r(*st);
        Entry e;
        while (r.next(e))
            out << std::move(e);
    });
    return out;
}

QString Reader::filterWhere(const Filter& f, qint64 beforeSeq, QVariantList& args) const
{
    QStringList where;
    const auto q = [&](const char* c) { return QStringLiteral("j.") + m_c.quote(QLatin1String(c)); };
    if (beforeSeq > 0) {
        where << q("Seq") + QStringLiteral(" < ?");
        args << beforeSeq;
    }
    if (f.from.isValid()) {
        where << q("At") + QStringLiteral(" >= ?");
        args << utcText(f.from.startOfDay()).toUtf8();
    }
    if (f.to.isValid()) {
        where << q("At") + QStringLiteral(" < ?");
        args << utcText(f.to.addDays(1).startOfDay()).toUtf8();
    }
    if (!f.user.trimmed().isEmpty()) {
        where << QStringLiteral("lower(%1) LIKE ? ESCAPE '\\'").arg(q("Who"));
        args << (QLatin1Char('%') + escapedLike(f.user.trimmed().toLower()) + QLatin1Char('%')).toUtf8();
    }
    if (!f.tables.isEmpty()) {
        where << q("Tbl") + QStringLiteral(" IN (%1)").arg(marks(int(f.tables.size())));
        for (const QString& t : f.tables)
            args << t.toUtf8();
    }
    if (!f.kinds.isEmpty()) {
        // a row change counts as the kind of the event it belongs to, as the window shows it
        where << QStringLiteral("(%1 IN (%2) OR e.%3 IN (%2))").arg(q("Kind"), marks(int(f.kinds.size())), m_c.quote(QStringLiteral("Kind")));
        for (int pass = 0; pass < 2; ++pass)
            for (const QString& k : f.kinds)
                args << k.toUtf8();
    }
    if (!f.label.trimmed().isEmpty()) {
        where << q("Label") + QStringLiteral(" = ?");
        args << f.label.trimmed().toUtf8();
    }
    return where.join(QStringLiteral(" AND "));
}

QVector<Entry> Reader::page(const Filter& f, qint64 beforeSeq, int limit) const
{
    QVariantList args;
    const QString where = filterWhere(f, beforeSeq, args);
    return read(where, args, limit);
}

qint64 Reader::count(const Filter& f) const
{
    QVariantList args;
    const QString where = filterWhere(f, 0, args);
    // the events the row changes belong to only where the kinds are asked for
    const QString join = f.kinds.isEmpty() ? QString()
                                           : QStringLiteral(" LEFT JOIN %1 e ON e.%2 = j.%3")
                                                 .arg(m_c.quote(db::journal::kTable), m_c.quote(QStringLiteral("Seq")), m_c.quote(QStringLiteral("Event")));
    auto st = m_c.prepare(QStringLiteral("SELECT count(*) FROM %1 j%2%3")
                              .arg(m_c.quote(db::journal::kTable), join, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where));
    for (int i = 0; i < args.size(); ++i)
        st->bind(i, args[i]);
    return db::readValue(*st).toLongLong();
}

QString Reader::rowWhere(const QStringList& tables, QVariantList& args, qint64 rowKey) const
{
    for (const QString& t : tables)
        args << t.toUtf8();
    args << rowKey;
    return QStringLiteral("j.%1 IN (%2) AND j.%3 = ?").arg(m_c.quote(QStringLiteral("Tbl")), marks(int(tables.size())), m_c.quote(QStringLiteral("RowKey")));
}

QVector<Entry> Reader::rowHistory(const QStringList& tables, qint64 rowKey) const
{
    QVariantList args;
    const QString where = rowWhere(tables, args, rowKey);
    return read(where, args, -1);
}

QVector<EntryKey> Reader::rowEntries(const QStringList& tables, qint64 rowKey) const
{
    // a table at a time, in the order of its index: both tables at once, or newest first,
    // would cost the engine a sort or a walk backwards, more than all the rest of this read
    const QString seq = m_c.quote(QStringLiteral("Seq"));
    auto st = m_c.prepareKept(QStringLiteral("SELECT j.%1, j.%2 FROM %3 j WHERE j.%4 = ? AND j.%5 = ? ORDER BY j.%1")
                                  .arg(seq, m_c.quote(QStringLiteral("Event")), m_c.quote(db::journal::kTable), m_c.quote(QStringLiteral("Tbl")),
                                       m_c.quote(QStringLiteral("RowKey"))));
    QVector<EntryKey> out;
    for (const QString& table : tables) {
        st->bind(0, table.toUtf8());
        st->bind(1, rowKey);
        readAll(*st, [&] {
            while (st->step())
                out.push_back({st->column(0).toLongLong(), st->column(1).toLongLong()});  // 0 when null
        });
    }
    std::sort(out.begin(), out.end(), [](const EntryKey& a, const EntryKey& b) { return a.seq > b.seq; });  // newest first
    return out;
}

void Reader::readEntries(const QStringList& tables, qint64 rowKey, QVector<Entry>& entries, int from, int to) const
{
    from = qMax(from, 0);
    to = qMin(to, int(entries.size()) - 1);
    if (from > to)
        return;
    QVariantList args;
    const QString where = rowWhere(tables, args, rowKey);
    if (!m_stretch || m_stretchTables != tables) {
        m_stretch = std::shared_ptr<db::Statement>(
            m_c.prepareKept(selectSql(where + QStringLiteral(" AND j.%1 BETWEEN ? AND ?").arg(m_c.quote(QStringLiteral("Seq"))))));
        m_stretchTables = tables;
    }
    db::Statement& st = *m_stretch;
    args << entries[to].seq << entries[from].seq;  // newest first
    for (int i = 0; i < args.size(); ++i)
        st.bind(i, args[i]);
    const auto begin = entries.begin() + from, end = entries.begin() + to + 1;
    readAll(st, [&] {
        EntryReader r(st);
        Entry e;
        while (r.next(e)) {
            const auto it = std::lower_bound(begin, end, e.seq, [](const Entry& x, qint64 s) { return x.seq > s; });
            if (it != end && it->seq == e.seq)
                *it = std::move(e);  // else an entry of an event shown on its event's line
        }
    });
}

QVector<Entry> Reader::byLabel(const QStringList& tables, const QString& label) const
{
    Filter f;
    f.tables = tables;
    f.label = label;
    return page(f, 0, -1);
}

QString localText(const QDateTime& utc, const QTimeZone& zone)
{
    if (!utc.isValid())
        return {};
    // dd.MM.yyyy HH:mm:ss, spelled out digit by digit: the locale's formatter, and even a
    // printf, cost more than the rest of a line
    const QDateTime l = zone.isValid() ? utc.toTimeZone(zone) : utc.toLocalTime();
    const QDate d = l.date();
    const QTime t = l.time();
    if (d.year() < 0 || d.year() > 9999)
        return QString::asprintf("%02d.%02d.%04d %02d:%02d:%02d", d.day(), d.month(), d.year(), t.hour(), t.minute(), t.second());
    char16_t text[19];
    const auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char16_t(u'0' + value % 10);
    };
    put(0, d.day(), 2);
    text[2] = u'.';
    put(3, d.month(), 2);
    text[5] = u'.';
    put(6, d.year(), 4);
    text[10] = u' ';
    put(11, t.hour(), 2);
    text[13] = u':';
    put(14, t.minute(), 2);
    text[16] = u':';
    put(17, t.second(), 2);
    return QString(reinterpret_cast<const QChar*>(text), 19);
}

QString localText(const QDateTime& utc) { return localText(utc, QTimeZone::systemTimeZone()); }

QString kindCaption(const Entry& e)
{
    using namespace journalevents;
    if (!e.isEvent()) {
        if (e.eventKind == kTransfer)
            return QStringLiteral("перенесена в архив");
        if (e.eventKind == kClear)
            return QStringLiteral("очищена вместе с архивом");
        if (e.eventKind == kRestoreBatch)
            return QStringLiteral("восстановлена из очищенного архива");
        if (e.kind == QLatin1String("insert"))
            return QStringLiteral("создана");
        if (e.kind == QLatin1String("update"))
            return QStringLiteral("изменена");
        return QStringLiteral("удалена");
    }
    if (e.kind == kTransfer)
        return QStringLiteral("перенос в архив");
    if (e.kind == kClear)
        return QStringLiteral("очистка архива");
    if (e.kind == kRestoreBatch)
        return QStringLiteral("восстановление очищенного архива");
    if (e.kind == kImport)
        return QStringLiteral("импорт старых таблиц");
    if (e.kind == kCopy)
        return QStringLiteral("копирование базы");
    if (e.kind == kRestore)
        return QStringLiteral("восстановление базы из копии");
    if (e.kind == kPrune)
        return QStringLiteral("сокращение журнала");
    return e.kind;
}

QString tableCaption(const QString& t)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("doc_in"), QStringLiteral("Входящие")},       {QStringLiteral("doc_ina"), QStringLiteral("Архив входящих")},
        {QStringLiteral("doc_out"), QStringLiteral("Исходящие")},     {QStringLiteral("doc_outa"), QStringLiteral("Архив исходящих")},
        {QStringLiteral("avtor"), QStringLiteral("Авторы")},          {QStringLiteral("tip"), QStringLiteral("Типы документов")},
        {QStringLiteral("isp_in"), QStringLiteral("Исполнители")},    {QStringLiteral("client"), QStringLiteral("Клиенты")},
        {QStringLiteral("constant"), QStringLiteral("Реквизиты организации")}, {QStringLiteral("rez"), QStringLiteral("Авторы резолюций 1")},
        {QStringLiteral("rez2"), QStringLiteral("Авторы резолюций 2")}};
    return names.value(t.toLower(), t);
}

QString fieldCaption(const QString& table, const QString& field)
{
    const QString t = table.toLower(), f = field.toLower();
    if (t.startsWith(QLatin1String("doc_out"))) {
        static const QHash<QString, QString> out{
            {QStringLiteral("id"), QStringLiteral("Код записи")},          {QStringLiteral("nom"), QStringLiteral("Номер документа")},
            {QStringLiteral("date_doc"), QStringLiteral("Дата документа")}, {QStringLiteral("ish_n"), QStringLiteral("Исходящий номер")},
            {QStringLiteral("avtor"), QStringLiteral("Кем составлен")},    {QStringLiteral("nazvan"), QStringLiteral("Название")},
            {QStringLiteral("podpis"), QStringLiteral("Кем подписан")},    {QStringLiteral("client"), QStringLiteral("Куда направлен")},
            {QStringLiteral("date_otpr"), QStringLiteral("Дата отправления")}, {QStringLiteral("resh"), QStringLiteral("Принятое решение")},
            {QStringLiteral("date_isp"), QStringLiteral("Дата исполнения")}};
        return out.value(f, field);
    }
    if (t.startsWith(QLatin1String("doc_in"))) {
        static const QHash<QString, QString> in{
            {QStringLiteral("nom"), QStringLiteral("Номер документа")},     {QStringLiteral("date"), QStringLiteral("Дата документа")},
            {QStringLiteral("regnom"), QStringLiteral("Регистрационный номер")}, {QStringLiteral("tip"), QStringLiteral("Тип")},
            {QStringLiteral("avtor"), QStringLiteral("Автор")},             {QStringLiteral("nazvan"), QStringLiteral("Название")},
            {QStringLiteral("isp"), QStringLiteral("Исполнитель")},         {QStringLiteral("fabula"), QStringLiteral("Краткое содержание")},
            {QStringLiteral("date_isp"), QStringLiteral("Исполнить до")},   {QStringLiteral("kontrol"), QStringLiteral("Контроль")},
            {QStringLiteral("a1_rez"), QStringLiteral("Резолюция 1")},      {QStringLiteral("a2_rez"), QStringLiteral("Резолюция 2")},
            {QStringLiteral("rez1"), QStringLiteral("Текст резолюции 1")},  {QStringLiteral("rez2"), QStringLiteral("Текст резолюции 2")},
            {QStringLiteral("data_isp"), QStringLiteral("Исполнено")},      {QStringLiteral("id"), QStringLiteral("Код записи")}};
        return in.value(f, field);
    }
    static const QHash<QString, QString> refs{
        {QStringLiteral("id"), QStringLiteral("Код")},         {QStringLiteral("avtor"), QStringLiteral("Авторы документа")},
        {QStringLiteral("tip"), QStringLiteral("Тип документа")}, {QStringLiteral("isp"), QStringLiteral("ФИО исполнителя")},
        {QStringLiteral("rez"), QStringLiteral("Автор резолюции")}, {QStringLiteral("name"), QStringLiteral("Название")},
        {QStringLiteral("adres"), QStringLiteral("Адрес")},     {QStringLiteral("boss"), QStringLiteral("Руководитель")},
        {QStringLiteral("phone"), QStringLiteral("Телефон №")}, {QStringLiteral("vedom"), QStringLiteral("Ведомство")},
        {QStringLiteral("mesto"), QStringLiteral("Место")},     {QStringLiteral("otv"), QStringLiteral("Ответственный")}};
    return refs.value(f, field);
}

QStringList journalledTables()
{
    return {QStringLiteral("Doc_in"), QStringLiteral("Doc_inA"), QStringLiteral("Doc_out"), QStringLiteral("Doc_outA"),
            QStringLiteral("Avtor"),  QStringLiteral("Tip"),     QStringLiteral("Isp_in"),  QStringLiteral("Client"),
            QStringLiteral("Constant"), QStringLiteral("Rez"),   QStringLiteral("Rez2")};
}

QVector<QPair<QString, QString>> kindChoices()
{
    using namespace journalevents;
    return {{QStringLiteral("insert"), QStringLiteral("создание")},
            {QStringLiteral("update"), QStringLiteral("изменение")},
            {QStringLiteral("delete"), QStringLiteral("удаление")},
            {kTransfer, QStringLiteral("перенос в архив")},
            {kClear, QStringLiteral("очистка архива")},
            {kRestoreBatch, QStringLiteral("восстановление очищенного архива")},
            {kImport, QStringLiteral("импорт")},
            {kCopy, QStringLiteral("копирование базы")},
            {kRestore, QStringLiteral("восстановление базы из копии")},
            {kPrune, QStringLiteral("сокращение журнала")}};
}

QStringList cardTables(const QString& table)
{
    const QString t = table.toLower();
    if (t == QLatin1String("doc_in") || t == QLatin1String("doc_ina"))
        return {QStringLiteral("Doc_in"), QStringLiteral("Doc_inA")};
    if (t == QLatin1String("doc_out") || t == QLatin1String("doc_outa"))
        return {QStringLiteral("Doc_out"), QStringLiteral("Doc_outA")};
    return {table};
}

QVector<Piece> differencePieces(const QString& before, const QString& after, bool afterSide)
{
    // words and the spaces between them; the common ends first, then the longest common
    // subsequence of what is left (given up for very long texts: the middle is marked whole)
    static const QRegularExpression token(QStringLiteral("\\s+|[^\\s]+"));
    const auto split = [](const QString& s) {
        QStringList out;
        for (auto it = token.globalMatch(s); it.hasNext();)
            out << it.next().captured();
        return out;
    };
    const QStringList a = split(before), b = split(after);
    int head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    int tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const QStringList ma = a.mid(head, a.size() - head - tail), mb = b.mid(head, b.size() - head - tail);
    QVector<bool> keepA(ma.size(), false), keepB(mb.size(), false);
    if (qint64(ma.size()) * mb.size() <= 4'000'000) {
        const int n = int(ma.size()), m = int(mb.size());
        QVector<int> len((n + 1) * (m + 1), 0);
        for (int i = n - 1; i >= 0; --i)
            for (int j = m - 1; j >= 0; --j)
                len[i * (m + 1) + j] = ma[i] == mb[j] ? len[(i + 1) * (m + 1) + j + 1] + 1 : qMax(len[(i + 1) * (m + 1) + j], len[i * (m + 1) + j + 1]);
        int i = 0, j = 0;
        while (i < n && j < m) {
            if (ma[i] == mb[j]) {
                keepA[i++] = true;
                keepB[j++] = true;
            } else if (len[(i + 1) * (m + 1) + j] >= len[i * (m + 1) + j + 1])
                ++i;
            else
                ++j;
        }
    }
    const QStringList& words = afterSide ? b : a;
    const QVector<bool>& keep = afterSide ? keepB : keepA;
    QVector<Piece> out;
    for (int k = 0; k < words.size(); ++k) {
        const bool changed = k >= head && k < words.size() - tail && !keep[k - head];
        if (out.isEmpty() || out.last().changed != changed)
            out.push_back({QString(), changed});
        out.last().text += words[k];
    }
    return out;
}

} // namespace history
