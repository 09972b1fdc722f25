#include "dblookupcombobox.h"

#include "application.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "db/field.h"
#include "db/table.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QStylePainter>

namespace ui {

namespace lookup_detail {

// The record side: every change of the record, whatever moved it (a scroll included), may
// change the code.
class RecordLink : public FieldDataLink {
public:
    explicit RecordLink(DBLookupComboBox* box) : m_box(box)
    {
        onDataChange = [this] { m_box->followRecord(); };
        onActiveChange = [this] { m_box->followRecord(); };
    }

private:
    DBLookupComboBox* m_box;
};

// The list side: a changed or reopened list may give the held code another name.
class ListLink : public db::DataLink {
public:
    explicit ListLink(DBLookupComboBox* box) : m_box(box) {}
    void activeChanged(bool) override { m_box->listChanged(true); }
    void dataSetChanged() override { m_box->listChanged(false); }

private:
    DBLookupComboBox* m_box;
};

} // namespace lookup_detail

namespace {
qint64 monotonicMs()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}
constexpr int kMaxListRows = 100000;  // a reference list, never a register
}

DBLookupComboBox::DBLookupComboBox(QWidget* parent)
    : QComboBox(parent),
      m_record(std::make_unique<lookup_detail::RecordLink>(this)),
      m_list(std::make_unique<lookup_detail::ListLink>(this)),
      m_clock(monotonicMs)
{
    setEditable(false);
    setMaxVisibleItems(m_dropDownRows);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && !m_loadingItems)
            pick(itemData(index));
    });
}

DBLookupComboBox::~DBLookupComboBox()
{
    m_record->setDataSource(nullptr);
    m_list->setDataSource(nullptr);
}

void DBLookupComboBox::resolve(QObject* dataModule)
{
    if (!m_listSourceName.isEmpty())
        setListSource(findDataSource(dataModule, m_listSourceName));
    if (!m_dataSourceName.isEmpty())
        setDataSource(findDataSource(dataModule, m_dataSourceName));
}

db::DataSource* DBLookupComboBox::dataSource() const { return m_record->dataSource(); }
void DBLookupComboBox::setDataSource(db::DataSource* s) { m_record->setDataSource(s); }
QString DBLookupComboBox::dataField() const { return m_record->fieldName(); }
void DBLookupComboBox::setDataField(const QString& f) { m_record->setFieldName(f); }
db::DataSource* DBLookupComboBox::listSource() const { return m_list->dataSource(); }

void DBLookupComboBox::setListSource(db::DataSource* s)
{
    if (s == m_list->dataSource())
        return;
    m_list->setDataSource(s);
    listChanged(true);
}

void DBLookupComboBox::setKeyField(const QString& f)
{
    m_keyField = f;
    listChanged(true);
}

void DBLookupComboBox::setListField(const QString& f)
{
    m_listField = f;
    listChanged(true);
}

void DBLookupComboBox::setDropDownRows(int n)
{
    m_dropDownRows = qMax(1, n);
    setMaxVisibleItems(m_dropDownRows);
}

db::Table* DBLookupComboBox::listTable() const
{
    auto* t = qobject_cast<db::Table*>(m_list->dataSet());
    return t && t->active() && !m_keyField.isEmpty() && !m_listField.isEmpty() ? t : nullptr;
}

db::Field* DBLookupComboBox::field() const { return m_record->field(); }

bool DBLookupComboBox::sameKey(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    // a code may come as int from one field and as double or text from another
    const auto integral = [](const QVariant& v) {
        const int t = v.typeId();
        return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Short || t == QMetaType::UInt || t == QMetaType::ULongLong;
    };
    if (integral(a) && integral(b))
        return a.toLongLong() == b.toLongLong();
    return a.toString() == b.toString();
}

void DBLookupComboBox::followRecord(bool force)
{
    if (!m_record->dataSource())
        return;  // a list-only box holds what was picked
    db::Field* f = field();
    const QVariant code = f ? f->value() : QVariant();
    if (!force && m_keyHeld && sameKey(code, m_key))
        return;
    m_key = code;
    m_keyHeld = true;
    positionList();
}

void DBLookupComboBox::positionList()
{
    m_text.clear();
    db::Table* lt = listTable();
    const bool empty = m_key.isNull() || (m_key.typeId() == QMetaType::QString && m_key.toString().isEmpty());
    if (lt && !empty) {
        try {
            if (lt->locate(m_keyField, m_key))
                m_text = lt->fieldByName(m_listField)->asString();
        } catch (const std::exception& e) {
            showError(e);
        }
    }
    update();
}

void DBLookupComboBox::refreshText()
{
    // the name may have been changed in the list: read it by key, without moving the list
    db::Table* lt = listTable();
    const bool empty = m_key.isNull() || (m_key.typeId() == QMetaType::QString && m_key.toString().isEmpty());
    QString t;
    if (lt && !empty && m_keyHeld) {
        try {
            t = lt->lookup(m_keyField, m_key, m_listField).toString();
        } catch (const std::exception& e) {
            showError(e);
        }
    }
    if (t != m_text) {
        m_text = t;
        update();
    }
}

