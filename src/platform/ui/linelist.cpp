#include "linelist.h"

#include "accessiblecells.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QWheelEvent>
#include <utility>

namespace ui {

namespace {

constexpr int kDefaultWidth = 100;  // a column's width until it is given one
constexpr int kMinimumWidth = 16;   // a column is never dragged narrower
constexpr int kEdge = 3;            // how near a header's edge a drag takes it

// --- what assistive tools read: a table of a header row and the lines -------------------

class ListAccessible;

class CellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // row -1: the column's header
    CellAccessible(LineList* list, int row, int column) : m_list(list), m_row(row), m_column(column) {}

    bool isValid() const override { return m_list && m_column < m_list->columnCount() && m_row < m_list->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_list ? QAccessible::queryAccessibleInterface(m_list) : nullptr; }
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
        return m_row < 0 ? m_list->headerText(m_column) : m_list->cellText(m_row, m_column);
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_row < 0 ? m_list->headerRect(m_column) : m_list->cellRect(m_row, m_column);
        return r.isEmpty() ? QRect() : QRect(m_list->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid() || m_row < 0)
            return s;
        const bool current = m_list->currentRow() == m_row;
        s.selectable = true;
        s.focusable = true;
        s.selected = current;
        s.focused = current && m_column == 0 && m_list->hasFocus();
        s.readOnly = true;
        s.invisible = rect().isEmpty();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    bool isSelected() const override { return m_list && m_row >= 0 && m_list->currentRow() == m_row; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<LineList> m_list;
    int m_row;
    int m_column;
};

class ListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ListAccessible(LineList* list) : QAccessibleWidget(list, QAccessible::Table) {}

    LineList* list() const { return static_cast<LineList*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // children: the header cells, then the cells line by line
    int childCount() const override { return columnCount() * (rowCount() + 1); }
    QAccessibleInterface* child(int index) const override
    {
        const int cols = columnCount();
        if (index < 0 || cols == 0 || index >= childCount())
            return nullptr;
        return cell(index / cols - 1, index % cols);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        auto* c = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
        if (!c || c->table() != this)
            return -1;
        const int i = (c->rowIndex() + 1) * columnCount() + c->columnIndex();
        return i < childCount() ? i : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint p = list()->mapFromGlobal(QPoint(x, y));
        const int col = list()->columnAt(p.x());
        if (col < 0)
            return nullptr;
        for (int c = 0; c < columnCount(); ++c)
            if (list()->headerRect(c).contains(p))
                return cell(-1, c);
        const int row = list()->rowAt(p.y());
        return row >= 0 ? cell(row, col) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const int row = list()->currentRow();
        return row >= 0 && columnCount() > 0 ? cell(row, 0) : nullptr;
    }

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
    QString columnDescription(int column) const override { return list()->headerText(column); }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return list()->columnCount(); }
    int rowCount() const override { return list()->rowCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        const int row = list()->currentRow();
        return row >= 0 ? QList<int>{row} : QList<int>{};
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return row >= 0 && list()->currentRow() == row; }
    bool selectRow(int row) override
    {
        if (row < 0 || row >= rowCount())
            return false;
        list()->setCurrentRow(row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override { m_cells.forget(); }

    QAccessibleInterface* cell(int row, int column) const
    {
        return m_cells.get(row, column, [&] { return new CellAccessible(list(), row, column); });
    }

private:
    AccessibleCells m_cells;
};

QList<QAccessibleInterface*> CellAccessible::columnHeaderCells() const
{
    if (!m_list || m_row < 0)
        return {};
    auto* t = static_cast<ListAccessible*>(QAccessible::queryAccessibleInterface(m_list.data()));
    return {t->cell(-1, m_column)};
}

QAccessibleInterface* factory(const QString& key, QObject* object)
{
    if (key == QLatin1String("ui::LineList"))
        return new ListAccessible(static_cast<LineList*>(object));
    return nullptr;
}

} // namespace

LineList::LineList(QWidget* parent) : QFrame(parent), m_bar(new QScrollBar(Qt::Vertical, this))
{
    static const bool readable = (QAccessible::installFactory(factory), true);
    Q_UNUSED(readable);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setMouseTracking(true);  // the resizing cursor over a header's edge
    m_bar->hide();
    connect(m_bar, &QScrollBar::valueChanged, this, [this](int v) {
        m_top = v;
        update();
    });
}

LineList::~LineList() = default;

void LineList::setModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    m_model = model;
    if (model) {
        m_links << connect(model, &QAbstractItemModel::modelReset, this, &LineList::modelReset)
                << connect(model, &QAbstractItemModel::layoutChanged, this, &LineList::rowsChanged)
                << connect(model, &QAbstractItemModel::rowsInserted, this, &LineList::rowsChanged)
                << connect(model, &QAbstractItemModel::rowsRemoved, this, &LineList::rowsChanged)
                << connect(model, &QAbstractItemModel::columnsInserted, this, &LineList::modelReset)
                << connect(model, &QAbstractItemModel::columnsRemoved, this, &LineList::modelReset)
                << connect(model, &QAbstractItemModel::dataChanged, this, qOverload<>(&QWidget::update))
                << connect(model, &QAbstractItemModel::headerDataChanged, this, [this] {
                       m_measured = false;
                       update();
                   });
    }
    modelReset();
}

int LineList::rowCount() const { return m_model ? m_model->rowCount() : 0; }
int LineList::columnCount() const { return m_model ? m_model->columnCount() : 0; }

QModelIndex LineList::currentIndex() const { return m_model && m_current >= 0 ? m_model->index(m_current, 0) : QModelIndex(); }

void LineList::modelReset()
{
    const int previous = m_current;
    m_current = -1;
    m_top = 0;
    m_measured = false;
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent ev(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&ev);
    }
    layoutBar();
    update();
    if (previous != -1)
        emit currentRowChanged(-1, previous);
}

