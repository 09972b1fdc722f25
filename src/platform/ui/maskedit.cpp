#include "maskedit.h"

#include "db/field.h"

#include "db/dberror.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>

namespace ui {

EditMask::EditMask(const QString& mask) : m_source(mask)
{
    Case letterCase = AsTyped;
    int i = 0;
    for (; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        if (c == QLatin1Char(';'))
            break;
        Pos p;
        p.letterCase = letterCase;
        switch (c.unicode()) {
        case '\\':
            if (i + 1 < mask.size())
                p.ch = mask.at(++i);
            else
                p.ch = c;
            break;
        case '0': p.kind = Digit; p.required = true; break;
        case '9': p.kind = DigitSpace; break;
        case '#': p.kind = DigitSign; break;
        case 'L': p.kind = Letter; p.required = true; break;
        case 'l': p.kind = Letter; break;
        case 'A': p.kind = AlphaNum; p.required = true; break;
        case 'a': p.kind = AlphaNum; break;
        case 'C': p.kind = Any; p.required = true; break;
        case 'c': p.kind = Any; break;
        case '>':
            if (i + 1 < mask.size() && mask.at(i + 1) == QLatin1Char('<')) {
                ++i;
                letterCase = AsTyped;
            } else
                letterCase = Upper;
            continue;
        case '<': letterCase = Lower; continue;
        default: p.ch = c; break;
        }
        m_pos.append(p);
    }
    // ";<save>;<blank>"
    if (i < mask.size()) {
        const QStringList rest = mask.mid(i + 1).split(QLatin1Char(';'));
        if (!rest.value(0).isEmpty())
            m_saveLiterals = rest.value(0).at(0) != QLatin1Char('0');
        if (rest.size() > 1 && !rest.at(1).isEmpty())
            m_blank = rest.at(1).at(0);
    }
}

QChar EditMask::accept(int pos, QChar c) const
{
    if (pos < 0 || pos >= length())
        return {};
    const Pos& p = m_pos.at(pos);
    bool ok = false;
    switch (p.kind) {
    case Literal: return {};
    case Digit: ok = c.isDigit() && c.unicode() < 128; break;
    case DigitSpace: ok = (c.isDigit() && c.unicode() < 128) || c == QLatin1Char(' '); break;
    case DigitSign: ok = (c.isDigit() && c.unicode() < 128) || c == QLatin1Char(' ') || c == QLatin1Char('+') || c == QLatin1Char('-'); break;
    case Letter: ok = c.isLetter(); break;
    case AlphaNum: ok = c.isLetterOrNumber(); break;
    case Any: ok = c.isPrint(); break;
    }
    if (!ok)
        return {};
    if (c == QLatin1Char(' '))
        return p.required ? QChar() : c;
    if (p.letterCase == Upper)
        return c.toUpper();
    if (p.letterCase == Lower)
        return c.toLower();
    return c;
}

int EditMask::nextPlace(int pos) const
{
    for (int i = qMax(pos, 0); i < length(); ++i)
        if (!isLiteral(i))
            return i;
    return length();
}

int EditMask::prevPlace(int pos) const
{
    for (int i = qMin(pos, length()) - 1; i >= 0; --i)
        if (!isLiteral(i))
            return i;
    return -1;
}

bool EditMask::closeField(int pos, QChar c, QString* shown, int* cursor) const
{
    if (pos < 0 || pos >= length() || isLiteral(pos) || shown->size() != length())
        return false;
    int end = pos;
    while (end < length() && !isLiteral(end))
        ++end;
    if (end >= length() || literal(end) != c)
        return false;
    int start = pos;
    while (start > 0 && !isLiteral(start - 1))
        --start;
    QString typed;
    for (int i = start; i < end; ++i)
        if (shown->at(i) != m_blank)
            typed.append(shown->at(i));
    QString s = *shown;
    const int first = end - int(typed.size());
    for (int i = start; i < end; ++i) {
        if (i < first) {
            if (isRequired(i))
                return false;
            s[i] = m_blank;
            continue;
        }
        const QChar t = typed.at(i - first);
        if (accept(i, t) != t)
            return false;
        s[i] = t;
    }
    *shown = s;
    *cursor = end + 1;
    return true;
}

QString EditMask::emptyText() const
{
    QString s;
    s.reserve(length());
    for (const Pos& p : m_pos)
        s.append(p.kind == Literal ? p.ch : m_blank);
    return s;
}

bool EditMask::format(const QString& value, QString* shown) const
{
    QString s = emptyText();
    if (value.isEmpty()) {
        *shown = s;
        return true;
    }
    int vi = 0;
    for (int i = 0; i < length(); ++i) {
        if (isLiteral(i)) {
            if (!m_saveLiterals)
                continue;
            if (vi >= value.size() || value.at(vi) != literal(i))
                return false;
            ++vi;
            continue;
        }
        if (vi >= value.size())
            return false;
        const QChar c = value.at(vi++);
        if (c == QLatin1Char(' ') && !isRequired(i))
            continue;  // unfilled optional place
        const QChar a = accept(i, c);
        if (a.isNull() || a != c)
            return false;
        s[i] = a;
    }
    if (vi != value.size())
        return false;
    *shown = s;
    return true;
}

const QString& MaskEdit::invalidInputMessage()
{
    static const QString m = QStringLiteral("Invalid input value.  Use escape key to abandon changes");
    return m;
}

MaskEdit::MaskEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { setModified(true); });
}

