// The grid's keys: one table of key and modifiers to action, for the grid itself and for its
// open cell editor, and the typing that starts editing a cell.
#include "dbgrid.h"
#include "dbgrid_p.h"

#include "application.h"

#include "db/field.h"

#include <QApplication>
#include <QKeyEvent>

namespace ui {

using namespace grid_detail;

namespace {
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kAny = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
}

// A key found here whose modifiers or place match no line is left to the widget that has it
// (Alt with an arrow opens a pick list, Home in the editor goes to the start of its text).
// Ctrl+Home and Ctrl+End come before Home and End, which they share the key with.
const DBGrid::KeyBinding DBGrid::kKeys[] = {
    {Qt::Key_Up, kNone, kAlt, Anywhere, [](DBGrid& g) { g.moveToRow(g.currentRow() - 1); }},
    {Qt::Key_Down, kNone, kAlt, Anywhere, [](DBGrid& g) { g.stepDown(); }},
    {Qt::Key_PageDown, kNone, kNone, Anywhere, [](DBGrid& g) { g.pageDown(); }},
    {Qt::Key_PageUp, kNone, kNone, Anywhere, [](DBGrid& g) { g.pageUp(); }},
    {Qt::Key_Home, kCtrl, kNone, Anywhere, [](DBGrid& g) { g.moveToRow(0); }},
    {Qt::Key_Home, kNone, kCtrl, OnGrid, [](DBGrid& g) { g.setCurrentColumn(0); }},
    {Qt::Key_End, kCtrl, kNone, Anywhere, [](DBGrid& g) { g.moveToRow(g.rowCount() - 1); }},
    {Qt::Key_End, kNone, kCtrl, OnGrid, [](DBGrid& g) { g.setCurrentColumn(g.columnCount() - 1); }},
    {Qt::Key_Left, kNone, kNone, OnGrid, [](DBGrid& g) { g.setCurrentColumn(g.m_curCol - 1); }},
    {Qt::Key_Right, kNone, kNone, OnGrid, [](DBGrid& g) { g.setCurrentColumn(g.m_curCol + 1); }},
    {Qt::Key_Tab, kNone, kNone, InEditor, [](DBGrid& g) { g.setCurrentColumn(g.m_curCol + 1); }},
    {Qt::Key_Backtab, kNone, kNone, InEditor, [](DBGrid& g) { g.setCurrentColumn(g.m_curCol - 1); }},
    {Qt::Key_Return, kNone, kNone, Anywhere, [](DBGrid& g) { g.m_editor ? g.commitEditor() : g.openEditor(); }},
    {Qt::Key_Enter, kNone, kNone, Anywhere, [](DBGrid& g) { g.m_editor ? g.commitEditor() : g.openEditor(); }},
    {Qt::Key_F2, kNone, kNone, Anywhere, [](DBGrid& g) { g.openEditor(); }},  // an open editor stays as it is
    {Qt::Key_Escape, kNone, kNone, Anywhere, [](DBGrid& g) { g.cancelEditing(); }},
    {Qt::Key_Delete, kCtrl, kNone, Anywhere, [](DBGrid& g) { g.deleteCurrent(); }},
    {Qt::Key_Insert, kNone, kAny, OnGrid, [](DBGrid& g) { g.insertHere(); }},
};

const DBGrid::KeyBinding* DBGrid::bindingOf(int key, Qt::KeyboardModifiers mods, KeyPlace place, bool* bound)
{
    *bound = false;
    for (const KeyBinding& b : kKeys) {
        if (b.key != key)
            continue;
        *bound = true;
        if ((mods & b.needs) == b.needs && !(mods & b.refuses) && (b.places & place))
            return &b;
    }
    return nullptr;
}

void DBGrid::stepDown()
{
    if (currentRow() >= rowCount() - 1)
        appendBelow();
    else
        moveToRow(currentRow() + 1);
}

void DBGrid::pageDown()
{
    const int page = visibleRowCount();
    const qint64 target = qMin(currentRow() + page, rowCount() - 1);
    if (target > m_cur && commitEditor()) {
        makeVisible(m_cur);
        m_top = qMin(m_top + page, qMax<qint64>(0, displayCount() - page));
        moveToRow(target);
    }
}

void DBGrid::pageUp()
{
    const int page = visibleRowCount();
    const qint64 target = qMax<qint64>(0, currentRow() - page);
    if (target < m_cur && commitEditor()) {
        makeVisible(m_cur);
        m_top = qMax<qint64>(0, m_top - page);
        moveToRow(target);
    }
}

bool DBGrid::handleKey(QKeyEvent* e, bool fromEditor)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & kAny;
    bool bound = false;
    if (const KeyBinding* b = bindingOf(e->key(), mods, fromEditor ? InEditor : OnGrid, &bound)) {
        b->action(*this);
        return true;
    }
    if (bound)
        return false;
    if (!fromEditor && !e->text().isEmpty() && e->text().at(0).isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        // a character the column cannot take starts no editing
        db::Field* f = columnField(m_curCol);
        if (f && f->editMask().isEmpty() && !fieldTakes(f, e->text().at(0), takesSigns(f))) {
            QApplication::beep();
            return true;
        }
        startEditing(e);
        return true;
    }
    return false;
}

void DBGrid::keyPressEvent(QKeyEvent* e)
{
    bool handled = false;
    guarded([&] { handled = handleKey(e, false); });
    if (!handled)
        QAbstractScrollArea::keyPressEvent(e);
}

bool DBGrid::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && m_editor && (watched == m_editor || m_editor->isAncestorOf(qobject_cast<QWidget*>(watched)))) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (m_cellEditor->ownsKey(ke))
            return false;
        // an editor whose typing part is inside it gets the key twice: handle it once
        if (watched == m_editor && m_cellEditor->typingWidget() != m_editor)
            return false;
        bool handled = false;
        guarded([&] { handled = handleKey(ke, true); });
        return handled;
    }
    return QAbstractScrollArea::eventFilter(watched, e);
}
} // namespace ui
