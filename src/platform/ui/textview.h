#pragma once
// A read-only view of a rich text document, light to make for a window that opens often: one
// widget that draws its document, and a scroll bar shown when the text is taller than the
// view; the document is laid out only once the view is shown. It is shown from its beginning
// whenever it changes.
//
// The text is selected with the mouse (a double click takes a word, Shift extends); Ctrl+A
// takes it all, Ctrl+C copies it, as the context menu does; Up, Down, Page Up, Page Down,
// Home and End scroll it. Assistive tools read it as a read-only text.
#include <QFrame>
#include <QTextCursor>

class QMenu;
class QScrollBar;
class QTextDocument;

namespace ui {

class TextView : public QFrame {
    Q_OBJECT
public:
    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    // the document shown, owned by the view
    QTextDocument* document() const { return m_doc; }
    void setPlainText(const QString& text);
    QString toPlainText() const;
    QString toHtml() const;

    // the selection (without one: where the text was last clicked)
    QTextCursor textCursor() const { return m_cursor; }
    void setTextCursor(const QTextCursor& cursor);
    QString selectedText() const;  // line breaks as '\n'
    void selectAll();
    void copy() const;
    // "Копировать" and "Выделить всё", as the context menu shows them
    QMenu* createContextMenu(QWidget* parent);

    QScrollBar* verticalScrollBar() const { return m_bar; }
    // where the document is drawn: the contents less the scroll bar
    QRect textRect() const;
    // the document's position under a point of the view, -1 where there is none
    int positionAt(const QPoint& p) const;
    // a position's place in the view (empty before the view is shown)
    QRect positionRect(int position) const;
    // scrolls the position into view
    void ensureVisible(int position);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void selectionChanged();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void contentsChanged();
    void layoutDocument();
    void select(const QTextCursor& cursor);
    QPoint toDocument(const QPoint& p) const;

    QTextDocument* m_doc;
    QScrollBar* m_bar;
    QTextCursor m_cursor;
    bool m_selecting = false;
    QString m_announced;  // the text as assistive tools were last told it
};

} // namespace ui