void LineList::rowsChanged()
{
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent ev(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&ev);
    }
    layoutBar();
    update();
    if (m_current >= rowCount()) {
        const int previous = m_current;
        m_current = rowCount() - 1;
        emit currentRowChanged(m_current, previous);
    }
}

void LineList::setCurrentRow(int row)
{
    row = qBound(-1, row, rowCount() - 1);
    if (row == m_current) {
        scrollTo(row);
        return;
    }
    const int previous = m_current;
    m_current = row;
    scrollTo(row);
    update();
    emit currentRowChanged(row, previous);
    announceCurrent();
}

void LineList::scrollTo(int row)
{
    if (row < 0)
        return;
    if (!isVisible()) {
        m_scrollTo = row;  // once it is laid out
        return;
    }
    const int shown = qMax(1, visibleLineCount());
    int top = m_top;
    if (row < top)
        top = row;
    else if (row >= top + shown)
        top = row - shown + 1;
    top = qBound(0, top, qMax(0, rowCount() - shown));
    if (top != m_top) {
        m_top = top;
        if (m_bar->isVisibleTo(this))
            m_bar->setValue(top);
        update();
    }
}

int LineList::visibleLineCount() const
{
    const int h = linesRect().height();
    return h > 0 ? h / lineHeight() : 0;
}

void LineList::setColumnWidth(int column, int width)
{
    if (column < 0)
        return;
    if (m_widths.size() <= column)
        m_widths.resize(column + 1, -1);
    m_widths[column] = qMax(kMinimumWidth, width);
    m_patterns.remove(column);
    update();
}

void LineList::fitColumnTo(int column, const QString& pattern)
{
    if (column < 0)
        return;
    m_patterns.insert(column, pattern);
    if (m_widths.size() > column)
        m_widths[column] = -1;
    m_measured = false;
    update();
}

