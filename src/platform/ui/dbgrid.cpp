// The grid as a widget: its binding, its columns and what its data link tells it. Scrolling
// and the row window are in dbgrid_scroll.cpp, drawing in dbgrid_paint.cpp, the cell editor in
// dbgrid_edit.cpp, the keys in dbgrid_keys.cpp and the mouse in dbgrid_mouse.cpp.
#include "dbgrid.h"
#include "dbgrid_p.h"

#include "accessibility.h"
#include "application.h"

#include "db/datasource.h"
#include "db/field.h"
#include "db/keyset.h"
#include "db/table.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>

namespace ui {

using namespace grid_detail;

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

db::KeysetDataSet* DBGrid::table() const
{
    auto* t = qobject_cast<db::KeysetDataSet*>(m_link->dataSet());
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

} // namespace ui
