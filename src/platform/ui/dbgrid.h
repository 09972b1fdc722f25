#pragma once
#include "celleditor.h"
#include "fielddatalink.h"
#include "rowwindow.h"

#include "db/dataset.h"
#include "db/lookuplink.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <functional>
#include <memory>

class QHeaderView;
class QTimer;
class QStandardItemModel;

namespace db {
class DataSource;
class Field;
class Table;
class KeysetDataSet;
}

namespace ui {

class DBGrid;

namespace grid_detail {
class FixedPane;
}

// One persistent column of a grid.
struct GridColumn {
    QString fieldName;
    QString title;
    int width = -1;  // pixels; -1: from the field's display width, once the field is known
    QStringList pickList;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool readOnly = false;
};

// A data-aware grid over a table: one line per record, the current line is the table's current
// record. Rows are read through the table's keyset row reads into a window around what is
// visible, so the size of the table does not matter.
class DBGrid : public QAbstractScrollArea, public DataAware {
    Q_OBJECT
    Q_PROPERTY(QString dataSourceName READ dataSourceName WRITE setDataSourceName)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QColor fixedColor READ fixedColor WRITE setFixedColor)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
public:
    // Called for every data cell after the cell was drawn in the normal way, with the data set
    // showing the row being drawn (its fields read that row). focusedCell: the grid's current
    // cell while the grid has the keyboard focus.
    using DrawCellHook = std::function<void(QPainter* painter, const QRect& rect, int column, db::Field* field,
                                            const QStyleOptionViewItem& option, bool focusedCell)>;

    // Called with the data set showing the row under the pointer: that row's own tip, or empty
    // for the grid's tool tip.
    using RowToolTipHook = std::function<QString()>;

    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    // binding
    void resolve(QObject* dataModule) override;
    db::DataSource* dataSource() const;
    void setDataSource(db::DataSource* source);
    db::DataSet* dataSet() const;

    // columns; without any, the grid shows every field of the data set
    int addColumn(const QString& fieldName, const QString& title = {}, int width = -1, const QStringList& pickList = {});
    void clearColumns();
    int columnCount() const;
    GridColumn column(int i) const;
    void setColumnAlignment(int i, Qt::Alignment a);
    void setColumnReadOnly(int i, bool ro);
    int columnWidth(int i) const;
    void setColumnWidth(int i, int width);
    db::Field* columnField(int i) const;

    QColor color() const { return m_color; }
    void setColor(const QColor& c);
    QColor fixedColor() const { return m_fixedColor; }
    void setFixedColor(const QColor& c);
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool ro);

    void setDrawColumnCellHook(DrawCellHook hook) { m_drawHook = std::move(hook); }
    void setRowToolTipHook(RowToolTipHook hook) { m_tipHook = std::move(hook); }
    // The tip shown over a display row: the row's own, else the grid's.
    QString rowToolTip(qint64 row);

    // positions are display rows: the records in the table's order, plus a new record not yet
    // stored while one is being inserted
    qint64 rowCount();
    qint64 currentRow();
    // Makes that display row current, as a click on it does; false when refused.
    bool setCurrentRow(qint64 row) { return moveToRow(row); }
    // The text a cell shows (the current row's from its edit buffer); empty outside the rows.
    QString cellDisplayText(qint64 row, int column);
    int currentColumn() const { return m_curCol; }
    void setCurrentColumn(int c);
    qint64 topRow() const { return m_top; }
    int visibleRowCount() const;
    QRect cellRect(qint64 row, int column);  // viewport coordinates; empty when not visible
    qint64 rowAt(int y) const;               // viewport y; -1 outside the rows
    // Scrolls so that the current row stands in the middle of the visible rows (a search that
    // jumped there shows what lies around it); a hidden grid does it when it is shown, unless
    // the record moves again before.
    void centerCurrentRow();
    int columnAt(int x) const;               // viewport x; -1 outside the columns
    QHeaderView* header() const { return m_header; }

    bool isEditorOpen() const { return m_editor != nullptr; }
    QWidget* editor() const { return m_editor; }
    // Opens the editor on the current cell, putting the data set into editing.
    bool openEditor();
    // Writes the editor's text into its field; false (message shown) when the field refuses it.
    bool commitEditor();

    // Rows read from the table since the grid was made (a gauge for tests and benchmarks).
    qint64 rowsRead() const { return m_window.rowsRead(); }
    // Reads that cost in proportion to the table's size: positions counted and offset jumps.
    qint64 positionLookups() const { return m_window.positionLookups(); }
    // In a table of more rows than this a card found far away is shown among the rows around
    // it at once and its place in the table (the scroll bar's) is counted a moment later,
    // once the clerk pauses: counting costs in proportion to the table.
    void setCountLimit(qint64 rows) { m_window.setCountLimit(rows); }
    // Whether the scroll bar shows where the rows stand (not an estimate waiting for a count).
    bool positionsCounted() const { return m_window.exact(); }
    // Counts now what was left to count a moment later.
    void settlePositions();