void MaskEdit::adaptTo(const db::Field* field, bool signs)
{
    setEditMask(field ? field->editMask() : QString());
    if (!isMasked())
        setLengthLimit(field && field->dataType() == db::FieldType::String && field->size() > 0 ? field->size() : 32767);
    if (field)
        setCharFilter([field, signs](QChar c) { return fieldTakes(field, c, signs); });
    else
        setCharFilter({});
}

void MaskEdit::showValue(const QString& value)
{
    setValueText(value);
    setModified(false);
}

void MaskEdit::setLengthLimit(int n)
{
    // QLineEdit::setMaxLength resets the text and moves the cursor even when nothing changes.
    if (maxLength() != n)
        setMaxLength(n);
}

void MaskEdit::setEditMask(const QString& mask)
{
    if (mask == m_mask.source())
        return;
    const QString value = isMasked() ? QString() : text();
    m_mask = EditMask(mask);
    m_suspended = false;
    resetEcho();
    setAcceptDrops(m_mask.isEmpty());
    if (!m_mask.isEmpty())
        setLengthLimit(m_mask.length());
    setValueText(value);
}

void MaskEdit::setValueText(const QString& value)
{
    // The same text again (as when editing starts under the cursor) keeps cursor and selection.
    if (m_mask.isEmpty()) {
        if (value != text()) {
            setText(value);
            // a long value shown in a box without focus reads from its start
            if (!hasFocus())
                setCursorPosition(0);
        }
        return;
    }
    QString shown;
    m_suspended = !m_mask.format(value, &shown);
    if (m_suspended) {
        resetEcho();
        setLengthLimit(32767);
        if (value != text())
            setText(value);
    } else {
        setLengthLimit(m_mask.length());
        if (shown != text()) {
            resetEcho();
            setText(shown);
            setCursorPosition(0);
        }
    }
}

bool MaskEdit::isBlank() const
{
    if (!isMasked())
        return text().isEmpty();
    const QString s = text();
    for (int i = 0; i < m_mask.length(); ++i)
        if (!m_mask.isLiteral(i) && s.at(i) != m_mask.blank())
            return false;
    return true;
}

QString MaskEdit::validate()
{
    if (!isMasked())
        return text();
    const QString s = text();
    int missing = -1;
    bool any = false;
    for (int i = 0; i < m_mask.length(); ++i) {
        if (m_mask.isLiteral(i))
            continue;
        if (s.at(i) != m_mask.blank())
            any = true;
        else if (m_mask.isRequired(i) && missing < 0)
            missing = i;
    }
    if (!any)
        return QString();
    if (missing >= 0) {
        resetEcho();
        setCursorPosition(missing);
        QApplication::beep();
        throw db::DbError(invalidInputMessage());
    }
    QString out;
    for (int i = 0; i < m_mask.length(); ++i) {
        if (m_mask.isLiteral(i)) {
            if (m_mask.saveLiterals())
                out.append(m_mask.literal(i));
        } else
            out.append(s.at(i) == m_mask.blank() ? QChar(QLatin1Char(' ')) : s.at(i));
    }
    return out;
}

void MaskEdit::commit(const QString& shown, int cursor)
{
    const bool changed = shown != text();
    setText(shown);
    setCursorPosition(cursor);
    if (changed)
        emit textEdited(shown);
}

void MaskEdit::clearRange(int from, int to)
{
    QString s = text();
    for (int i = qMax(from, 0); i < qMin(to, m_mask.length()); ++i)
        if (!m_mask.isLiteral(i))
            s[i] = m_mask.blank();
    commit(s, from);
}

bool MaskEdit::clearSelection()
{
    if (!hasSelectedText())
        return false;
    const int from = selectionStart();
    clearRange(from, from + selectedText().size());
    return true;
}

bool MaskEdit::fillPlace(QChar c)
{
    const int q = m_mask.nextPlace(cursorPosition());
    const QChar a = m_mask.accept(q, c);
    if (a.isNull() && q < m_mask.length()) {
        // the literal that ends a field typed early: the field's optional places stay unfilled
        QString s = text();
        int cursor = -1;
        if (m_mask.closeField(q, c, &s, &cursor)) {
            commit(s, cursor);
            resetEcho();
            return true;
        }
    }
    if (q >= m_mask.length() || a.isNull()) {  // no place left, or a character it does not take
        QApplication::beep();
        return false;
    }
    QString s = text();
    s[q] = a == QLatin1Char(' ') ? m_mask.blank() : a;
    const int next = m_mask.nextPlace(q + 1);
    commit(s, next);
    if (next > q + 1) {
        // literals were stepped over: the user may still type them
        m_echoNext = q + 1;
        m_echoCursor = next;
        m_echoTyped.clear();
    } else
        resetEcho();
    return true;
}