int LineList::columnWidth(int column) const
{
    const int n = columnCount();
    if (column < 0 || column >= n)
        return 0;
    if (column == n - 1) {
        // the last takes what is left
        int used = 0;
        for (int c = 0; c < n - 1; ++c)
            used += columnWidth(c);
        return qMax(kMinimumWidth, linesRect().width() - used);
    }
    if (column < m_widths.size() && m_widths[column] > 0)
        return m_widths[column];
    if (m_patterns.contains(column)) {
        measure();
        return m_fitted.value(column, kDefaultWidth);
    }
    return kDefaultWidth;
}

QStyleOptionViewItem LineList::itemOption() const
{
    QStyleOptionViewItem o;
    o.initFrom(this);
    o.state &= ~QStyle::State_HasFocus;
    o.font = font();
    o.fontMetrics = fontMetrics();
    o.features = QStyleOptionViewItem::HasDisplay;
    o.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    o.textElideMode = Qt::ElideRight;
    o.showDecorationSelected = true;  // the current line marked across its whole width
    o.widget = this;
    return o;
}

void LineList::measure() const
{
    if (m_measured)
        return;
    m_measured = true;
    QStyleOptionViewItem item = itemOption();
    item.text = QStringLiteral("Ág");
    m_lineHeight = qMax(1, style()->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), this).height());
    QStyleOptionHeader head;
    head.initFrom(this);
    head.orientation = Qt::Horizontal;
    head.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const auto headSize = [&](const QString& text) {
        head.text = text;
        return style()->sizeFromContents(QStyle::CT_HeaderSection, &head, QSize(), this);
    };
    m_headerHeight = headSize(QStringLiteral("Ág")).height();
    for (int c = 0; c < columnCount(); ++c)
        m_headerHeight = qMax(m_headerHeight, headSize(headerText(c)).height());
    // the widest digit of the font, for the patterns
    const QFontMetrics fm = fontMetrics();
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (fm.horizontalAdvance(QLatin1Char(d)) > fm.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    m_fitted.clear();
    for (auto it = m_patterns.cbegin(); it != m_patterns.cend(); ++it) {
        QString text = it.value();
        for (QChar& ch : text)
            if (ch.isDigit())
                ch = widest;
        item.text = text;
        const int cell = style()->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), this).width();
        m_fitted.insert(it.key(), qMax(cell, headSize(headerText(it.key())).width()));
    }
}

int LineList::lineHeight() const
{
    measure();
    return m_lineHeight;
}

int LineList::headerHeight() const
{
    measure();
    return m_headerHeight;
}

QRect LineList::linesRect() const
{
    QRect r = contentsRect();
    r.setTop(r.top() + headerHeight());
    if (m_bar->isVisibleTo(this))
        r.setRight(m_bar->geometry().left() - 1);
    return r;
}

QRect LineList::headerRect(int column) const
{
    if (column < 0 || column >= columnCount())
        return {};
    const QRect lines = linesRect();
    int x = lines.left();
    for (int c = 0; c < column; ++c)
        x += columnWidth(c);
    const QRect r(x, contentsRect().top(), columnWidth(column), headerHeight());
    return r.intersected(QRect(lines.left(), contentsRect().top(), lines.width(), headerHeight()));
}