signals:
    void doubleClicked();
    void drawColumnCell(QPainter* painter, const QRect& rect, int column, db::Field* field,
                        const QStyleOptionViewItem& option, bool focusedCell);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    friend class grid_detail::FixedPane;

    using CachedRow = RowWindow::Entry;
    struct Col {
        GridColumn def;
        db::Field* field = nullptr;
        int autoWidth = -1;
    };

    // notifications of the link
    void linkActiveChanged();
    void linkDataSetChanged();
    void linkScrolled(int distance);
    void linkRecordChanged(db::Field* f);
    void linkStateChanged();
    void linkUpdateData();

    db::KeysetDataSet* table() const;
    void resolveFields();
    void rebuildHeader();
    int defaultWidth(const Col& c) const;
    const QList<Col>& cols() const { return m_cols; }

    // the row window
    void sync();
    void invalidateRows();
    qint64 displayCount() const { return m_window.count() + (m_inserting ? 1 : 0); }
    qint64 realOf(qint64 displayRow) const;  // -1: the new record

    void updateScrollBars();
    void makeVisible(qint64 row);
    void paintRows(QPainter& p, const QRect& clip);
    void paintIndicator(QPainter& p, const QRect& clip);
    QString cellText(const CachedRow* r, int col, bool current);
    bool focusedHere() const;
    void announceCurrent();

    // moving and editing
    bool moveToRow(qint64 row);
    bool appendBelow();
    bool cancelEditing();
    void deleteCurrent();
    bool startEditing(QKeyEvent* typed);
    void closeEditor();
    void placeEditor();
    void insertHere();
    void report(const std::exception& e);

    // the keys: one table of key and modifiers to action (dbgrid_keys.cpp)
    enum KeyPlace : unsigned char { OnGrid = 1, InEditor = 2, Anywhere = OnGrid | InEditor };
    struct KeyBinding {
        int key;
        Qt::KeyboardModifiers needs;    // every one of these held
        Qt::KeyboardModifiers refuses;  // none of these held
        unsigned char places;           // KeyPlace bits: where the key is pressed
        void (*action)(DBGrid&);
    };
    static const KeyBinding kKeys[];
    // The line of the table for the key; *bound: whether the table has the key at all.
    static const KeyBinding* bindingOf(int key, Qt::KeyboardModifiers mods, KeyPlace place, bool* bound);
    bool handleKey(QKeyEvent* e, bool fromEditor);
    void stepDown();
    void pageDown();
    void pageUp();

    std::unique_ptr<db::CallbackLink> m_link;
    QList<Col> m_cols;
    QList<Col> m_autoCols;  // used when no column was added
    QList<Col>& activeCols() { return m_cols.isEmpty() ? m_autoCols : m_cols; }
    const QList<Col>& activeCols() const { return m_cols.isEmpty() ? m_autoCols : m_cols; }

    QHeaderView* m_header = nullptr;
    QStandardItemModel* m_headerModel = nullptr;
    grid_detail::FixedPane* m_indicator = nullptr;
    grid_detail::FixedPane* m_corner = nullptr;

    QColor m_color;
    QColor m_fixedColor;
    bool m_readOnly = false;
    DrawCellHook m_drawHook;
    RowToolTipHook m_tipHook;

    RowWindow m_window;  // real positions: the new record being inserted has none
    bool m_dirtyRows = true;     // the window and the count must be read again
    bool m_dirtyCurrent = true;  // the current record's position must be found again
    int m_pendingDistance = 0;
    qint64 m_top = 0;
    qint64 m_cur = -1;  // display row of the current record
    qint64 m_announcedCur = -1;
    int m_curCol = 0;
    bool m_inserting = false;
    qint64 m_insertPos = 0;
    bool m_appendRequested = false;
    bool m_settingScroll = false;
    bool m_centerPending = false;  // centre the current row once shown
    QTimer* m_settleTimer = nullptr;  // counts an estimated place once the clerk pauses
    void applyWindowShift(qint64 shift);

    QPointer<QWidget> m_editor;
    CellEditor* m_cellEditor = nullptr;  // the same object as m_editor, while that lives
    QString m_editorOriginal;
    int m_editorCol = -1;
    bool m_closingEditor = false;
    qint64 m_lastPressRow = -1;
};

} // namespace ui
