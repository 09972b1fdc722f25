#include "accessibility.h"

#include "accessiblecells.h"
#include "dbgrid.h"
#include "dblookupcombobox.h"
#include "dblookuptext.h"
#include "dbtext.h"

#include <QAccessible>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QWindow>
#include <functional>

namespace ui {

namespace {

QString captionOf(const QAccessibleWidget& a) { return accessibleCaption(static_cast<QWidget*>(a.object())); }

// What a tool reads as the name of a control that shows a value: over the accessibility bus a
// label or a closed drop-down has no text of its own to read, only its name, so the name
// carries both ("входящих: 12").
QString captionAndValue(const QString& caption, const QString& value)
{
    if (caption.isEmpty())
        return value;
    if (value.isEmpty())
        return caption;
    return caption + QStringLiteral(": ") + value;
}

// A label showing a field: named by its caption with its value, read by its value.
class DisplayAccessible : public QAccessibleWidget {
public:
    // value: the display's text brought up to date with its record
    DisplayAccessible(QLabel* label, std::function<QString()> value)
        : QAccessibleWidget(label, QAccessible::StaticText), m_value(std::move(value))
    {
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return captionAndValue(captionOf(*this), m_value());
        case QAccessible::Value:
            return m_value();
        default:
            return QAccessibleWidget::text(t);
        }
    }

private:
    std::function<QString()> m_value;
};

// The lookup box reads as the name it shows, not as the toolkit's current item, and offers
// its list of entries as its child, as the toolkit's own drop-down does: a tool walks the
// entries whether the list is dropped down or not.
class LookupBoxAccessible : public QAccessibleWidget {
public:
    explicit LookupBoxAccessible(DBLookupComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    DBLookupComboBox* box() const { return static_cast<DBLookupComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return box()->text();
        if (t == QAccessible::Name) {
            // A box with a label beside it is named by its value: the label reaches the tool
            // through the labelled-by relation, as for the toolkit's own drop-downs. A box
            // without one carries its caption in its name too.
            const QString value = box()->text();
            if (!value.isEmpty() && box()->accessibleName().isEmpty() && hasLabel())
                return value;
            return captionAndValue(captionOf(*this), value);
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = box()->isReadOnly();
        s.expandable = true;
        s.expanded = box()->view() && box()->view()->isVisible();
        return s;
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (!box()->isReadOnly())
            names.prepend(showMenuAction());
        return names;
    }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }

    int childCount() const override { return list() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override { return index == 0 ? list() : nullptr; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() && child->object() == box()->view() ? 0 : -1;
    }

private:
    bool hasLabel() const { return !QAccessibleWidget::relations(QAccessible::Label).isEmpty(); }
    QAccessibleInterface* list() const
    {
        box()->loadEntries();
        return QAccessible::queryAccessibleInterface(box()->view());
    }
};

// What the grid reads for an assistive tool may fail like any read (a locked database); a
// tool asking must not get an exception, only an empty answer.
template <class F, class T>
T quietly(F f, T fallback)
{
    try {
        return f();
    } catch (const std::exception&) {
        return fallback;
    }
}

qint64 currentRowOf(DBGrid* g) { return quietly([g] { return g->currentRow(); }, qint64(-1)); }

// A grid is read as a table: a row of column headers, then one row per record, the current
// record being the selected row. Cells are made when asked for and kept until the grid goes.
class GridAccessible;

class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // row -1: the column's header
    GridCellAccessible(DBGrid* grid, int row, int column) : m_grid(grid), m_row(row), m_column(column) {}

    bool isValid() const override { return m_grid && m_column < m_grid->columnCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_grid ? QAccessible::queryAccessibleInterface(m_grid) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return {};
        if (m_row < 0)
            return m_grid->column(m_column).title;
        return quietly([this] { return m_grid->cellDisplayText(m_row, m_column); }, QString());
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        QRect r;
        if (m_row < 0) {
            QHeaderView* h = m_grid->header();
            r = QRect(h->sectionViewportPosition(m_column), 0, h->sectionSize(m_column), h->height());
            return QRect(h->mapToGlobal(r.topLeft()), r.size());
        }
        r = quietly([this] { return m_grid->cellRect(m_row, m_column); }, QRect());
        return r.isEmpty() ? QRect() : QRect(m_grid->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        if (m_row < 0)
            return s;
        const bool current = currentRowOf(m_grid) == m_row;
        s.selectable = true;
        s.focusable = true;
        s.selected = current;
        s.focused = current && m_grid->hasFocus() && m_grid->currentColumn() == m_column;
        s.readOnly = m_grid->isReadOnly() || m_grid->column(m_column).readOnly;
        s.invisible = rect().isEmpty();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    // QAccessibleTableCellInterface
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    bool isSelected() const override { return m_grid && m_row >= 0 && currentRowOf(m_grid) == m_row; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<DBGrid> m_grid;
    int m_row;
    int m_column;
};

class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(DBGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

    DBGrid* grid() const { return static_cast<DBGrid*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // children: the header cells, then the cells row by row
    int childCount() const override
    {
        const qint64 n = qint64(columnCount()) * (qint64(rowCount()) + 1);
        return int(qMin<qint64>(n, INT_MAX));
    }
    QAccessibleInterface* child(int index) const override
    {
        const int cols = columnCount();
        if (index < 0 || cols == 0 || index >= childCount())
            return nullptr;
        return cell(index / cols - 1, index % cols);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || child->parent() == nullptr)
            return -1;
        auto* c = static_cast<QAccessibleInterface*>(const_cast<QAccessibleInterface*>(child))->tableCellInterface();
        if (!c)
            return -1;
        const qint64 i = qint64(c->rowIndex() + 1) * columnCount() + c->columnIndex();
        return i < childCount() ? int(i) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint p = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        const qint64 row = grid()->rowAt(p.y());
        const int col = grid()->columnAt(p.x());
        return row >= 0 && col >= 0 && row < INT_MAX ? cell(int(row), col) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const qint64 row = currentRowOf(grid());
        return row >= 0 && row < INT_MAX ? cell(int(row), grid()->currentColumn()) : nullptr;
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        return cell(row, column);
    }
    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> out;
        for (int r : selectedRows())
            for (int c = 0; c < columnCount(); ++c)
                out << cell(r, c);
        return out;
    }
    QString columnDescription(int column) const override { return grid()->column(column).title; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return grid()->columnCount(); }
    int rowCount() const override
    {
        DBGrid* g = grid();
        return int(qMin<qint64>(quietly([g] { return g->rowCount(); }, qint64(0)), INT_MAX - 1));
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        const qint64 row = currentRowOf(grid());
        return row >= 0 && row < INT_MAX ? QList<int>{int(row)} : QList<int>{};
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return row >= 0 && currentRowOf(grid()) == row; }
    bool selectRow(int row) override { return grid()->setCurrentRow(row); }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }  // there is always a current record
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override { m_cells.forget(); }

    QAccessibleInterface* cell(int row, int column) const
    {
        return m_cells.get(row, column, [&] { return new GridCellAccessible(grid(), row, column); });
    }

private:
    AccessibleCells m_cells;
};

QList<QAccessibleInterface*> GridCellAccessible::columnHeaderCells() const
{
    if (!m_grid || m_row < 0)
        return {};
    auto* g = static_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(m_grid)->tableInterface());
    return {g->cell(-1, m_column)};
}

// A plain widget that is a window is announced as a frame with its caption, or as a dialog
// while it is shown modally; the toolkit alone would call it a client area.
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}
    QAccessible::Role role() const override
    {
        return widget()->windowModality() != Qt::NonModal ? QAccessible::Dialog : QAccessible::Window;
    }
};

