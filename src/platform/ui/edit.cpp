#include "edit.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace ui {

// A character typed without a command modifier into a box with no mask, validator or
// completer is simply inserted. Deciding that directly spares each keystroke the toolkit's
// walk over every standard key binding, which costs more than the search it starts.
bool Edit::takesAsText(const QKeyEvent* e) const
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (mods != Qt::NoModifier || e->key() >= Qt::Key_Escape)
        return false;
    const QString t = e->text();
    if (t.isEmpty() || !t.at(0).isPrint())
        return false;
    return !isReadOnly() && echoMode() == Normal && inputMask().isEmpty() && !validator() && !completer();
}

bool Edit::event(QEvent* e)
{
    // typed text is the box's own: no shortcut may take it
    if (e->type() == QEvent::ShortcutOverride && takesAsText(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QLineEdit::event(e);
}

void Edit::keyPressEvent(QKeyEvent* e)
{
    if (takesAsText(e)) {
        insert(e->text());  // over the selection, as typing does
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void Edit::mousePressEvent(QMouseEvent* e)
{
    m_pressed = e->button() == Qt::LeftButton;
    QLineEdit::mousePressEvent(e);
}

void Edit::mouseReleaseEvent(QMouseEvent* e)
{
    const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressed = false;
    QLineEdit::mouseReleaseEvent(e);
    if (click)
        emit clicked();
}

} // namespace ui
