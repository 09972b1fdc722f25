#include "journal.h"

#include "dberror.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSysInfo>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace db::journal {

namespace {
QString& toolName()
{
    static QString n;
    return n;
}

QString osUser()
{
    // the account the process runs as, not what the environment claims
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString env = qEnvironmentVariable("USER");
    return env.isEmpty() ? QStringLiteral("uid %1").arg(geteuid()) : env;
}
} // namespace

QVector<ColumnDef> columns()
{
    return {{{QStringLiteral("Seq"), FieldType::AutoInc, 0}, true},   {{QStringLiteral("At"), FieldType::String, 24}, false},
            {{QStringLiteral("Tbl"), FieldType::String, 24}, false},  {{QStringLiteral("RowKey"), FieldType::Integer, 0}, false},
            {{QStringLiteral("Label"), FieldType::String, 24}, false}, {{QStringLiteral("Kind"), FieldType::String, 16}, false},
            {{QStringLiteral("Who"), FieldType::String, 160}, false}, {{QStringLiteral("Event"), FieldType::Integer, 0}, false},
            {{QStringLiteral("Changes"), FieldType::Memo, 0}, false}, {{QStringLiteral("Hash"), FieldType::String, 64}, false}};
}

QStringList columnNames()
{
    QStringList out;
    for (const ColumnDef& c : columns())
        out << c.field.name;
    return out;
}

void setClientName(const QString& tool) { toolName() = tool; }

QString clientIdentity()
{
    QString who = osUser() + QLatin1Char('@') + QSysInfo::machineHostName();
    if (!toolName().isEmpty())
        who += QStringLiteral(" (%1)").arg(toolName());
    return who;
}

QByteArray chainText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QByteArray::number(v.toLongLong());
    case QMetaType::Double:
        return QByteArray::number(v.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
        return v.toByteArray();
    default:
        return v.toString().toUtf8();
    }
}