QRect LineList::cellRect(int row, int column) const
{
    if (row < m_top || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    const QRect lines = linesRect();
    const int y = lines.top() + (row - m_top) * lineHeight();
    if (y > lines.bottom())
        return {};
    const QRect head = headerRect(column);
    return QRect(head.left(), y, head.width(), lineHeight()).intersected(lines);
}

int LineList::rowAt(int y) const
{
    const QRect lines = linesRect();
    if (y < lines.top() || y > lines.bottom())
        return -1;
    const int row = m_top + (y - lines.top()) / lineHeight();
    return row < rowCount() ? row : -1;
}

int LineList::columnAt(int x) const
{
    for (int c = 0; c < columnCount(); ++c) {
        const QRect r = headerRect(c);
        if (x >= r.left() && x <= r.right())
            return c;
    }
    return -1;
}

QString LineList::cellText(int row, int column) const
{
    if (!m_model || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return m_model->index(row, column).data(Qt::DisplayRole).toString();
}

QString LineList::headerText(int column) const
{
    return m_model ? m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
}

// near enough without measuring the style's items: asked by layouts as the window is made
QSize LineList::sizeHint() const
{
    const int f = 2 * frameWidth(), line = fontMetrics().height() + 4;
    return QSize(256 + f, 9 * line + f);
}

QSize LineList::minimumSizeHint() const
{
    const int f = 2 * frameWidth(), line = fontMetrics().height() + 4;
    return QSize(64 + f, 3 * line + f);
}

void LineList::layoutBar()
{
    if (!isVisible())
        return;  // laid out when shown: until then its size is not yet its own
    const QRect c = contentsRect();
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_bar);
    const int top = c.top() + headerHeight();
    const int shown = qMax(1, (c.bottom() - top + 1) / lineHeight());
    const bool needed = rowCount() > shown;
    if (needed) {
        m_bar->setGeometry(c.right() - extent + 1, top, extent, c.bottom() - top + 1);
        m_bar->setRange(0, rowCount() - shown);
        m_bar->setPageStep(shown);
        m_bar->setSingleStep(1);
        m_bar->setValue(m_top);
    }
    m_bar->setVisible(needed);
    m_top = qBound(0, m_top, qMax(0, rowCount() - shown));
}

int LineList::edgeAt(const QPoint& p) const
{
    if (p.y() < contentsRect().top() || p.y() >= contentsRect().top() + headerHeight())
        return -1;
    for (int c = 0; c + 1 < columnCount(); ++c) {
        const QRect r = headerRect(c);
        if (!r.isEmpty() && qAbs(p.x() - (r.right() + 1)) <= kEdge)
            return c;
    }
    return -1;
}

bool LineList::event(QEvent* e)
{
    if (e->type() == QEvent::Show) {
        layoutBar();
        if (m_scrollTo >= 0)
            scrollTo(std::exchange(m_scrollTo, -1));
    }
    return QFrame::event(e);
}

void LineList::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    QPainter p(this);
    const QRect lines = linesRect();
    const int n = columnCount();
    // the header: a section per column, the last one to the right end
    QStyleOptionHeader head;
    head.initFrom(this);
    head.state &= ~QStyle::State_HasFocus;
    head.orientation = Qt::Horizontal;
    head.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    p.save();
    p.setClipRect(QRect(contentsRect().left(), contentsRect().top(), contentsRect().width(), headerHeight()));
    for (int c = 0; c < n; ++c) {
        head.rect = headerRect(c);
        if (c == n - 1)
            head.rect.setRight(contentsRect().right());
        head.section = c;
        head.text = headerText(c);
        head.position = n == 1 ? QStyleOptionHeader::OnlyOneSection
                               : (c == 0 ? QStyleOptionHeader::Beginning : (c == n - 1 ? QStyleOptionHeader::End : QStyleOptionHeader::Middle));
        style()->drawControl(QStyle::CE_Header, &head, &p, this);
    }
    if (n == 0) {
        head.rect = QRect(contentsRect().left(), contentsRect().top(), contentsRect().width(), headerHeight());
        style()->drawControl(QStyle::CE_HeaderEmptyArea, &head, &p, this);
    }
    p.restore();
    // the lines it shows
    p.setClipRect(lines.intersected(e->rect()));
    QStyleOptionViewItem item = itemOption();
    const int rows = rowCount(), h = lineHeight();
    for (int row = m_top, y = lines.top(); row < rows && y <= lines.bottom(); ++row, y += h) {
        const bool current = row == m_current;
        const QRect line(lines.left(), y, lines.width(), h);
        if (!line.intersects(e->rect()))
            continue;
        item.state = (item.state & ~QStyle::State_Selected) | (current ? QStyle::State_Selected : QStyle::State_None);
        item.rect = line;
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &item, &p, this);
        for (int c = 0; c < n; ++c) {
            QRect cell = headerRect(c);
            item.rect = QRect(cell.left(), y, cell.width(), h);
            if (c == n - 1)
                item.rect.setRight(lines.right());
            item.text = cellText(row, c);
            item.viewItemPosition = n == 1 ? QStyleOptionViewItem::OnlyOne
                                           : (c == 0 ? QStyleOptionViewItem::Beginning
                                                     : (c == n - 1 ? QStyleOptionViewItem::End : QStyleOptionViewItem::Middle));
            style()->drawControl(QStyle::CE_ItemViewItem, &item, &p, this);
        }
        if (current && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = line;
            focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
            focus.backgroundColor = palette().color(QPalette::Highlight);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }
}

