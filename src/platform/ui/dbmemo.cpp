#include "dbmemo.h"

#include "application.h"
#include "dbedit.h"
#include "db/field.h"

#include <QApplication>
#include <QKeyEvent>

namespace ui {

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    m_link.onDataChange = [this] { loadField(); };
    // while the clerk types here the text is kept in step at once; otherwise it is loaded
    // when painted, focused or asked for
    m_link.view().defer = [this] { return !hasFocus(); };
    m_link.view().onStale = [this] { viewport()->update(); };
    m_link.view().watch(this);
    m_link.view().watch(viewport());
    bindEditor(this);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { userEdited(); });
}

QString DBMemo::text()
{
    m_link.catchUp();
    return toPlainText();
}

void DBMemo::loadField()
{
    db::Field* f = m_link.field();
    showValue(f ? f->asString() : QString());
}

void DBMemo::showValue(const QString& t)
{
    m_link.setModified(false);
    if (t == toPlainText())
        return;  // keeps cursor and undo history when editing starts
    m_loading = true;
    setPlainText(t);
    m_loading = false;
}

bool DBMemo::beginEdit()
{
    if (isReadOnly())
        return false;
    bool ok = false;
    guarded([&] { ok = m_link.edit(); });
    return ok;
}

void DBMemo::userEdited()
{
    if (m_loading)
        return;
    if (!m_link.editing()) {
        // A change that came some other way than a key (a drop): start editing, keep the text.
        const QString t = QPlainTextEdit::toPlainText();
        if (!beginEdit()) {
            m_link.reset();
            return;
        }
        m_loading = true;
        setPlainText(t);
        m_loading = false;
        moveCursor(QTextCursor::End);
    }
    m_link.setModified();
}

void DBMemo::insertFromMimeData(const QMimeData* source)
{
    if (!beginEdit()) {
        QApplication::beep();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void DBMemo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_link.isModified()) {
            m_link.reset();
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const QString t = event->text();
    const bool printable = !t.isEmpty() && t.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    const bool modifying = printable || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete
        || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event == QKeySequence::Paste
        || event == QKeySequence::Cut || event == QKeySequence::Undo || event == QKeySequence::Redo
        || event == QKeySequence::DeleteEndOfLine || event == QKeySequence::DeleteStartOfWord
        || event == QKeySequence::DeleteEndOfWord;
    if (modifying && !beginEdit()) {
        QApplication::beep();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DBMemo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    m_link.writeOnLeave(this, event);
}

} // namespace ui
