#include "query.h"

#include "changewatch.h"
#include "dberror.h"

#include <QRegularExpression>

namespace db {

class Query::Link : public DataLink {
public:
    explicit Link(Query* q) : m_q(q) {}
    void activeChanged(bool a) override
    {
        if (a)
            m_q->rerun();
    }
    void dataSetChanged() override { m_q->rerun(); }
    void scrolled(int) override { m_q->rerun(); }
    void recordChanged(Field* f) override
    {
        if (!f)
            m_q->rerun();
    }

private:
    Query* m_q;
};

Query::Query(QObject* parent) : DataSet(parent), m_link(std::make_unique<Link>(this)) {}
Query::~Query()
{
    m_triggers.clear();
    m_stmt.reset();
}

void Query::setSql(const QStringList& lines)
{
    close();
    unprepare();
    m_sql = lines;
    parseParams();
}

void Query::parseParams()
{
    // ":name" and the quoted form ":'name'" name the same parameter
    QString text = sql();
    static const QRegularExpression quoted(QStringLiteral(":'([A-Za-z_][A-Za-z0-9_]*)'"));
    text.replace(quoted, QStringLiteral(":\\1"));
    m_text = text;
    QVector<Param> params;
    static const QRegularExpression named(QStringLiteral("(?<![A-Za-z0-9_:]):([A-Za-z_][A-Za-z0-9_]*)"));
    // skip string literals and quoted names when looking for parameters
    QString scan = text;
    static const QRegularExpression lit(QStringLiteral("'[^']*'|\"[^\"]*\""));
    scan.replace(lit, QStringLiteral(" "));
    auto it = named.globalMatch(scan);
    while (it.hasNext()) {
        const QString n = it.next().captured(1);
        bool seen = false;
        for (const auto& p : params)
            seen = seen || p.name().compare(n, Qt::CaseInsensitive) == 0;
        if (!seen)
            params.push_back(Param(n));
    }
    m_params = params;
}

void Query::prepare()
{
    if (m_stmt)
        return;
    try {
        if (!m_db)
            m_db = Database::open(m_databaseName);
        m_stmt = m_db->connection().prepare(m_text);
        m_tables = m_db->tablesNamedIn(m_text);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("%1: %2").arg(objectName(), e.message()), e);
    }
    m_bindOrder.clear();
    for (int i = 0; i < m_stmt->parameterCount(); ++i) {
        const QString n = m_stmt->parameterName(i);
        int idx = -1;
        for (int k = 0; k < m_params.size(); ++k)
            if (m_params[k].name().compare(n, Qt::CaseInsensitive) == 0)
                idx = k;
        m_bindOrder.push_back(idx);
    }
}

void Query::unprepare()
{
    m_stmt.reset();
    m_haveLast = false;
}

Param& Query::param(int index)
{
    if (index < 0 || index >= m_params.size())
        throw DbError(QStringLiteral("%1: Parameter index %2 out of range").arg(objectName()).arg(index));
    return m_params[index];
}

Param& Query::paramByName(const QString& name)
{
    for (auto& p : m_params)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return p;
    throw DbError(QStringLiteral("%1: Parameter '%2' not found").arg(objectName(), name));
}

void Query::setLinkedSource(DataSource* s)
{
    m_link->setDataSource(s);
    rerun();
}

void Query::addTriggerSource(DataSource* s)
{
    m_triggers.push_back(std::make_unique<Link>(this));
    m_triggers.back()->setDataSource(s);
}
DataSource* Query::linkedSource() const { return m_link->dataSource(); }

void Query::rerun()
{
    if (!active())
        return;
    DataSet* ds = m_link->dataSet();
    if (!ds || !ds->active())
        return;
    // Same text, same parameters, nothing committed since: a re-run would read the same rows.
    if (m_haveLast && m_db && m_db->changeStamp(m_tables) == m_lastStamp)
        return;
    close();
    open();
}

