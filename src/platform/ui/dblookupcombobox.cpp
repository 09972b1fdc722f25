#include "dblookupcombobox.h"

#include "accessibility.h"
#include "application.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "db/field.h"
#include "db/table.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QStylePainter>
#include <QTimer>

namespace ui {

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

// Lists drop down as a list of a few rows with a scroll bar, whatever the desktop style would
// do (some show every row at once, as a menu).
class ListedComboStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* ret) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

QStyle* listedStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new ListedComboStyle;
        style->setParent(qApp);
    }
    return style;
}
}

DBLookupComboBox::DBLookupComboBox(QWidget* parent) : QComboBox(parent), m_clock(monotonicMs)
{
    installAccessibility();
    setEditable(false);
    setMaxVisibleItems(m_dropDownRows);
    setFocusPolicy(Qt::StrongFocus);
    m_lookup.onMoved = [this] { moved(); };
    m_lookup.onListChanged = [this] { m_itemsValid = false; };
    m_lookup.onError = [](const std::exception& e) { showError(e); };
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && !m_loadingItems)
            pick(itemData(index));
    });
}

DBLookupComboBox::~DBLookupComboBox() = default;

void DBLookupComboBox::setListField(const QString& f)
{
    if (f == m_listField)
        return;
    m_listField = f;
    m_itemsValid = false;
    moved();
}

void DBLookupComboBox::setDropDownRows(int n)
{
    m_dropDownRows = qMax(1, n);
    setMaxVisibleItems(m_dropDownRows);
}

db::Table* DBLookupComboBox::listTable() const { return m_listField.isEmpty() ? nullptr : m_lookup.listTable(); }

void DBLookupComboBox::moved()
{
    const QString t = listTable() ? m_lookup.displayText(m_listField) : QString();
    const bool changed = t != m_text;
    m_text = t;
    selectHeldItem();
    if (changed) {
        update();
        announceValueChange(this, m_text);
    }
}

void DBLookupComboBox::selectHeldItem()
{
    // The toolkit's own idea of the current item follows the held code, so that nothing reads
    // a name picked on one card as the name of the next one.
    if (!m_itemsValid && count() == 0)
        return;
    m_loadingItems = true;
    const int i = m_text.isEmpty() || !m_itemsValid ? -1 : indexOfKey(m_lookup.code());
    if (i != currentIndex())
        setCurrentIndex(i);
    // the list's selection too, which is what a tool reads as the chosen entry
    watchEntrySelection();
    if (QItemSelectionModel* sel = view()->selectionModel()) {
        const QModelIndex at = model()->index(i, modelColumn(), rootModelIndex());
        if (at != sel->currentIndex() || (at.isValid() && !sel->isSelected(at)))
            sel->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    }
    m_loadingItems = false;
}

void DBLookupComboBox::setKeyValue(const QVariant& key)
{
    m_lookup.setCode(key);
}

bool DBLookupComboBox::pick(const QVariant& key)
{
    if (m_readOnly)
        return false;
    if (!m_lookup.source()) {
        setKeyValue(key);
        emit picked(keyValue(), m_text);
        return true;
    }
    db::Field* f = field();
    if (!f)
        return false;
    try {
        if (!m_link.edit())
            return false;
        const bool same = db::LookupLink::sameCode(key, m_lookup.code());
        f->setValue(key);  // the record notifies the change, which moves the list
        if (same)
            m_lookup.reposition();  // the user's pick makes the row current even for the same code
    } catch (const std::exception& e) {
        showError(e);
        return false;
    }
    emit picked(keyValue(), m_text);
    return true;
}

void DBLookupComboBox::loadEntries()
{
    if (m_itemsValid || !listTable())
        return;
    loadItems(true);  // an assistive tool asking gets no error box, only an empty list
    selectHeldItem();
}

void DBLookupComboBox::watchEntrySelection()
{
    QItemSelectionModel* sel = view()->selectionModel();
    if (!sel || sel == m_watched)
        return;
    m_watched = sel;
    connect(sel, &QItemSelectionModel::selectionChanged, this, &DBLookupComboBox::entrySelected);
}

void DBLookupComboBox::entrySelected()
{
    // An entry of the closed list selected by an assistive tool is the entry chosen, as a
    // click on it in the dropped-down list would be; moving through the open list only
    // highlights, and the box's own following of its code is no choice at all.
    if (m_loadingItems || view()->isVisible())
        return;
    const QModelIndexList chosen = view()->selectionModel()->selectedIndexes();
    if (chosen.size() != 1)
        return;
    const int i = chosen.first().row();
    if (i != indexOfKey(keyValue()) && !pick(itemData(i)))
        selectHeldItem();  // refused: the list shows the held entry again
}

void DBLookupComboBox::loadItems(bool quiet)
{
    if (m_itemsValid)
        return;
    m_loadingItems = true;
    clear();
    if (db::Table* lt = listTable()) {
        try {
            db::Field* kf = lt->fieldByName(keyField());
            db::Field* nf = lt->fieldByName(m_listField);
            const QVector<db::Row> rows = lt->rowsAfter(nullptr, kMaxListRows);
            for (const db::Row& r : rows) {
                const QString name = nf->textOf(r.value(nf->column()));
                addItem(name, kf->valueOf(r.value(kf->column())));
                setItemData(count() - 1, name, Qt::ToolTipRole);
            }
            m_itemsValid = true;
        } catch (const std::exception& e) {
            if (!quiet)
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
        if (db::LookupLink::sameCode(itemData(i), key))
            return i;
    return -1;
}

void DBLookupComboBox::showPopup()
{
    if (m_readOnly || !listTable())
        return;
    loadItems();
    m_loadingItems = true;
    setCurrentIndex(m_text.isEmpty() ? -1 : indexOfKey(keyValue()));
    m_loadingItems = false;
    setMaxVisibleItems(m_dropDownRows);
    if (!m_listed) {
        // set when first needed: the style makes the list's window, which nobody needs before;
        // a box that was given a style of its own (drawn flat) keeps it
        if (!testAttribute(Qt::WA_SetStyle))
            setStyle(listedStyle());
        m_listed = true;
    }
    // The list may have been made before, under a style that drops lists down as a menu (an
    // assistive tool walking the entries makes it): such a list keeps its scroll bar off.
    // Long names are cut at their end, where the toolkit would cut them in the middle; the
    // whole name is the entry's hint.
    QAbstractItemView* list = view();
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setTextElideMode(Qt::ElideRight);
    // the list is announced by the box's caption, not by the value it holds
    list->setAccessibleName(accessibleCaption(this));
    QComboBox::showPopup();
}

void DBLookupComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // A list left without a pick still has the entry last highlighted selected, which a tool
    // reads as the chosen one: once the toolkit has done with the list (a pick comes after
    // the list is hidden), it shows the held entry again.
    QTimer::singleShot(0, this, [this] { selectHeldItem(); });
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
        const int i = indexOfKey(keyValue());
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
