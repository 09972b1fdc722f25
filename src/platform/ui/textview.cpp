#include "textview.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWheelEvent>
#include <cmath>

namespace ui {

namespace {

// What assistive tools read: the text, its selection, where each character is.
class TextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TextViewAccessible(TextView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    TextView* view() const { return static_cast<TextView*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->toPlainText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    void selection(int index, int* start, int* end) const override
    {
        const QTextCursor c = view()->textCursor();
        *start = *end = 0;
        if (index == 0 && c.hasSelection()) {
            *start = c.selectionStart();
            *end = c.selectionEnd();
        }
    }
    int selectionCount() const override { return view()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index != 0)
            return;
        QTextCursor c = view()->textCursor();
        c.clearSelection();
        view()->setTextCursor(c);
    }
    void setSelection(int index, int start, int end) override
    {
        if (index != 0)
            return;
        QTextCursor c = view()->textCursor();
        c.setPosition(bounded(start));
        c.setPosition(bounded(end), QTextCursor::KeepAnchor);
        view()->setTextCursor(c);
    }
    int cursorPosition() const override { return view()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor c = view()->textCursor();
        c.setPosition(bounded(position));
        view()->setTextCursor(c);
    }
    QString text(int start, int end) const override
    {
        start = bounded(start);
        end = bounded(end);
        return start < end ? view()->toPlainText().mid(start, end - start) : QString();
    }
    int characterCount() const override { return view()->document()->characterCount() - 1; }
    QRect characterRect(int offset) const override
    {
        const QRect r = view()->positionRect(bounded(offset));
        return r.isEmpty() ? QRect() : QRect(view()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override { return view()->positionAt(view()->mapFromGlobal(point)); }
    void scrollToSubstring(int start, int) override { view()->ensureVisible(bounded(start)); }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    int bounded(int position) const { return qBound(0, position, characterCount()); }
};

QAccessibleInterface* factory(const QString& key, QObject* object)
{
    if (key == QLatin1String("ui::TextView"))
        return new TextViewAccessible(static_cast<TextView*>(object));
    return nullptr;
}

} // namespace

TextView::TextView(QWidget* parent) : QFrame(parent), m_doc(new QTextDocument(this)), m_bar(new QScrollBar(Qt::Vertical, this))
{
    static const bool readable = (QAccessible::installFactory(factory), true);
    Q_UNUSED(readable);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setCursor(Qt::IBeamCursor);
    m_doc->setUndoRedoEnabled(false);
    m_doc->setDefaultFont(font());
    m_cursor = QTextCursor(m_doc);
    m_bar->hide();
    m_bar->setCursor(Qt::ArrowCursor);
    connect(m_bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_doc, &QTextDocument::contentsChanged, this, &TextView::contentsChanged);
}

TextView::~TextView() = default;

void TextView::setPlainText(const QString& text) { m_doc->setPlainText(text); }
QString TextView::toPlainText() const { return m_doc->toPlainText(); }
QString TextView::toHtml() const { return m_doc->toHtml(); }

void TextView::setTextCursor(const QTextCursor& cursor)
{
    if (cursor.document() == m_doc)
        select(cursor);
}

QString TextView::selectedText() const
{
    if (!m_cursor.hasSelection())
        return {};
    return toPlainText().mid(m_cursor.selectionStart(), m_cursor.selectionEnd() - m_cursor.selectionStart());
}

void TextView::selectAll()
{
    QTextCursor c(m_doc);
    c.select(QTextCursor::Document);
    select(c);
}

void TextView::copy() const
{
    if (m_cursor.hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

QMenu* TextView::createContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* copying = menu->addAction(QStringLiteral("Копировать"), this, &TextView::copy);
    copying->setShortcut(QKeySequence::Copy);
    copying->setEnabled(m_cursor.hasSelection());
    QAction* all = menu->addAction(QStringLiteral("Выделить всё"), this, &TextView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!m_doc->isEmpty());
    return menu;
}

void TextView::select(const QTextCursor& cursor)
{
    const bool had = m_cursor.hasSelection();
    m_cursor = cursor;
    update();
    if (!had && !m_cursor.hasSelection())
        return;
    emit selectionChanged();
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent ev(this, m_cursor.selectionStart(), m_cursor.selectionEnd());
        ev.setCursorPosition(m_cursor.position());
        QAccessible::updateAccessibility(&ev);
    }
}

void TextView::contentsChanged()
{
    // a new text: shown from its beginning, nothing of it selected
    m_cursor = QTextCursor(m_doc);
    m_bar->setValue(0);
    layoutDocument();
    update();
    if (QAccessible::isActive()) {
        const QString now = toPlainText();
        QAccessibleTextUpdateEvent ev(this, 0, m_announced, now);
        QAccessible::updateAccessibility(&ev);
        m_announced = now;
    }
}

QRect TextView::textRect() const
{
    QRect r = contentsRect();
    if (m_bar->isVisibleTo(this))
        r.setRight(m_bar->geometry().left() - 1);
    return r;
}

QPoint TextView::toDocument(const QPoint& p) const { return p - textRect().topLeft() + QPoint(0, m_bar->value()); }

int TextView::positionAt(const QPoint& p) const
{
    if (!isVisible())
        return -1;
    return m_doc->documentLayout()->hitTest(toDocument(p), Qt::FuzzyHit);
}

QRect TextView::positionRect(int position) const
{
    if (!isVisible())
        return {};
    const QTextBlock block = m_doc->findBlock(position);
    if (!block.isValid() || !block.layout())
        return {};
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    if (!line.isValid())
        return {};
    const QRectF box = m_doc->documentLayout()->blockBoundingRect(block);
    const qreal x = line.cursorToX(position - block.position());
    const qreal next = position + 1 - block.position() <= block.length() - 1 ? line.cursorToX(position + 1 - block.position()) : x + 1;
    const QPoint origin = textRect().topLeft() - QPoint(0, m_bar->value());
    return QRectF(box.left() + x, box.top() + line.y(), qMax<qreal>(1, next - x), line.height()).toAlignedRect().translated(origin);
}

void TextView::ensureVisible(int position)
{
    const QRect r = positionRect(position), view = textRect();
    if (r.isEmpty())
        return;
    if (r.top() < view.top())
        m_bar->setValue(m_bar->value() - (view.top() - r.top()));
    else if (r.bottom() > view.bottom())
        m_bar->setValue(m_bar->value() + (r.bottom() - view.bottom()));
}

void TextView::layoutDocument()
{
    if (!isVisible())
        return;  // laid out once shown: until then its width is not its own
    const QRect c = contentsRect();
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_bar);
    // at the whole width, and when the text is taller than the view, again beside the scroll bar
    m_doc->setTextWidth(c.width());
    const bool bar = m_doc->size().height() > c.height();
    if (bar)
        m_doc->setTextWidth(c.width() - extent);
    const int height = int(std::ceil(m_doc->size().height()));
    m_bar->setGeometry(c.right() - extent + 1, c.top(), extent, c.height());
    m_bar->setRange(0, qMax(0, height - c.height()));
    m_bar->setPageStep(qMax(1, c.height()));
    m_bar->setSingleStep(qMax(1, fontMetrics().lineSpacing()));
    m_bar->setVisible(bar);
}

QSize TextView::sizeHint() const
{
    const int f = 2 * frameWidth(), line = fontMetrics().lineSpacing();
    return QSize(256 + f, 12 * line + f);
}

QSize TextView::minimumSizeHint() const
{
    const int f = 2 * frameWidth(), line = fontMetrics().lineSpacing();
    return QSize(64 + f, 3 * line + f);
}

bool TextView::event(QEvent* e)
{
    if (e->type() == QEvent::Show)
        layoutDocument();
    return QFrame::event(e);
}

void TextView::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    const QRect r = textRect();
    QPainter p(this);
    p.setClipRect(r.intersected(e->rect()));
    p.translate(r.left(), r.top() - m_bar->value());
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = palette();
    ctx.clip = QRectF(e->rect().intersected(r).translated(-r.left(), m_bar->value() - r.top()));
    if (m_cursor.hasSelection()) {
        const QPalette::ColorGroup g = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QAbstractTextDocumentLayout::Selection s;
        s.cursor = m_cursor;
        s.format.setBackground(palette().brush(g, QPalette::Highlight));
        s.format.setForeground(palette().brush(g, QPalette::HighlightedText));
        ctx.selections << s;
    }
    m_doc->documentLayout()->draw(&p, ctx);
}

void TextView::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    layoutDocument();
}

