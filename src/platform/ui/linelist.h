#pragma once
// A read-only list of lines under a header of columns, over a table model, with one current
// line: light to make for a window that opens often on many lines. It is one widget that
// draws its header and the lines it shows (asking the model for the texts of those lines only,
// as it draws them) and a scroll bar; no view of items, selection model or second header view
// is made. Every line is one line of text: a text wider than its column is cut with "…".
//
// Keys: Up, Down, Page Up, Page Down, Home, End move the current line. A click makes a line
// current; dragging the edge between two headers widens or narrows a column, the last column
// taking what is left. Assistive tools read it as a table: a row of column headers, then the
// lines, whose cells can be read, the current line being the selected row.
#include <QFrame>
#include <QHash>
#include <QModelIndex>
#include <QPointer>
#include <QVector>

class QAbstractItemModel;
class QScrollBar;
class QStyleOptionViewItem;

namespace ui {

class LineList : public QFrame {
    Q_OBJECT
public:
    explicit LineList(QWidget* parent = nullptr);
    ~LineList() override;

    // The model is not owned; its columns are the list's, its horizontal header data their titles.
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const { return m_model; }
    int rowCount() const;
    int columnCount() const;

    // -1: none
    int currentRow() const { return m_current; }
    QModelIndex currentIndex() const;
    // Makes the line current (-1: none) and scrolls it into view.
    void setCurrentRow(int row);
    void scrollTo(int row);
    int firstVisibleRow() const { return m_top; }
    // the lines that fit wholly under the header
    int visibleLineCount() const;

    // The width of a column (not the last one, which takes what is left).
    void setColumnWidth(int column, int width);
    // The column as wide as the text `pattern` in the list's font, also after its font
    // changes; each digit of the pattern stands for the widest digit of the font (a date, a
    // time or a number always fits).
    void fitColumnTo(int column, const QString& pattern);
    int columnWidth(int column) const;

    int lineHeight() const;
    int headerHeight() const;
    // In the list's own coordinates; empty where not on the screen.
    QRect linesRect() const;
    QRect headerRect(int column) const;
    QRect cellRect(int row, int column) const;
    int rowAt(int y) const;  // -1 where there is no line
    int columnAt(int x) const;
    QString cellText(int row, int column) const;
    QString headerText(int column) const;
    QScrollBar* verticalScrollBar() const { return m_bar; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentRowChanged(int current, int previous);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void modelReset();
    void rowsChanged();
    void layoutBar();
    void measure() const;
    int edgeAt(const QPoint& p) const;  // the column whose right edge is under p in the header, else -1
    QStyleOptionViewItem itemOption() const;
    void announceCurrent();

    QPointer<QAbstractItemModel> m_model;
    QVector<QMetaObject::Connection> m_links;
    QScrollBar* m_bar;
    int m_current = -1;
    int m_top = 0;
    int m_scrollTo = -1;  // asked before it was shown
    QVector<int> m_widths;           // set by setColumnWidth or a drag; -1: the default
    QHash<int, QString> m_patterns;  // of fitColumnTo
    mutable bool m_measured = false;
    mutable int m_lineHeight = 0, m_headerHeight = 0;
    mutable QHash<int, int> m_fitted;  // the widths of the patterns, as measured
    int m_drag = -1, m_dragX = 0, m_dragWidth = 0;
};

} // namespace ui
