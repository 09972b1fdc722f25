#include "speedbutton.h"

#include "application.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace ui {

SpeedButton::SpeedButton(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    updateLook();
}

SpeedButton::SpeedButton(const QString& caption, QWidget* parent) : SpeedButton(parent) { setCaption(caption); }

void SpeedButton::setGroupIndex(int index)
{
    m_groupIndex = index;
    setCheckable(index != 0);
    if (index == 0)
        setChecked(false);
}

void SpeedButton::setLatched(bool on)
{
    if (m_groupIndex == 0)
        on = false;
    if (on == isChecked())
        return;
    if (!on && !m_allowAllUp)
        return;
    setChecked(on);
    if (on && parentWidget()) {
        const auto siblings = parentWidget()->findChildren<SpeedButton*>(Qt::FindDirectChildrenOnly);
        for (SpeedButton* b : siblings)
            if (b != this && b->m_groupIndex == m_groupIndex)
                b->setChecked(false);
    }
}

void SpeedButton::setHint(const QString& hint)
{
    setToolTip(hint);
    updateLook();
}

void SpeedButton::setCaption(const QString& caption)
{
    setText(caption);
    updateLook();
}

void SpeedButton::updateLook()
{
    setToolButtonStyle(text().isEmpty() ? Qt::ToolButtonIconOnly
                                        : (icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon));
    setAccessibleName(text().isEmpty() ? toolTip() : text());
}

void SpeedButton::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are taken too, so that their release comes back to this button.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    setDown(true);
}

void SpeedButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void SpeedButton::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        setDown(rect().contains(event->position().toPoint()));
    event->accept();
}

void SpeedButton::mouseReleaseEvent(QMouseEvent* event)
{
    QPointer<SpeedButton> self(this);
    const Qt::MouseButton button = event->button();
    const QPoint pos = event->position().toPoint();
    const bool click = button == Qt::LeftButton && m_dragging && rect().contains(pos);
    if (button == Qt::LeftButton) {
        m_dragging = false;
        setDown(false);
    }
    event->accept();
    guarded([&] { emit mouseReleased(button, pos); });
    if (!self || !click)
        return;
    press();
}

void SpeedButton::press()
{
    if (m_groupIndex != 0)
        setLatched(!isChecked());
    guarded([&] { emit clicked(isChecked()); });
}

void SpeedButton::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Space && mods == Qt::NoModifier) {
        // down while the key is held, pressed when it is let go
        if (!event->isAutoRepeat()) {
            m_spaceDown = true;
            setDown(true);
        }
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat())
            press();
        return;
    }
    QToolButton::keyPressEvent(event);
}

void SpeedButton::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        event->accept();
        if (event->isAutoRepeat() || !m_spaceDown)
            return;
        m_spaceDown = false;
        setDown(false);
        press();
        return;
    }
    QToolButton::keyReleaseEvent(event);
}

void SpeedButton::focusOutEvent(QFocusEvent* event)
{
    // Space let go elsewhere presses nothing
    if (m_spaceDown) {
        m_spaceDown = false;
        setDown(false);
    }
    QToolButton::focusOutEvent(event);
}

} // namespace ui