void TextView::keyPressEvent(QKeyEvent* e)
{
    if (e == QKeySequence::Copy) {
        copy();
        return;
    }
    if (e == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    if (e->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier)) {
        QFrame::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Up: m_bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Down: m_bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_PageUp: m_bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case Qt::Key_PageDown: m_bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case Qt::Key_Home: m_bar->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case Qt::Key_End: m_bar->triggerAction(QAbstractSlider::SliderToMaximum); break;
    default: QFrame::keyPressEvent(e); return;
    }
    e->accept();
}

void TextView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(e);
        return;
    }
    const int at = positionAt(e->position().toPoint());
    if (at < 0)
        return;
    QTextCursor c = m_cursor;
    c.setPosition(at, e->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    select(c);
    m_selecting = true;
}

void TextView::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_selecting || !(e->buttons() & Qt::LeftButton)) {
        QFrame::mouseMoveEvent(e);
        return;
    }
    const QPoint p = e->position().toPoint();
    // dragged above or below the view: it scrolls on
    if (p.y() < textRect().top())
        m_bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (p.y() > textRect().bottom())
        m_bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const int at = positionAt(p);
    if (at < 0)
        return;
    QTextCursor c = m_cursor;
    c.setPosition(at, QTextCursor::KeepAnchor);
    select(c);
}

void TextView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_selecting) {
        QFrame::mouseReleaseEvent(e);
        return;
    }
    m_selecting = false;
    // what was selected is what a middle click pastes elsewhere, as in every text box here
    if (m_cursor.hasSelection() && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void TextView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QFrame::mouseDoubleClickEvent(e);
        return;
    }
    const int at = positionAt(e->position().toPoint());
    if (at < 0)
        return;
    QTextCursor c(m_doc);
    c.setPosition(at);
    c.select(QTextCursor::WordUnderCursor);
    select(c);
    m_selecting = false;
}

void TextView::wheelEvent(QWheelEvent* e)
{
    if (m_bar->isVisibleTo(this))
        QApplication::sendEvent(m_bar, e);
    else
        e->ignore();
}

void TextView::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void TextView::focusInEvent(QFocusEvent* e)
{
    QFrame::focusInEvent(e);
    update();  // the selection in the colours of the focused window
}

void TextView::focusOutEvent(QFocusEvent* e)
{
    QFrame::focusOutEvent(e);
    update();
}

void TextView::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange) {
        m_doc->setDefaultFont(font());
        layoutDocument();
    } else if (e->type() == QEvent::StyleChange) {
        layoutDocument();
    }
    QFrame::changeEvent(e);
}

} // namespace ui