void Query::othersCommitted(const QStringList& tables)
{
    // never under a cascade or an edit in hand: the clerk's own work comes first, and the
    // next word comes soon enough
    if (!active() || NotificationScope::serial() != 0)
        return;
    if (DataSet* ds = m_link->dataSet(); !ds || ds->editing())
        return;
    bool concerned = m_tables.isEmpty() || tables.contains(QString());
    for (const QString& t : tables)
        concerned = concerned || m_tables.contains(t);
    if (!concerned)
        return;
    try {
        // one cascade: the word brought in once for the stamp and the read alike
        const NotificationScope cascade;
        rerun();
    } catch (const DbError&) {
        // the server away or the connection lost: the clerk's next action says so
    }
}

void Query::doOpen()
{
    prepare();
    QVector<QVariant> values;
    for (const auto& p : m_params)
        values.push_back(p.value());
    if (!m_watching) {
        if (ChangeWatch* w = m_db->changeWatch()) {
            m_watching = true;
            connect(w, &ChangeWatch::othersCommitted, this, &Query::othersCommitted);
        }
    }
    ChangeStamp stamp;
    try {
        stamp = m_db->changeStamp(m_tables);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("%1: %2").arg(objectName(), e.message()), e);
    }
    if (!(m_haveLast && stamp == m_lastStamp && values == m_lastParams)) {
        QVector<Row> rows;
        try {
            m_stmt->reset();
            for (int i = 0; i < m_bindOrder.size(); ++i)
                m_stmt->bind(i, m_bindOrder[i] >= 0 ? values[m_bindOrder[i]] : QVariant());
            readRows(*m_stmt, rows);
        } catch (const DbError& e) {
            m_stmt->reset();
            throw DbError(QStringLiteral("%1: %2").arg(objectName(), e.message()), e);
        }
        ++m_runCount;
        // result names: a name that occurs again gets the suffix _1, _2 ...
        QVector<FieldDef> defs;
        QStringList used;
        for (int i = 0; i < m_stmt->columnCount(); ++i) {
            const QString base = m_stmt->columnName(i);
            QString name = base;
            for (int k = 1; used.contains(name, Qt::CaseInsensitive); ++k)
                name = base + QStringLiteral("_%1").arg(k);
            used << name;
            int size = 0;
            FieldType t = fieldTypeFromDeclared(m_stmt->columnDeclaredType(i), false, &size);
            if (t == FieldType::Unknown) {
                // an expression: take the kind of its first value
                const QVariant v = rows.isEmpty() ? QVariant() : rows.first().value(i);
                t = v.typeId() == QMetaType::Double ? FieldType::Float
                    : v.typeId() == QMetaType::QByteArray ? FieldType::Memo
                                                           : FieldType::Integer;
            }
            defs.push_back({name, t, size});
        }
        m_lastRows = rows;
        m_lastDefs = defs;
        m_lastParams = values;
        m_lastStamp = stamp;
        m_haveLast = true;
    }
    clearFields();
    for (int i = 0; i < m_lastDefs.size(); ++i)
        addField(m_lastDefs[i], i, objectName() + m_lastDefs[i].name);
    m_rows = m_lastRows;
    m_pos = m_rows.isEmpty() ? -1 : 0;
    m_row = m_rows.isEmpty() ? Row() : m_rows.first();
    m_bof = true;
    m_eof = m_rows.isEmpty();
}

void Query::doClose()
{
    m_rows.clear();
    m_pos = -1;
}

void Query::doPost() { throw DbError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName())); }

void Query::setPos(int pos, int distance)
{
    if (pos == m_pos)
        return;
    m_pos = pos;
    m_row = m_rows[pos];
    notify(Event::Scrolled, nullptr, distance);
}

void Query::first()
{
    if (m_rows.isEmpty())
        return;
    setPos(0, -1);
    m_bof = true;
    m_eof = false;
}

void Query::last()
{
    if (m_rows.isEmpty())
        return;
    setPos(int(m_rows.size()) - 1, 1);
    m_eof = true;
    m_bof = false;
}

void Query::next()
{
    if (m_pos + 1 >= m_rows.size()) {
        m_eof = true;
        return;
    }
    m_bof = false;
    setPos(m_pos + 1, 1);
}

void Query::prior()
{
    if (m_pos <= 0) {
        m_bof = true;
        return;
    }
    m_eof = false;
    setPos(m_pos - 1, -1);
}

} // namespace db