QAccessibleInterface* factory(const QString& key, QObject* object)
{
    if (key == QLatin1String("QWidget") && static_cast<QWidget*>(object)->isWindow())
        return new WindowAccessible(static_cast<QWidget*>(object));
    if (key == QLatin1String("ui::DBText")) {
        auto* t = static_cast<DBText*>(object);
        return new DisplayAccessible(t, [t] { return t->text(); });
    }
    if (key == QLatin1String("ui::DBLookupText")) {
        auto* t = static_cast<DBLookupText*>(object);
        return new DisplayAccessible(t, [t] { return t->text(); });
    }
    if (key == QLatin1String("ui::DBGrid"))
        return new GridAccessible(static_cast<DBGrid*>(object));
    if (key == QLatin1String("ui::DBLookupComboBox"))
        return new LookupBoxAccessible(static_cast<DBLookupComboBox*>(object));
    return nullptr;
}

} // namespace

QString accessibleCaption(QWidget* control)
{
    // as the toolkit reads it: the accessible name, else the text of a label beside it whose
    // buddy it is, its mnemonic mark dropped
    QString c = control->accessibleName();
    if (c.isEmpty() && control->parentWidget())
        for (QLabel* l : control->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (l->buddy() == control) {
                c = l->text();
                c.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
                break;
            }
    c = c.trimmed();
    if (c.endsWith(QLatin1Char(':')))
        c.chop(1);
    return c.trimmed();
}

void installAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}

void announceValueChange(QWidget* control, const QString& value)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent ev(control, value);
    QAccessible::updateAccessibility(&ev);
    // The bus relays a value change only for a control with a numeric value or a drop-down;
    // a display's value is in its name, so that change is announced as a name change.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
    if (a && a->role() != QAccessible::ComboBox) {
        QAccessibleEvent named(control, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
}

} // namespace ui