void DBLookupComboBox::listChanged(bool reopened)
{
    m_itemsValid = false;
    if (reopened) {
        // a list that just opened has no current row for the code yet
        m_keyHeld = false;
        if (m_record->dataSource())
            followRecord(true);
        else if (!m_key.isNull())
            positionList();
        else
            m_text.clear();
        update();
    } else
        refreshText();
}

void DBLookupComboBox::setKeyValue(const QVariant& key)
{
    if (m_record->dataSource())
        return;
    m_key = key;
    m_keyHeld = true;
    positionList();
}

bool DBLookupComboBox::pick(const QVariant& key)
{
    if (m_readOnly)
        return false;
    if (!m_record->dataSource()) {
        setKeyValue(key);
        emit picked(m_key, m_text);
        return true;
    }
    db::Field* f = field();
    if (!f)
        return false;
    try {
        if (!m_record->edit())
            return false;
        const bool same = m_keyHeld && sameKey(key, m_key);
        f->setValue(key);  // the record notifies the change, which moves the list
        if (same)
            positionList();  // the user's pick makes the row current even for the same code
    } catch (const std::exception& e) {
        showError(e);
        return false;
    }
    emit picked(m_key, m_text);
    return true;
}

void DBLookupComboBox::loadItems()
{
    if (m_itemsValid)
        return;
    m_loadingItems = true;
    clear();
    if (db::Table* lt = listTable()) {
        try {
            db::Field* kf = lt->fieldByName(m_keyField);
            db::Field* nf = lt->fieldByName(m_listField);
            const QVector<db::Row> rows = lt->rowsAfter(nullptr, kMaxListRows);
            for (const db::Row& r : rows)
                addItem(nf->textOf(r.value(nf->column())), kf->valueOf(r.value(kf->column())));
            m_itemsValid = true;
        } catch (const std::exception& e) {
            showError(e);
        }
    }
    m_loadingItems = false;
}

int DBLookupComboBox::indexOfKey(const QVariant& key) const
{
    if (key.isNull())
        return -1;
    for (int i = 0; i < count(); ++i)
        if (sameKey(itemData(i), key))
            return i;
    return -1;
}

void DBLookupComboBox::showPopup()
{
    if (m_readOnly || !listTable())
        return;
    loadItems();
    m_loadingItems = true;
    setCurrentIndex(indexOfKey(m_key));
    m_loadingItems = false;
    setMaxVisibleItems(m_dropDownRows);
    QComboBox::showPopup();
}

void DBLookupComboBox::paintEvent(QPaintEvent*)
{
    // the closed box shows the held code's name, whatever the drop-down list holds
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    opt.currentText = m_text;
    opt.currentIcon = QIcon();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

void DBLookupComboBox::wheelEvent(QWheelEvent* e)
{
    e->ignore();  // turning the wheel over a box must not change a card
}

void DBLookupComboBox::focusOutEvent(QFocusEvent* e)
{
    m_search.clear();
    QComboBox::focusOutEvent(e);
}

void DBLookupComboBox::keyPressEvent(QKeyEvent* e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = e->key();
    if (key == Qt::Key_F4 || ((mods & Qt::AltModifier) && (key == Qt::Key_Down || key == Qt::Key_Up))) {
        showPopup();
        return;
    }
    if (m_readOnly || !listTable()) {
        e->ignore();
        return;
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && !mods) {
        // the previous or next entry of the list
        loadItems();
        if (count() == 0)
            return;
        const int i = indexOfKey(m_key);
        const int next = i < 0 ? 0 : qBound(0, i + (key == Qt::Key_Down ? 1 : -1), count() - 1);
        if (next != i)
            pick(itemData(next));
        return;
    }
    if (key == Qt::Key_Backspace && !mods) {
        m_search.chop(1);
        m_lastKeyTime = m_clock();
        return;
    }
    if (key == Qt::Key_Escape) {
        m_search.clear();
        e->ignore();
        return;
    }
    const QString t = e->text();
    if (!mods && !t.isEmpty() && t.at(0).isPrint()) {
        // letters typed within the pause of one another add up to one search text
        const qint64 now = m_clock();
        if (now - m_lastKeyTime >= kSearchPauseMs)
            m_search.clear();
        m_lastKeyTime = now;
        const QString wanted = m_search + t;
        loadItems();
        for (int i = 0; i < count(); ++i)
            if (itemText(i).startsWith(wanted, Qt::CaseInsensitive)) {
                m_search = wanted;
                pick(itemData(i));
                return;
            }
        QApplication::beep();  // nothing begins so: the text stays as it was
        return;
    }
    e->ignore();
}

} // namespace ui