void LineList::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    layoutBar();
}

void LineList::keyPressEvent(QKeyEvent* e)
{
    const int rows = rowCount();
    const int page = qMax(1, visibleLineCount() - 1);
    int row = m_current;
    switch (e->key()) {
    case Qt::Key_Up: row = qMax(0, m_current - 1); break;
    case Qt::Key_Down: row = m_current + 1; break;
    case Qt::Key_PageUp: row = qMax(0, m_current - page); break;
    case Qt::Key_PageDown: row = m_current < 0 ? 0 : m_current + page; break;
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_End: row = rows - 1; break;
    default: QFrame::keyPressEvent(e); return;
    }
    if (e->modifiers() & ~(Qt::KeypadModifier)) {
        QFrame::keyPressEvent(e);
        return;
    }
    if (rows > 0)
        setCurrentRow(qMin(row, rows - 1));
    e->accept();
}

void LineList::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(e);
        return;
    }
    const QPoint p = e->position().toPoint();
    if (const int edge = edgeAt(p); edge >= 0) {
        m_drag = edge;
        m_dragX = p.x();
        m_dragWidth = columnWidth(edge);
        return;
    }
    const int row = rowAt(p.y());
    if (row >= 0)
        setCurrentRow(row);
}

void LineList::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (m_drag >= 0) {
        setColumnWidth(m_drag, m_dragWidth + p.x() - m_dragX);
        return;
    }
    if (e->buttons() == Qt::NoButton) {
        if (edgeAt(p) >= 0)
            setCursor(Qt::SplitHCursor);
        else
            unsetCursor();
    }
    QFrame::mouseMoveEvent(e);
}

void LineList::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_drag >= 0 && e->button() == Qt::LeftButton) {
        m_drag = -1;
        return;
    }
    QFrame::mouseReleaseEvent(e);
}

void LineList::wheelEvent(QWheelEvent* e)
{
    if (m_bar->isVisibleTo(this))
        QApplication::sendEvent(m_bar, e);
    else
        e->ignore();
}

void LineList::focusInEvent(QFocusEvent* e)
{
    QFrame::focusInEvent(e);
    if (m_current < 0 && rowCount() > 0)
        setCurrentRow(0);
    else
        announceCurrent();
    update();
}

void LineList::focusOutEvent(QFocusEvent* e)
{
    QFrame::focusOutEvent(e);
    update();
}

void LineList::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        m_measured = false;
        layoutBar();
        update();
    }
    QFrame::changeEvent(e);
}

void LineList::announceCurrent()
{
    if (m_current < 0 || !QAccessible::isActive())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
    if (!table)
        return;
    if (QAccessibleInterface* cell = table->cellAt(m_current, 0)) {
        QAccessibleEvent ev(cell, hasFocus() ? QAccessible::Focus : QAccessible::Selection);
        QAccessible::updateAccessibility(&ev);
    }
}

} // namespace ui