QByteArray chainHash(const QByteArray& previous, const Row& entry)
{
    QByteArray b = previous;
    for (int i = 0; i < Hash; ++i) {
        const QVariant v = entry.value(i);
        if (v.isNull()) {
            b += "-;";
            continue;
        }
        const QByteArray t = chainText(v);
        b += QByteArray::number(t.size()) + ':' + t + ';';
    }
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

bool present(Connection& c)
{
    for (const QString& t : c.tables())
        if (t.compare(kTable, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

qint64 addEvent(Connection& c, const QString& kind, const QString& table, const QVariant& rowKey, const QString& label, const QString& details)
{
    if (!c.inTransaction())
        throw DbError(QStringLiteral("An event of the journal is written only inside the transaction of its changes"));
    const QStringList cols{QStringLiteral("At"), QStringLiteral("Tbl"), QStringLiteral("RowKey"), QStringLiteral("Label"),
                           QStringLiteral("Kind"), QStringLiteral("Who"), QStringLiteral("Changes")};
    auto st = c.prepareInsert(kTable, cols);
    st->bind(0, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'")).toUtf8());
    st->bind(1, table.isEmpty() ? QVariant() : QVariant(table.toUtf8()));
    st->bind(2, rowKey.isNull() ? QVariant() : QVariant(rowKey.toLongLong()));
    st->bind(3, label.isEmpty() ? QVariant() : QVariant(label.left(24).toUtf8()));
    st->bind(4, kind.toUtf8());
    st->bind(5, kUnknown.toUtf8());  // the engine or the connection says who
    st->bind(6, details.isEmpty() ? QVariant() : QVariant(details.toUtf8()));
    readValue(*st);
    // the newest entry: this transaction writes the journal alone until it ends (and an entry
    // that a connection signs on its way in is not the row the insert itself would have made)
    auto last = c.prepare(QStringLiteral("SELECT max(%1) FROM %2").arg(c.quote(QStringLiteral("Seq")), c.quote(kTable)));
    const qint64 seq = readValue(*last).toLongLong();
    c.setJournalEvent(seq);
    return seq;
}

QStringList verify(Connection& c)
{
    QStringList problems;
    if (!present(c))
        return {QStringLiteral("Table '%1' is missing").arg(kTable)};
    const SqlBuilder& b = c.sql();
    {
        QStringList names = b.journalSetupNames();
        const QStringList have = c.triggers(kTable);
        for (const QString& n : names)
            if (!have.contains(n, Qt::CaseInsensitive))
                problems << QStringLiteral("Table '%1': trigger '%2' is missing").arg(kTable, n);
    }
    QStringList cols;
    for (const QString& n : columnNames())
        cols << c.quote(n);
    bool pruned = false;
    {
        auto st = c.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = 'prune'").arg(c.quote(kTable), c.quote(QStringLiteral("Kind"))));
        pruned = readValue(*st).toLongLong() > 0;
    }
    // one consistent state of the journal, read in stretches
    const bool own = !c.inTransaction();
    if (own)
        c.beginConsistentRead();
    struct End {
        Connection& c;
        bool own;
        ~End()
        {
            if (own)
                c.rollback();
        }
    } end{c, own};
    auto rows = c.readRows(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(cols.join(','), c.quote(kTable), c.quote(QStringLiteral("Seq"))));
    Row r;
    QByteArray previous;
    bool first = true;
    qint64 unchained = 0, lastSeq = 0, broken = 0;
    while (rows->next(r)) {
        lastSeq = r.value(Seq).toLongLong();
        const QByteArray stored = r.value(Hash).toByteArray();
        const QByteArray want = chainHash(previous, r);
        if (stored.isEmpty()) {
            // a change by another client, chained by the next change this engine signs
            ++unchained;
            previous = want;
            first = false;
            continue;
        }
        if (unchained > 0) {
            if (++broken <= 20)
                problems << QStringLiteral("Journal entry %1: %2 entries before it were never chained").arg(lastSeq).arg(unchained);
            unchained = 0;
        }
        if (stored != want && !(first && pruned)) {
            if (++broken <= 20)
                problems << QStringLiteral("Journal entry %1 does not follow from the entries before it: it, or one before it, was altered or removed")
                                .arg(lastSeq);
        }
        previous = stored;
        first = false;
    }
    if (broken > 20)
        problems << QStringLiteral("Journal: %1 more entries do not follow from the entries before them").arg(broken - 20);
    if (b.journalGapless()) {
        const qint64 numbered = c.numberedUpTo(kTable);
        if (numbered > lastSeq)
            problems << QStringLiteral("Journal: the newest entries (up to %1) were removed; the last one kept is %2").arg(numbered).arg(lastSeq);
    }
    return problems;
}

Quiet::Quiet(Connection& c, const QVector<TableDef>& tables, bool asGiven) : m_c(c), m_tables(tables), m_asGiven(asGiven)
{
    if (!c.inTransaction())
        throw DbError(QStringLiteral("The journal's triggers are set aside only inside a transaction"));
    if (!present(c)) {
        // a database without a journal: nothing to set aside, and nothing to make again
        m_tables.clear();
        m_asGiven = false;
        return;
    }
    const QStringList have = [&] {
        QStringList out;
        for (const QString& t : c.tables())
            out << t.toLower();
        return out;
    }();
    m_tables.erase(std::remove_if(m_tables.begin(), m_tables.end(), [&](const TableDef& t) { return !t.journalled || !have.contains(t.name.toLower()); }),
                   m_tables.end());
    for (const TableDef& t : m_tables) {
        const QStringList present = c.triggers(t.name);
        for (const QString& n : c.sql().journalTriggerNames(t))
            if (present.contains(n, Qt::CaseInsensitive))
                c.exec(c.sql().dropTrigger(n, t.name));
    }
    if (m_asGiven) {
        const QStringList present = c.triggers(kTable);
        for (const QString& n : c.sql().journalSetupNames())
            if (present.contains(n, Qt::CaseInsensitive))
                c.exec(c.sql().dropTrigger(n, kTable));
        c.setJournalSigning(false);
    }
}

Quiet::~Quiet()
{
    // not restored: the caller's transaction is rolled back, which brings the triggers back
    if (m_asGiven && !m_restored)
        m_c.setJournalSigning(true);
}

void Quiet::restore()
{
    if (m_restored)
        return;
    for (const TableDef& t : m_tables)
        for (const QString& st : m_c.sql().journalTriggers(t))
            m_c.exec(st);
    if (m_asGiven) {
        for (const QString& st : m_c.sql().journalSetup())
            m_c.exec(st);
        m_c.setJournalSigning(true);
    }
    m_restored = true;
}

} // namespace db::journal
