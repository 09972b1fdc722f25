#include "dbgrid.h"

#include "accessibility.h"
#include "application.h"
#include "maskedit.h"

#include "db/datasource.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/table.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <optional>

namespace ui {

namespace grid_detail {

// The record indicator column at the left, and the blank corner above it.
class FixedPane : public QWidget {
public:
    FixedPane(DBGrid* g, bool indicator) : QWidget(g), m_grid(g), m_indicator(indicator) {}

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_grid->m_fixedColor);
        if (m_indicator)
            m_grid->paintIndicator(p, e->rect());
        else {
            p.setPen(palette().color(QPalette::Mid));
            p.drawLine(width() - 1, 0, width() - 1, height() - 1);
            p.drawLine(0, height() - 1, width() - 1, height() - 1);
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (!m_indicator || e->button() != Qt::LeftButton)
            return;
        const qint64 row = m_grid->rowAt(e->position().toPoint().y());
        if (row >= 0)
            m_grid->moveToRow(row);
        m_grid->setFocus(Qt::MouseFocusReason);
    }

private:
    DBGrid* m_grid;
    bool m_indicator;
};

} // namespace grid_detail

using grid_detail::FixedPane;

namespace {
constexpr int kIndicatorWidth = 12;

// A number column takes the characters of a number; a column of codes (whole numbers) digits
// alone.
bool takesSigns(const db::Field* f) { return f->dataType() == db::FieldType::Float; }
constexpr int kTextMargin = 2;
}

