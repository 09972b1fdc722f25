#include "dataset.h"

#include "datasource.h"
#include "dberror.h"
#include "sql.h"

namespace db {

DataLink::~DataLink() { setDataSource(nullptr); }

void DataLink::setDataSource(DataSource* s)
{
    if (m_source == s)
        return;
    if (m_source)
        m_source->m_links.removeAll(this);
    m_source = s;
    if (m_source)
        m_source->m_links.append(this);
}

DataSet* DataLink::dataSet() const { return m_source ? m_source->dataSet() : nullptr; }
bool DataLink::active() const { return dataSet() && dataSet()->active(); }

DataSource::~DataSource()
{
    setDataSet(nullptr);
    for (DataLink* l : std::as_const(m_links))
        l->m_source = nullptr;
}

void DataSource::setDataSet(DataSet* ds)
{
    if (m_dataSet == ds)
        return;
    if (m_dataSet)
        m_dataSet->removeSource(this);
    m_dataSet = ds;
    if (m_dataSet)
        m_dataSet->addSource(this);
    const bool act = ds && ds->active();
    for (DataLink* l : QList<DataLink*>(m_links))
        l->activeChanged(act);
    emit activeChanged(act);
}

namespace {
int g_cascadeDepth = 0;
quint64 g_cascadeSerial = 0;
quint64 g_cascadeEpoch = 0;
} // namespace

NotificationScope::NotificationScope()
{
    if (g_cascadeDepth++ == 0) {
        ++g_cascadeSerial;
        g_cascadeEpoch = readEpoch();
    }
}

quint64 NotificationScope::startEpoch() { return g_cascadeEpoch; }

NotificationScope::~NotificationScope() { --g_cascadeDepth; }

quint64 NotificationScope::serial() { return g_cascadeDepth > 0 ? g_cascadeSerial : 0; }

DataSet::DataSet(QObject* parent) : QObject(parent) {}

DataSet::~DataSet()
{
    for (DataSource* s : QList<DataSource*>(m_sources))
        s->m_dataSet = nullptr;
}

Field* DataSet::findField(const QString& name) const
{
    for (Field* f : m_fieldList)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

Field* DataSet::fieldByName(const QString& name) const
{
    if (Field* f = findField(name))
        return f;
    throw DbError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
}

Field* DataSet::addField(const FieldDef& def, int column, const QString& componentName)
{
    m_fieldStore.push_back(std::make_unique<Field>(this, def, column, componentName));
    m_fieldList.append(m_fieldStore.back().get());
    return m_fieldList.back();
}

void DataSet::clearFields()
{
    m_fieldList.clear();
    m_fieldStore.clear();
}

void DataSet::open()
{
    if (active())
        return;
    doOpen();
    m_modified = false;
    m_state = DataSetState::Browse;
    notify(Event::ActiveChanged);
}

void DataSet::close()
{
    if (!active())
        return;
    checkBrowseMode();  // a change in editing is saved, never dropped silently
    doClose();
    m_row.clear();
    m_buffer.clear();
    m_bof = m_eof = true;
    m_state = DataSetState::Inactive;
    notify(Event::ActiveChanged);
}

void DataSet::setState(DataSetState s)
{
    if (m_state == s)
        return;
    m_state = s;
    notify(Event::StateChanged);
}

int DataSet::moveBy(int distance)
{
    int moved = 0;
    while (distance > 0 && !m_eof) {
        next();
        if (!m_eof)
            ++moved;
        --distance;
    }
    while (distance < 0 && !m_bof) {
        prior();
        if (!m_bof)
            --moved;
        ++distance;
    }
    return moved;
}

Row DataSet::emptyRecord() const { return Row(m_row.isEmpty() ? 0 : m_row.size()); }

void DataSet::insert()
{
    if (!canModify())
        throw DbError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    checkBrowseMode();
    m_beforeInsert = m_row;
    m_buffer = emptyRecord();
    m_modified = false;
    setState(DataSetState::Insert);
    notify(Event::DataSetChanged);
}

void DataSet::edit()
{
    if (editing())
        return;
    if (!active())
        throw DbError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    if (!canModify())
        throw DbError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    if (isEmpty()) {
        insert();
        return;
    }
    beforeEdit();
    m_buffer = m_row;
    m_modified = false;
    setState(DataSetState::Edit);
    notify(Event::RecordChanged);
}

void DataSet::updateRecord()
{
    if (!editing())
        return;
    notify(Event::UpdateData);
}

void DataSet::post()
{
    if (!editing())
        return;
    updateRecord();
    doPost();
    m_modified = false;
    m_buffer.clear();
    setState(DataSetState::Browse);
    notify(Event::DataSetChanged);
}

void DataSet::cancel()
{
    if (!editing())
        return;
    if (m_state == DataSetState::Insert)
        m_row = m_beforeInsert;
    m_buffer.clear();
    m_modified = false;
    setState(DataSetState::Browse);
    notify(Event::DataSetChanged);
}

void DataSet::deleteRecord()
{
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (!active() || isEmpty())
        throw DbError(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(objectName()));
    if (!canModify())
        throw DbError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    if (m_state == DataSetState::Edit) {
        m_buffer.clear();
        m_modified = false;
        setState(DataSetState::Browse);
    }
    doDelete();
    notify(Event::DataSetChanged);
}

void DataSet::checkBrowseMode()
{
    if (!editing())
        return;
    updateRecord();
    if (m_modified)
        post();
    else
        cancel();
}

void DataSet::setFieldRaw(Field* f, const QVariant& raw)
{
    if (!editing())
        throw DbError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
    if (m_buffer.size() <= f->column())
        m_buffer.resize(f->column() + 1);
    m_buffer[f->column()] = raw;
    m_modified = true;
    notify(Event::RecordChanged, f);
}

void DataSet::enableControls()
{
    if (m_disableCount > 0 && --m_disableCount == 0 && m_pendingChange) {
        m_pendingChange = false;
        notify(Event::DataSetChanged);
    }
}

void DataSet::notify(Event e, Field* f, int distance)
{
    if (m_disableCount > 0 && e != Event::UpdateData) {
        m_pendingChange = true;
        return;
    }
    const NotificationScope cascade;
    const QList<DataSource*> sources = m_sources;
    for (DataSource* s : sources) {
        if (!s->enabled())
            continue;
        const QList<DataLink*> links = s->links();
        switch (e) {
        case Event::ActiveChanged:
            for (DataLink* l : links)
                l->activeChanged(active());
            emit s->activeChanged(active());
            break;
        case Event::StateChanged:
            for (DataLink* l : links)
                l->stateChanged();
            emit s->stateChanged();
            break;
        case Event::DataSetChanged:
            for (DataLink* l : links)
                l->dataSetChanged();
            emit s->dataSetChanged();
            break;
        case Event::Scrolled:
            for (DataLink* l : links)
                l->scrolled(distance);
            emit s->dataSetScrolled(distance);
            break;
        case Event::RecordChanged:
            for (DataLink* l : links)
                l->recordChanged(f);
            emit s->recordChanged(f);
            break;
        case Event::UpdateData:
            for (DataLink* l : links)
                l->updateData();
            break;
        }
    }
}

} // namespace db