bool MaskEdit::typeChar(QChar c)
{
    const int cur = cursorPosition();
    const int q = m_mask.nextPlace(cur);
    const bool echoValid = m_echoNext >= 0 && m_echoCursor == cur && m_echoNext < q;
    if (!echoValid) {
        resetEcho();
        if (cur < q) {  // the cursor stands on literals
            m_echoNext = cur;
            m_echoCursor = cur;
        }
    }
    if (m_echoNext >= 0 && m_echoNext < q) {
        // A separator the next place could not take anyway may be left out ("0503" + "20").
        while (m_echoNext < q - 1 && c != m_mask.literal(m_echoNext) && m_mask.accept(q, m_mask.literal(m_echoNext)).isNull())
            ++m_echoNext;
        if (c == m_mask.literal(m_echoNext)) {
            m_echoTyped.append(c);
            ++m_echoNext;
            if (m_echoNext >= q) {
                resetEcho();
                setCursorPosition(q);
            } else {
                setCursorPosition(qMax(cur, m_echoNext));
                m_echoCursor = cursorPosition();
            }
            return true;
        }
        if (m_mask.accept(q, c).isNull()) {
            QApplication::beep();  // refused; the literals may still be typed
            return false;
        }
        // Not the literals after all: what was taken for them was meant for the places.
        const QString pending = m_echoTyped;
        resetEcho();
        for (QChar p : pending)
            if (!m_mask.accept(m_mask.nextPlace(cursorPosition()), p).isNull())
                fillPlace(p);
    }
    return fillPlace(c);
}

void MaskEdit::typeText(const QString& s)
{
    if (s.isEmpty())
        return;
    if (!beginEdit()) {
        QApplication::beep();
        return;
    }
    if (clearSelection())
        resetEcho();
    for (QChar c : s)
        typeChar(c);
}

void MaskEdit::keyPressEvent(QKeyEvent* event)
{
    if (!isMasked() || isReadOnly()) {
        const QString t = event->text();
        if (!isReadOnly() && !t.isEmpty() && t.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            for (QChar c : t)
                if (!takes(c)) {
                    QApplication::beep();
                    event->accept();
                    return;
                }
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event == QKeySequence::Copy || event == QKeySequence::SelectAll || event == QKeySequence::MoveToNextChar
        || event == QKeySequence::MoveToPreviousChar || event == QKeySequence::MoveToStartOfLine
        || event == QKeySequence::MoveToEndOfLine || event == QKeySequence::SelectNextChar
        || event == QKeySequence::SelectPreviousChar || event == QKeySequence::SelectStartOfLine
        || event == QKeySequence::SelectEndOfLine || event == QKeySequence::MoveToNextWord
        || event == QKeySequence::MoveToPreviousWord || event == QKeySequence::SelectNextWord
        || event == QKeySequence::SelectPreviousWord || event == QKeySequence::MoveToStartOfBlock
        || event == QKeySequence::MoveToEndOfBlock) {
        resetEcho();
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event == QKeySequence::Paste) {
        typeText(QApplication::clipboard()->text());
        return;
    }
    if (event == QKeySequence::Cut) {
        if (hasSelectedText() && beginEdit()) {
            QApplication::clipboard()->setText(selectedText());
            clearSelection();
        }
        return;
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: {
        if (!beginEdit()) {
            QApplication::beep();
            return;
        }
        resetEcho();
        if (clearSelection())
            return;
        const int cur = cursorPosition();
        if (event->key() == Qt::Key_Backspace) {
            const int p = m_mask.prevPlace(cur);
            if (p >= 0)
                clearRange(p, p + 1);
        } else {
            const int p = m_mask.nextPlace(cur);
            if (p < m_mask.length()) {
                clearRange(p, p + 1);
                setCursorPosition(cur);
            }
        }
        return;
    }
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        resetEcho();
        QLineEdit::keyPressEvent(event);
        return;
    default:
        break;
    }
    const QString t = event->text();
    if (!t.isEmpty() && t.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        typeText(t);
        return;
    }
    // Any other editing key of the line edit (undo, kill line ...) would break the mask.
    event->ignore();
}

void MaskEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (!isMasked() || isReadOnly()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    typeText(event->commitString());
    event->accept();
}

void MaskEdit::contextMenuEvent(QContextMenuEvent* event)
{
    if (!isMasked()) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    QMenu* menu = createStandardContextMenu();
    for (QAction* a : menu->actions()) {
        const QString n = a->objectName();
        if (n == QLatin1String("edit-undo") || n == QLatin1String("edit-redo") || n == QLatin1String("edit-cut")
            || n == QLatin1String("edit-paste") || n == QLatin1String("edit-delete"))
            a->setEnabled(false);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace ui
