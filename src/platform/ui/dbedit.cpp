#include "dbedit.h"

#include "application.h"
#include "db/dataset.h"
#include "db/field.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace ui {

DBEdit::DBEdit(QWidget* parent) : MaskEdit(parent)
{
    m_link.onDataChange = [this] { showField(); };
    // Laying out a text costs more than reading the record, so a box takes the new value when
    // somebody looks at it: when it is painted, used, or asked for its text. Stepping through
    // cards thus pays only for what is seen. A box being edited, and any box while an
    // assistive tool listens, is told at once.
    m_link.view().defer = [this] { return !hasFocus() && !m_link.isModified() && !QAccessible::isActive(); };
    m_link.view().onStale = [this] { update(); };
    m_link.view().watch(this);
    bindEditor(this);
    connect(this, &QLineEdit::textEdited, this, [this] { userEdited(); });
}

void DBEdit::showField()
{
    db::Field* f = m_link.field();
    adaptTo(f);
    setValueText(f ? f->asString() : QString());
}

QString DBEdit::text() const
{
    m_link.catchUp();
    return MaskEdit::text();
}

QString DBEdit::displayText() const
{
    m_link.catchUp();
    return MaskEdit::displayText();
}

void DBEdit::userEdited()
{
    if (!m_link.editing()) {
        // A change that did not come through a key (a context menu paste): start editing now,
        // keeping what the user put in.
        const QString shown = text();
        const int cursor = cursorPosition();
        if (!beginEdit()) {
            m_link.reset();
            return;
        }
        setText(shown);
        setCursorPosition(cursor);
    }
    m_link.setModified();
}

bool DBEdit::beginEdit()
{
    if (isReadOnly())
        return false;
    bool ok = false;
    guarded([&] { ok = m_link.edit(); });
    return ok;
}

void DBEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_link.isModified()) {
            m_link.reset();
            selectAll();
            event->accept();
            return;
        }
        MaskEdit::keyPressEvent(event);
        return;
    }
    if (isMasked() || isReadOnly()) {
        MaskEdit::keyPressEvent(event);
        return;
    }
    const QString t = event->text();
    const bool printable = !t.isEmpty() && t.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    const bool modifying = printable || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete
        || event == QKeySequence::Paste || event == QKeySequence::Cut || event == QKeySequence::Undo
        || event == QKeySequence::Redo || event == QKeySequence::DeleteEndOfLine
        || event == QKeySequence::DeleteStartOfWord || event == QKeySequence::DeleteEndOfWord;
    if (modifying) {
        if (printable) {
            for (QChar c : t)
                if (!takes(c)) {
                    QApplication::beep();
                    event->accept();
                    return;
                }
        }
        if (!beginEdit()) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    MaskEdit::keyPressEvent(event);
}

void DBEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    MaskEdit::mousePressEvent(event);
}

void DBEdit::mouseReleaseEvent(QMouseEvent* event)
{
    MaskEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (wasPressed && rect().contains(event->position().toPoint()))
        guarded([this] { emit clicked(); });
}

void DBEdit::focusOutEvent(QFocusEvent* event)
{
    MaskEdit::focusOutEvent(event);
    m_link.writeOnLeave(this, event);
}

} // namespace ui
