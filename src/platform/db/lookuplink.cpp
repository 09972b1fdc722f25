#include "lookuplink.h"

#include "field.h"
#include "table.h"

namespace db {

LookupLink::LookupLink()
{
    // Every change of the record, a scroll included, may change the code; a change of another
    // field of the same record cannot.
    // the code field is found again whenever the record side may have rebuilt its fields
    m_record.onActiveChanged = [this](bool) {
        resolveCodeField();
        follow(false);
    };
    m_record.onDataSetChanged = [this] {
        resolveCodeField();
        follow(false);
    };
    m_record.onScrolled = [this](int) { follow(false); };
    m_record.onRecordChanged = [this](Field* f) {
        if (!f || f == m_codeField)
            follow(false);
    };
    m_list.onActiveChanged = [this](bool) { listChanged(true); };
    m_list.onDataSetChanged = [this] { listChanged(false); };
}

LookupLink::~LookupLink()
{
    m_record.setDataSource(nullptr);
    m_list.setDataSource(nullptr);
}

void LookupLink::setSource(DataSource* source)
{
    if (source == m_record.dataSource())
        return;
    m_record.setDataSource(source);
    resolveCodeField();
    m_held = false;
    if (source)
        follow(true);
}

void LookupLink::setKeyField(const QString& name)
{
    if (name == m_keyField)
        return;
    m_keyField = name;
    resolveCodeField();
    m_held = false;
    if (source())
        follow(true);
}

void LookupLink::setListSource(DataSource* source)
{
    if (source == m_list.dataSource())
        return;
    m_list.setDataSource(source);
    listChanged(true);
}

void LookupLink::setListKey(const QString& name)
{
    if (name == m_listKey)
        return;
    m_listKey = name;
    listChanged(true);
}

void LookupLink::setPositions(bool on)
{
    if (on == m_positions)
        return;
    m_positions = on;
    listChanged(true);
}

Table* LookupLink::listTable() const
{
    auto* t = qobject_cast<Table*>(m_list.dataSet());
    return t && t->active() && !m_listKey.isEmpty() ? t : nullptr;
}

void LookupLink::resolveCodeField()
{
    DataSet* ds = m_record.dataSet();
    m_codeField = ds && ds->active() && !m_keyField.isEmpty() ? ds->findField(m_keyField) : nullptr;
}

Field* LookupLink::codeField() const
{
    // the pointer is only good while the data set that owns it is open
    DataSet* ds = m_record.dataSet();
    return ds && ds->active() ? m_codeField : nullptr;
}

bool LookupLink::found() const
{
    if (!m_checked) {
        m_checked = true;
        m_found = !displayText(m_listKey).isEmpty();
    }
    return m_found;
}

const Row* LookupLink::listRow() const { return m_found && !m_row.isEmpty() ? &m_row : nullptr; }

QString LookupLink::displayText(const QString& listField) const
{
    if (!m_found || listField.isEmpty())
        return {};
    Table* t = listTable();
    if (!t)
        return {};
    if (!m_row.isEmpty()) {
        Field* f = t->findField(listField);
        return f ? f->textOf(m_row.value(f->column())) : QString();
    }
    const auto it = m_texts.constFind(listField);
    if (it != m_texts.constEnd())
        return *it;
    QString text;
    try {
        text = t->lookup(m_listKey, m_code, listField).toString();
    } catch (const std::exception& e) {
        if (!onError)
            throw;
        onError(e);
    }
    m_texts.insert(listField, text);
    return text;
}

bool LookupLink::isEmptyCode(const QVariant& code)
{
    return code.isNull() || (code.typeId() == QMetaType::QString && code.toString().isEmpty());
}

bool LookupLink::sameCode(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    // a code may come as int from one field and as double or text from another
    const auto integral = [](const QVariant& v) {
        const int t = v.typeId();
        return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Short || t == QMetaType::UInt
            || t == QMetaType::ULongLong;
    };
    if (integral(a) && integral(b))
        return a.toLongLong() == b.toLongLong();
    // a float code against a number: compared as numbers, with no text made on every move
    const auto number = [&](const QVariant& v) { return integral(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; };
    if (number(a) && number(b))
        return a.toDouble() == b.toDouble();
    return a.toString() == b.toString();
}

void LookupLink::setCode(const QVariant& code)
{
    if (source())
        return;  // the record's field holds the code
    m_code = code;
    m_held = true;
    lookUp();
}

void LookupLink::reposition()
{
    if (source())
        follow(true);
    else if (m_held)
        lookUp();
}

void LookupLink::follow(bool force)
{
    if (!source())
        return;
    Field* f = codeField();
    const QVariant code = f ? f->value() : QVariant();
    if (!force && m_held && sameCode(code, m_code))
        return;
    m_code = code;
    m_held = true;
    lookUp();
}

void LookupLink::lookUp()
{
    m_found = false;
    m_checked = true;
    m_row.clear();
    m_texts.clear();
    Table* t = listTable();
    if (t && !isEmptyCode(m_code)) {
        try {
            if (!m_positions) {
                // whether the key has a row is read when asked for, with the texts
                m_found = true;
                m_checked = false;
            } else if (t->locate(m_listKey, m_code)) {
                m_found = true;
                m_row = t->currentRow();
            }
        } catch (const std::exception& e) {
            moved();
            if (!onError)
                throw;
            onError(e);
            return;
        }
    }
    moved();
}

void LookupLink::listChanged(bool reopened)
{
    if (onListChanged)
        onListChanged();
    if (reopened) {
        // a list that just opened has no current row for the code yet
        if (source())
            follow(true);
        else if (m_held)
            lookUp();
        else
            moved();
        return;
    }
    // names may have been changed or rows removed: read the code's row again, without moving
    // the list off whatever row it was moved to
    m_texts.clear();
    Table* t = listTable();
    m_checked = true;
    if (!t || isEmptyCode(m_code) || !m_held) {
        m_found = false;
        m_row.clear();
    } else if (m_positions) {
        const Row& cur = t->currentRow();
        Field* kf = t->findField(m_listKey);
        if (kf && !cur.isEmpty() && sameCode(kf->valueOf(cur.value(kf->column())), m_code)) {
            m_row = cur;
            m_found = true;
        } else {
            // the list stands elsewhere (another box over it moved it): the texts are read by
            // key from now on
            m_row.clear();
            try {
                m_found = !t->lookup(m_listKey, m_code, m_listKey).isNull();
            } catch (const std::exception& e) {
                m_found = false;
                if (!onError)
                    throw;
                onError(e);
            }
        }
    } else {
        m_found = true;
        m_checked = false;
    }
    moved();
}

void LookupLink::moved()
{
    if (onMoved)
        onMoved();
}

} // namespace db