DBGrid::DBGrid(QWidget* parent) : QAbstractScrollArea(parent), m_link(std::make_unique<db::CallbackLink>())
{
    // Notifications only mark what must be read again; the reading happens when the grid is
    // next drawn or used, so a walk over a table with a grid attached costs the grid nothing
    // per step.
    m_link->onActiveChanged = [this](bool) { linkActiveChanged(); };
    m_link->onDataSetChanged = [this] { linkDataSetChanged(); };
    m_link->onScrolled = [this](int distance) { linkScrolled(distance); };
    m_link->onRecordChanged = [this](db::Field* f) { linkRecordChanged(f); };
    m_link->onStateChanged = [this] { linkStateChanged(); };
    m_link->onUpdateData = [this] { linkUpdateData(); };
    installAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setFocusProxy(this);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_color = palette().color(QPalette::Base);
    m_fixedColor = palette().color(QPalette::Button);
    m_settleTimer = new QTimer(this);
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(250);
    connect(m_settleTimer, &QTimer::timeout, this, [this] {
        try {
            settlePositions();
        } catch (const std::exception&) {
            // a failed count leaves the estimate; the next read beyond the rows counts again
        }
    });

    m_headerModel = new QStandardItemModel(this);
    m_header = new QHeaderView(Qt::Horizontal, this);
    m_header->setModel(m_headerModel);
    m_header->setSectionsClickable(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setHighlightSections(false);
    m_header->setStretchLastSection(false);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_header->setMinimumSectionSize(4);
    connect(m_header, &QHeaderView::sectionResized, this, [this](int i, int, int w) {
        QList<Col>& c = activeCols();
        if (i >= 0 && i < c.size())
            c[i].def.width = w;
        updateScrollBars();
        placeEditor();
        viewport()->update();
    });
    m_indicator = new FixedPane(this, true);
    m_corner = new FixedPane(this, false);

    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(8);
    rebuildHeader();
}

DBGrid::~DBGrid()
{
    m_link->setDataSource(nullptr);
}

// ---- binding ----

void DBGrid::resolve(QObject* dataModule)
{
    if (!m_dataSourceName.isEmpty())
        setDataSource(findDataSource(dataModule, m_dataSourceName));
}

db::DataSource* DBGrid::dataSource() const { return m_link->dataSource(); }

void DBGrid::setDataSource(db::DataSource* source)
{
    if (source == m_link->dataSource())
        return;
    closeEditor();
    m_link->setDataSource(source);
    linkActiveChanged();
}

db::DataSet* DBGrid::dataSet() const { return m_link->dataSet(); }

db::Table* DBGrid::table() const
{
    auto* t = qobject_cast<db::Table*>(m_link->dataSet());
    return t && t->active() ? t : nullptr;
}

// ---- columns ----

int DBGrid::addColumn(const QString& fieldName, const QString& title, int width, const QStringList& pickList)
{
    Col c;
    c.def.fieldName = fieldName;
    c.def.title = title.isEmpty() ? fieldName : title;
    c.def.width = width;
    c.def.pickList = pickList;
    m_cols.push_back(c);
    resolveFields();
    rebuildHeader();
    return int(m_cols.size()) - 1;
}

void DBGrid::clearColumns()
{
    closeEditor();
    m_cols.clear();
    resolveFields();
    rebuildHeader();
}

int DBGrid::columnCount() const { return int(activeCols().size()); }
GridColumn DBGrid::column(int i) const { return activeCols().value(i).def; }
db::Field* DBGrid::columnField(int i) const { return i >= 0 && i < activeCols().size() ? activeCols()[i].field : nullptr; }

void DBGrid::setColumnAlignment(int i, Qt::Alignment a)
{
    if (i >= 0 && i < activeCols().size()) {
        activeCols()[i].def.alignment = a;
        viewport()->update();
    }
}

void DBGrid::setColumnReadOnly(int i, bool ro)
{
    if (i >= 0 && i < activeCols().size())
        activeCols()[i].def.readOnly = ro;
}

int DBGrid::columnWidth(int i) const { return i >= 0 && i < columnCount() ? m_header->sectionSize(i) : 0; }

void DBGrid::setColumnWidth(int i, int width)
{
    if (i >= 0 && i < columnCount())
        m_header->resizeSection(i, width);
}

int DBGrid::defaultWidth(const Col& c) const
{
    if (c.def.width >= 0)
        return c.def.width;
    const QFontMetrics fm(font());
    const int chars = c.field ? c.field->displayWidth() : 10;
    const int data = chars * fm.horizontalAdvance(QLatin1Char('0')) + 2 * kTextMargin;
    const int title = fm.horizontalAdvance(c.def.title) + 4 * kTextMargin;
    return qMax(data, title);
}

void DBGrid::resolveFields()
{
    db::DataSet* ds = m_link->dataSet();
    const bool act = ds && ds->active();
    for (Col& c : m_cols)
        c.field = act ? ds->findField(c.def.fieldName) : nullptr;
    m_autoCols.clear();
    if (m_cols.isEmpty() && act)
        for (db::Field* f : ds->fields()) {
            Col c;
            c.def.fieldName = f->fieldName();
            c.def.title = f->fieldName();
            c.field = f;
            m_autoCols.push_back(c);
        }
    m_window.clearTexts();
    if (m_curCol >= columnCount())
        m_curCol = 0;
}

void DBGrid::rebuildHeader()
{
    const QList<Col>& c = activeCols();
    const QSignalBlocker block(m_header);
    m_headerModel->setColumnCount(int(c.size()));
    for (int i = 0; i < c.size(); ++i) {
        m_headerModel->setHeaderData(i, Qt::Horizontal, c[i].def.title);
        m_header->resizeSection(i, defaultWidth(c[i]));
    }
    const int h = qMax(m_header->sizeHint().height(), fontMetrics().height() + 6);
    setViewportMargins(kIndicatorWidth, h, 0, 0);
    const QRect vg = viewport()->geometry();
    m_header->setGeometry(vg.left(), vg.top() - h, vg.width(), h);
    m_indicator->setGeometry(vg.left() - kIndicatorWidth, vg.top(), kIndicatorWidth, vg.height());
    m_corner->setGeometry(vg.left() - kIndicatorWidth, vg.top() - h, kIndicatorWidth, h);
    updateScrollBars();
    viewport()->update();
    m_indicator->update();
}

void DBGrid::setColor(const QColor& c)
{
    m_color = c;
    viewport()->update();
}

void DBGrid::setFixedColor(const QColor& c)
{
    m_fixedColor = c;
    QPalette pal = m_header->palette();
    pal.setColor(QPalette::Button, c);
    pal.setColor(QPalette::Window, c);
    m_header->setPalette(pal);
    m_indicator->update();
    m_corner->update();
}

void DBGrid::setReadOnly(bool ro)
{
    m_readOnly = ro;
    if (ro)
        closeEditor();
}

// ---- notifications ----

void DBGrid::linkActiveChanged()
{
    closeEditor();
    m_window.setTable(table());
    m_inserting = false;
    m_top = 0;
    m_cur = -1;
    resolveFields();
    rebuildHeader();
    m_dirtyRows = m_dirtyCurrent = true;
    viewport()->update();
}

void DBGrid::linkDataSetChanged()
{
    // fields of a reopened or reordered data set, new rows, a different count
    db::DataSet* ds = m_link->dataSet();
    if (m_editor && (!ds || !ds->editing()))
        closeEditor();
    m_centerPending = false;
    m_dirtyRows = m_dirtyCurrent = true;
    viewport()->update();
    m_indicator->update();
}

void DBGrid::linkScrolled(int distance)
{
    m_centerPending = false;
    m_pendingDistance += distance;
    m_dirtyCurrent = true;
    viewport()->update();
    m_indicator->update();
}

void DBGrid::linkRecordChanged(db::Field* f)
{
    // the current record's buffer changed (or it was read again): only its line is affected
    if (m_editor && f == columnField(m_editorCol) && !m_cellEditor->isModified()) {
        const QString text = f ? f->asString() : QString();
        m_cellEditor->showValue(text);
        m_editorOriginal = text;
    }
    viewport()->update();
}

void DBGrid::linkStateChanged()
{
    db::DataSet* ds = m_link->dataSet();
    if (!ds || ds->state() != db::DataSetState::Insert)
        m_inserting = false;  // a new record that follows gets its own place
    if (m_editor && (!ds || !ds->editing()))
        closeEditor();
    m_dirtyCurrent = true;
    viewport()->update();
    m_indicator->update();
}

void DBGrid::linkUpdateData()
{
    // the record is about to be posted: the editor's text goes into its field first, and a
    // refusal propagates so the post is refused too
    if (!m_editor || !m_cellEditor->isModified())
        return;
    db::Field* f = columnField(m_editorCol);
    if (!f)
        return;
    const QString text = m_cellEditor->valueText();
    f->setAsString(text);
    m_cellEditor->setModified(false);
    m_editorOriginal = text;
}

// ---- the row window ----

qint64 DBGrid::realOf(qint64 d) const
{
    if (!m_inserting)
        return d;
    if (d == m_insertPos)
        return -1;
    return d > m_insertPos ? d - 1 : d;
}

void DBGrid::invalidateRows()
{
    m_dirtyRows = m_dirtyCurrent = true;
    viewport()->update();
}

void DBGrid::sync()
{
    db::Table* t = table();
    if (!t) {
        m_window.setTable(nullptr);
        m_cur = -1;
        m_inserting = false;
        m_dirtyRows = m_dirtyCurrent = false;
        return;
    }
    if (!m_dirtyRows && !m_dirtyCurrent)
        return;
    if (m_dirtyRows) {
        m_dirtyRows = false;
        m_dirtyCurrent = true;
        if (m_window.table() != t)
            m_window.setTable(t);
        m_window.setVisibleRows(visibleRowCount());
        m_window.reload();
    }
    m_dirtyCurrent = false;
    const qint64 oldScreen = m_cur >= 0 ? m_cur - m_top : -1;
    if (t->state() == db::DataSetState::Insert) {
        if (!m_inserting) {
            // a new record stands where it was inserted: at the end when the grid appended
            // it, else before the record that was current
            qint64 pos = m_window.count();
            if (!m_appendRequested && !t->isEmpty())
                pos = qMax<qint64>(0, m_window.locateCurrent(m_cur, 0));
            m_inserting = true;
            m_insertPos = qMin(pos, m_window.count());
        }
        m_cur = m_insertPos;
    } else {
        m_inserting = false;
        m_cur = t->isEmpty() ? -1 : m_window.locateCurrent(m_cur, m_pendingDistance);
    }
    if (const qint64 shift = m_window.takeShift())
        m_top = qMax<qint64>(0, m_top + shift);  // m_cur came counted already
    if (!m_window.exact())
        m_settleTimer->start();
    m_pendingDistance = 0;
    if (m_cur >= 0 && oldScreen >= 0 && (m_cur < m_top || m_cur >= m_top + visibleRowCount()))
        m_top = qMax<qint64>(0, m_cur - qMin<qint64>(oldScreen, visibleRowCount() - 1));
    updateScrollBars();
    makeVisible(m_cur);
    announceCurrent();
}

void DBGrid::announceCurrent()
{
    if (m_cur == m_announcedCur || !QAccessible::isActive())
        return;
    m_announcedCur = m_cur;
    if (m_cur < 0)
        return;
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* table = grid ? grid->tableInterface() : nullptr;
    if (!table)
        return;
    if (QAccessibleInterface* cell = table->cellAt(int(qMin<qint64>(m_cur, INT_MAX)), m_curCol)) {
        QAccessibleEvent ev(cell, hasFocus() ? QAccessible::Focus : QAccessible::Selection);
        QAccessible::updateAccessibility(&ev);
    }
}

QString DBGrid::cellDisplayText(qint64 row, int column)
{
    sync();
    if (row < 0 || row >= displayCount() || column < 0 || column >= columnCount())
        return {};
    if (row == m_cur)
        return cellText(nullptr, column, true);
    const qint64 real = realOf(row);
    if (real < 0)
        return {};
    m_window.ensure(real, real);
    const qint64 shift = m_window.takeShift();
    applyWindowShift(shift);
    const CachedRow* r = m_window.at(real + shift);
    return r ? cellText(r, column, false) : QString();
}

qint64 DBGrid::rowCount()
{
    sync();
    return displayCount();
}

qint64 DBGrid::currentRow()
{
    sync();
    return m_cur;
}

int DBGrid::visibleRowCount() const
{
    const int h = fontMetrics().height() + 4;
    return qMax(1, viewport()->height() / h);
}

static int rowHeightOf(const QWidget* w) { return w->fontMetrics().height() + 4; }

qint64 DBGrid::rowAt(int y) const
{
    if (y < 0)
        return -1;
    const qint64 r = m_top + y / rowHeightOf(this);
    return r < displayCount() ? r : -1;
}

int DBGrid::columnAt(int x) const { return m_header->logicalIndexAt(x); }

QRect DBGrid::cellRect(qint64 row, int column)
{
    sync();
    if (row < m_top || row >= displayCount() || column < 0 || column >= columnCount())
        return {};
    const int h = rowHeightOf(this);
    const qint64 y = (row - m_top) * h;
    if (y > viewport()->height())
        return {};
    return QRect(m_header->sectionViewportPosition(column), int(y), m_header->sectionSize(column), h);
}

void DBGrid::updateScrollBars()
{
    const int page = visibleRowCount();
    m_window.setVisibleRows(page);
    const qint64 maxTop = qMax<qint64>(0, displayCount() - page);
    m_settingScroll = true;
    verticalScrollBar()->setRange(0, int(qMin<qint64>(maxTop, INT_MAX)));
    verticalScrollBar()->setPageStep(page);
    if (m_top > maxTop)
        m_top = maxTop;
    verticalScrollBar()->setValue(int(m_top));
    const int total = m_header->length();
    horizontalScrollBar()->setRange(0, qMax(0, total - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    m_settingScroll = false;
    m_header->setOffset(horizontalScrollBar()->value());
}

void DBGrid::centerCurrentRow()
{
    // a hidden grid finds the row's place when it is shown: finding it can cost a count
    m_centerPending = !isVisible();
    if (m_centerPending)
        return;
    sync();
    if (m_cur < 0)
        return;
    m_top = qMax<qint64>(0, m_cur - (visibleRowCount() - 1) / 2);
    updateScrollBars();
    viewport()->update();
    m_indicator->update();
}

void DBGrid::applyWindowShift(qint64 shift)
{
    if (!shift)
        return;
    m_top = qMax<qint64>(0, m_top + shift);
    if (m_cur >= 0)
        m_cur += shift;
    if (m_inserting)
        m_insertPos += shift;
    updateScrollBars();
    m_indicator->update();
}

void DBGrid::settlePositions()
{
    if (m_window.exact())
        return;
    m_window.settle();
    applyWindowShift(m_window.takeShift());
    viewport()->update();
}

void DBGrid::makeVisible(qint64 row)
{
    if (row < 0)
        return;
    const int page = visibleRowCount();
    if (row < m_top)
        m_top = row;
    else if (row >= m_top + page)
        m_top = row - page + 1;
    updateScrollBars();
}

void DBGrid::scrollContentsBy(int dx, int dy)
{
    if (dx)
        m_header->setOffset(horizontalScrollBar()->value());
    if (dy && !m_settingScroll) {
        const qint64 value = verticalScrollBar()->value(), max = verticalScrollBar()->maximum();
        qint64 shift = 0;
        if (!m_window.exact()) {
            // moved by the scroll bar from an estimated place: counted first, the ends of the
            // bar stay the ends of the table
            const qint64 top = m_top;
            try {
                settlePositions();
            } catch (const std::exception&) {
            }
            shift = m_top - top;
        }
        m_top = value <= 0 ? 0 : value >= max ? qMax<qint64>(0, displayCount() - visibleRowCount()) : value + shift;
        if (shift) {
            m_settingScroll = true;
            verticalScrollBar()->setValue(int(m_top));
            m_settingScroll = false;
        }
    }
    placeEditor();
    viewport()->update();
    m_indicator->update();
}

void DBGrid::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    rebuildHeader();
    placeEditor();
}

void DBGrid::showEvent(QShowEvent* e)
{
    QAbstractScrollArea::showEvent(e);
    rebuildHeader();
    if (m_centerPending)
        centerCurrentRow();
}

// ---- drawing ----

bool DBGrid::focusedHere() const
{
    const QWidget* fw = QApplication::focusWidget();
    return fw && (fw == this || fw == viewport() || (m_editor && (fw == m_editor || m_editor->isAncestorOf(fw))));
}

QString DBGrid::cellText(const CachedRow* r, int col, bool current)
{
    db::Field* f = columnField(col);
    if (!f)
        return {};
    if (current || !r)
        return f->asString();
    if (r->text.size() != columnCount()) {
        r->text.resize(columnCount());
        for (int i = 0; i < columnCount(); ++i)
            if (db::Field* fi = columnField(i))
                r->text[i] = fi->textOf(r->raw.value(fi->column()));
    }
    return r->text[col];
}

void DBGrid::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    try {
        sync();
        paintRows(p, e->rect());
    } catch (const std::exception& ex) {
        // drawing must not throw into the event loop; the next action shows the error
        p.fillRect(e->rect(), m_color);
        m_dirtyRows = true;
    }
}

void DBGrid::paintRows(QPainter& p, const QRect& clip)
{
    const int h = rowHeightOf(this);
    const int w = viewport()->width();
    p.fillRect(clip, m_color);
    db::DataSet* ds = m_link->dataSet();
    if (!table() || columnCount() == 0)
        return;
    qint64 first = m_top + clip.top() / h;
    qint64 last = qMin(displayCount() - 1, m_top + clip.bottom() / h);
    if (first > last)
        return;
    m_window.ensure(realOf(first) < 0 ? first - 1 : realOf(first), qMax(realOf(last), last - 1));
    if (const qint64 shift = m_window.takeShift()) {
        // the rows' place was counted while reading on: the same rows, at their real place
        applyWindowShift(shift);
        first += shift;
        last = qMin(displayCount() - 1, last + shift);
    }

    const bool focused = focusedHere();
    const bool hook = bool(m_drawHook) || isSignalConnected(QMetaMethod::fromSignal(&DBGrid::drawColumnCell));
    const QColor gridLine = palette().color(QPalette::Mid);
    QStyleOptionViewItem opt;
    opt.initFrom(viewport());
    opt.font = font();
    opt.backgroundBrush = m_color;
    opt.features = QStyleOptionViewItem::HasDisplay;
    const int cols = columnCount();
    for (qint64 d = first; d <= last; ++d) {
        const bool current = d == m_cur;
        const CachedRow* row = current ? nullptr : m_window.at(realOf(d));
        if (!current && !row)
            continue;
        const int y = int((d - m_top) * h);
        // while the row is drawn the data set shows it, so a drawing hook's fields read it
        std::optional<db::DataSet::DisplayRow> shown;
        if (row && hook)
            shown.emplace(ds, &row->raw);
        for (int c = 0; c < cols; ++c) {
            const int x = m_header->sectionViewportPosition(c);
            const int cw = m_header->sectionSize(c);
            if (x > w || x + cw < 0 || cw <= 0)
                continue;
            const QRect cell(x, y, cw, h);
            const bool focusCell = current && focused && c == m_curCol;
            const QString text = cellText(row, c, current);
            if (focusCell) {
                p.fillRect(cell, palette().color(QPalette::Highlight));
                p.setPen(palette().color(QPalette::HighlightedText));
            } else
                p.setPen(palette().color(QPalette::Text));
            const QRect tr = cell.adjusted(kTextMargin, 0, -kTextMargin - 1, -1);
            p.drawText(tr, int(activeCols()[c].def.alignment) | Qt::TextSingleLine, text);
            p.setPen(gridLine);
            p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
            p.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
            if (hook) {
                opt.rect = cell.adjusted(0, 0, -1, -1);
                opt.text = text;
                opt.displayAlignment = activeCols()[c].def.alignment;
                opt.state = QStyle::State_Enabled;
                if (focusCell)
                    opt.state |= QStyle::State_Selected | QStyle::State_HasFocus;
                opt.backgroundBrush = focusCell ? palette().brush(QPalette::Highlight) : QBrush(m_color);
                p.save();
                p.setClipRect(opt.rect);
                db::Field* f = columnField(c);
                if (m_drawHook)
                    m_drawHook(&p, opt.rect, c, f, opt, focusCell);
                emit drawColumnCell(&p, opt.rect, c, f, opt, focusCell);
                p.restore();
            }
        }
    }
}

void DBGrid::paintIndicator(QPainter& p, const QRect& clip)
{
    Q_UNUSED(clip);
    const int h = rowHeightOf(this);
    p.setPen(palette().color(QPalette::Mid));
    const qint64 rows = qMin<qint64>(displayCount() - m_top, m_indicator->height() / h + 1);
    for (qint64 i = 0; i < rows; ++i) {
        const int y = int(i * h);
        p.drawLine(0, y + h - 1, kIndicatorWidth - 1, y + h - 1);
    }
    p.drawLine(kIndicatorWidth - 1, 0, kIndicatorWidth - 1, m_indicator->height());
    if (m_cur < m_top || m_cur >= m_top + rows)
        return;
    const int y = int((m_cur - m_top) * h);
    const QRect r(0, y, kIndicatorWidth - 1, h - 1);
    db::DataSet* ds = m_link->dataSet();
    p.setPen(palette().color(QPalette::WindowText));
    p.setBrush(palette().color(QPalette::WindowText));
    const int cx = r.center().x(), cy = r.center().y();
    if (ds && ds->state() == db::DataSetState::Insert) {
        p.drawText(r, Qt::AlignCenter, QStringLiteral("*"));
    } else if (ds && ds->state() == db::DataSetState::Edit) {
        // a pencil: a slanted stroke with a tip
        p.drawLine(cx - 3, cy + 4, cx + 3, cy - 4);
        p.drawLine(cx - 2, cy + 4, cx + 4, cy - 4);
        p.drawPoint(cx - 4, cy + 5);
    } else {
        const QPoint tri[3] = {QPoint(cx - 2, cy - 4), QPoint(cx + 2, cy), QPoint(cx - 2, cy + 4)};
        p.drawPolygon(tri, 3);
    }
}

// ---- input ----

void DBGrid::report(const std::exception& e) { showError(e); }

bool DBGrid::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::MouseButtonRelease) {
        mouseReleaseEvent(static_cast<QMouseEvent*>(e));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void DBGrid::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void DBGrid::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void DBGrid::setCurrentColumn(int c)
{
    if (c < 0 || c >= columnCount() || c == m_curCol)
        return;
    if (!commitEditor())
        return;
    m_curCol = c;
    // keep the current column in view
    const int x = m_header->sectionPosition(c);
    const int w = m_header->sectionSize(c);
    QScrollBar* hb = horizontalScrollBar();
    if (x < hb->value())
        hb->setValue(x);
    else if (x + w > hb->value() + viewport()->width())
        hb->setValue(x + w - viewport()->width());
    viewport()->update();
}

bool DBGrid::moveToRow(qint64 target)
{
    try {
        sync();
        if (!m_window.exact() && (target == 0 || target == displayCount() - 1) && target != m_cur) {
            // the first or last row from an estimated place: the place is counted first
            const bool last = target != 0;
            settlePositions();
            target = last ? displayCount() - 1 : 0;
        }
        if (target == m_cur)
            makeVisible(m_cur);  // a move to where the grid stands still brings it into view
        if (target < 0 || target >= displayCount() || target == m_cur)
            return target == m_cur;
        if (!commitEditor())
            return false;
        db::Table* t = table();
        const qint64 real = realOf(target);
        if (real < 0)
            return false;
        m_window.ensure(real, real);
        const qint64 shift = m_window.takeShift();
        applyWindowShift(shift);
        target += shift;
        const CachedRow* r = m_window.at(real + shift);
        if (!r)
            return false;
        const db::Row row = r->raw;  // a copy: the window may be read again during the move
        const qint64 id = r->id;
        t->goToRow(row);
        if (!m_dirtyRows && db::Table::rowId(t->currentRow()) == id && t->state() == db::DataSetState::Browse) {
            m_cur = target;
            m_dirtyCurrent = false;
            m_pendingDistance = 0;
        }
        sync();
        makeVisible(m_cur);
        announceCurrent();
    } catch (const std::exception& e) {
        report(e);
        m_dirtyCurrent = true;
    }
    viewport()->update();
    m_indicator->update();
    return currentRow() == target;
}

bool DBGrid::appendBelow()
{
    db::DataSet* ds = m_link->dataSet();
    if (!table() || m_readOnly || !ds->canModify() || !dataSource()->enabled())
        return false;
    if (!commitEditor())
        return false;
    if (ds->state() == db::DataSetState::Insert && !ds->modified())
        return false;  // already on a new, untouched record
    m_appendRequested = true;
    try {
        ds->append();
        sync();
    } catch (const std::exception& e) {
        report(e);
    }
    m_appendRequested = false;
    viewport()->update();
    m_indicator->update();
    return ds->state() == db::DataSetState::Insert;
}

bool DBGrid::cancelEditing()
{
    db::DataSet* ds = m_link->dataSet();
    if (m_editor && m_cellEditor->isModified()) {
        // the first Escape abandons the cell's text, the record stays in editing
        closeEditor();
        viewport()->update();
        return true;
    }
    closeEditor();
    if (ds && ds->editing()) {
        try {
            ds->cancel();
        } catch (const std::exception& e) {
            report(e);
            return false;
        }
    }
    return true;
}

void DBGrid::deleteCurrent()
{
    db::DataSet* ds = m_link->dataSet();
    if (!table() || m_readOnly || !ds->canModify() || (ds->isEmpty() && !ds->editing()))
        return;
    if (!ask(QStringLiteral("Delete record?")))
        return;
    closeEditor();
    try {
        ds->deleteRecord();
    } catch (const std::exception& e) {
        report(e);
    }
}

bool DBGrid::openEditor()
{
    if (m_editor)
        return true;
    db::DataSet* ds = m_link->dataSet();
    if (!table() || m_readOnly || !dataSource()->enabled())
        return false;
    const int col = m_curCol;
    db::Field* f = columnField(col);
    if (!f || f->readOnly() || activeCols()[col].def.readOnly || !ds->canModify())
        return false;
    try {
        if (!ds->editing()) {
            if (!dataSource()->autoEdit())
                return false;
            ds->edit();  // on an empty table this inserts the first record
        }
        sync();
    } catch (const std::exception& e) {
        report(e);
        return false;
    }
    if (!ds->editing())
        return false;
    f = columnField(col);
    if (!f)
        return false;
    makeVisible(m_cur);

    const QString text = f->asString();
    const GridColumn& def = activeCols()[col].def;
    CellEditor* ed = nullptr;
    if (!def.pickList.isEmpty()) {
        auto* pick = new PickListEdit(def.pickList, viewport());
        ed = pick;
    } else {
        auto* me = new MaskEdit(viewport());
        me->setFrame(false);
        ed = me;
    }
    ed->adaptTo(f, takesSigns(f));
    ed->showValue(text);
    QWidget* w = ed->editorWidget();
    ed->selectValue();
    w->installEventFilter(this);
    if (ed->typingWidget() != w)
        ed->typingWidget()->installEventFilter(this);
    w->setFont(font());
    m_editor = w;
    m_cellEditor = ed;
    m_editorCol = col;
    m_editorOriginal = text;
    placeEditor();
    w->show();
    w->setFocus(Qt::OtherFocusReason);
    viewport()->update();
    m_indicator->update();
    return true;
}

void DBGrid::placeEditor()
{
    if (!m_editor)
        return;
    const QRect r = cellRect(m_cur, m_editorCol);
    if (r.isEmpty())
        m_editor->hide();
    else {
        m_editor->setGeometry(r.adjusted(0, 0, -1, -1));
        m_editor->show();
    }
}

void DBGrid::closeEditor()
{
    if (!m_editor || m_closingEditor)
        return;
    m_closingEditor = true;
    QWidget* w = m_editor;
    const bool hadFocus = w->isAncestorOf(QApplication::focusWidget()) || w->hasFocus();
    CellEditor* ed = m_cellEditor;
    m_editor = nullptr;
    m_cellEditor = nullptr;
    m_editorCol = -1;
    w->removeEventFilter(this);
    ed->typingWidget()->removeEventFilter(this);
    w->hide();
    w->deleteLater();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    m_closingEditor = false;
    viewport()->update();
}

bool DBGrid::commitEditor()
{
    if (!m_editor)
        return true;
    if (!m_cellEditor->isModified()) {
        closeEditor();
        return true;
    }
    db::Field* f = columnField(m_editorCol);
    try {
        if (!f)
            throw db::DbError(QStringLiteral("Field '%1' not found").arg(activeCols().value(m_editorCol).def.fieldName));
        f->setAsString(m_cellEditor->valueText());
    } catch (const std::exception& e) {
        // refused: the text stays in the cell and the record in editing
        QPointer<QWidget> keep = m_editor;
        report(e);
        if (keep) {
            keep->show();
            keep->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }
    closeEditor();
    return true;
}

bool DBGrid::startEditing(QKeyEvent* typed)
{
    if (!openEditor())
        return false;
    if (typed) {
        QWidget* target = m_cellEditor->typingWidget();
        QKeyEvent copy(typed->type(), typed->key(), typed->modifiers(), typed->text(), typed->isAutoRepeat(), ushort(typed->count()));
        QCoreApplication::sendEvent(target, &copy);
    }
    return true;
}

bool DBGrid::handleKey(QKeyEvent* e, bool fromEditor)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool ctrl = mods & Qt::ControlModifier;
    const int page = visibleRowCount();
    switch (e->key()) {
    case Qt::Key_Up:
        if (mods & Qt::AltModifier)
            return false;
        moveToRow(currentRow() - 1);
        return true;
    case Qt::Key_Down:
        if (mods & Qt::AltModifier)
            return false;
        if (currentRow() >= rowCount() - 1)
            appendBelow();
        else
            moveToRow(currentRow() + 1);
        return true;
    case Qt::Key_PageDown: {
        const qint64 target = qMin(currentRow() + page, rowCount() - 1);
        if (target > m_cur && commitEditor()) {
            makeVisible(m_cur);
            m_top = qMin(m_top + page, qMax<qint64>(0, displayCount() - page));
            moveToRow(target);
        }
        return true;
    }
    case Qt::Key_PageUp: {
        const qint64 target = qMax<qint64>(0, currentRow() - page);
        if (target < m_cur && commitEditor()) {
            makeVisible(m_cur);
            m_top = qMax<qint64>(0, m_top - page);
            moveToRow(target);
        }
        return true;
    }
    case Qt::Key_Home:
        if (fromEditor && !ctrl)
            return false;
        if (ctrl)
            moveToRow(0);
        else
            setCurrentColumn(0);
        return true;
    case Qt::Key_End:
        if (fromEditor && !ctrl)
            return false;
        if (ctrl)
            moveToRow(rowCount() - 1);
        else
            setCurrentColumn(columnCount() - 1);
        return true;
    case Qt::Key_Left:
        if (fromEditor)
            return false;
        setCurrentColumn(m_curCol - 1);
        return true;
    case Qt::Key_Right:
        if (fromEditor)
            return false;
        setCurrentColumn(m_curCol + 1);
        return true;
    case Qt::Key_Tab:
        if (!fromEditor)
            return false;
        setCurrentColumn(m_curCol + 1);
        return true;
    case Qt::Key_Backtab:
        if (!fromEditor)
            return false;
        setCurrentColumn(m_curCol - 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_editor)
            commitEditor();
        else
            openEditor();
        return true;
    case Qt::Key_F2:
        if (!m_editor)
            openEditor();
        return true;
    case Qt::Key_Escape:
        cancelEditing();
        return true;
    case Qt::Key_Delete:
        if (!ctrl)
            return false;
        deleteCurrent();
        return true;
    case Qt::Key_Insert:
        if (fromEditor || mods)
            return false;
        if (db::DataSet* ds = m_link->dataSet(); table() && !m_readOnly && ds->canModify()) {
            try {
                ds->insert();
                sync();
            } catch (const std::exception& ex) {
                report(ex);
            }
        }
        return true;
    default:
        break;
    }
    if (!fromEditor && !e->text().isEmpty() && e->text().at(0).isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        // a character the column cannot take starts no editing
        db::Field* f = columnField(m_curCol);
        if (f && f->editMask().isEmpty() && !fieldTakes(f, e->text().at(0), takesSigns(f))) {
            QApplication::beep();
            return true;
        }
        startEditing(e);
        return true;
    }
    return false;
}

void DBGrid::keyPressEvent(QKeyEvent* e)
{
    bool handled = false;
    guarded([&] { handled = handleKey(e, false); });
    if (!handled)
        QAbstractScrollArea::keyPressEvent(e);
}

bool DBGrid::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && m_editor && (watched == m_editor || m_editor->isAncestorOf(qobject_cast<QWidget*>(watched)))) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (m_cellEditor->ownsKey(ke))
            return false;
        // an editor whose typing part is inside it gets the key twice: handle it once
        if (watched == m_editor && m_cellEditor->typingWidget() != m_editor)
            return false;
        bool handled = false;
        guarded([&] { handled = handleKey(ke, true); });
        return handled;
    }
    return QAbstractScrollArea::eventFilter(watched, e);
}

void DBGrid::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pos = e->position().toPoint();
    const qint64 row = rowAt(pos.y());
    const int col = columnAt(pos.x());
    m_lastPressRow = row;
    if (row < 0)
        return;
    guarded([&] {
        if (row != currentRow() && !moveToRow(row))
            return;
        if (col >= 0)
            setCurrentColumn(col);
    });
    viewport()->update();
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // the first click made the row current; a refused move leaves another row current, which
    // must not be taken for the clicked one
    const qint64 row = rowAt(e->position().toPoint().y());
    if (row >= 0 && row != currentRow() && row != m_lastPressRow)
        mousePressEvent(e);  // no press came before (a synthesized double click)
    if (row >= 0 && row == currentRow())
        emit doubleClicked();
}

void DBGrid::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
}

} // namespace ui
