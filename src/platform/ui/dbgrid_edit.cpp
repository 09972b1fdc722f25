// Editing in the grid: the cell editor opened on the current cell, its text written into the
// field, and the records appended, inserted, cancelled and deleted from the grid.
#include "dbgrid.h"
#include "dbgrid_p.h"

#include "application.h"
#include "maskedit.h"

#include "db/datasource.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/keyset.h"
#include "db/table.h"

#include <QApplication>
#include <QKeyEvent>

namespace ui {

using namespace grid_detail;

void DBGrid::report(const std::exception& e) { showError(e); }

bool DBGrid::appendBelow()
{
    db::DataSet* ds = m_link->dataSet();
    if (!table() || m_readOnly || !ds->canModify() || !dataSource()->enabled())
        return false;
    if (!commitEditor())
        return false;
    if (ds->state() == db::DataSetState::Insert && !ds->modified())
        return false;  // already on a new, untouched record
    m_appendRequested = true;
    try {
        ds->append();
        sync();
    } catch (const std::exception& e) {
        report(e);
    }
    m_appendRequested = false;
    viewport()->update();
    m_indicator->update();
    return ds->state() == db::DataSetState::Insert;
}

void DBGrid::insertHere()
{
    db::DataSet* ds = m_link->dataSet();
    if (!table() || m_readOnly || !ds->canModify())
        return;
    try {
        ds->insert();
        sync();
    } catch (const std::exception& ex) {
        report(ex);
    }
}

bool DBGrid::cancelEditing()
{
    db::DataSet* ds = m_link->dataSet();
    if (m_editor && m_cellEditor->isModified()) {
        // the first Escape abandons the cell's text, the record stays in editing
        closeEditor();
        viewport()->update();
        return true;
    }
    closeEditor();
    if (ds && ds->editing()) {
        try {
            ds->cancel();
        } catch (const std::exception& e) {
            report(e);
            return false;
        }
    }
    return true;
}

void DBGrid::deleteCurrent()
{
    db::DataSet* ds = m_link->dataSet();
    if (!table() || m_readOnly || !ds->canModify() || (ds->isEmpty() && !ds->editing()))
        return;
    if (!ask(QStringLiteral("Delete record?")))
        return;
    closeEditor();
    try {
        ds->deleteRecord();
    } catch (const std::exception& e) {
        report(e);
    }
}

bool DBGrid::openEditor()
{
    if (m_editor)
        return true;
    db::DataSet* ds = m_link->dataSet();
    if (!table() || m_readOnly || !dataSource()->enabled())
        return false;
    const int col = m_curCol;
    db::Field* f = columnField(col);
    if (!f || f->readOnly() || activeCols()[col].def.readOnly || !ds->canModify())
        return false;
    try {
        if (!ds->editing()) {
            if (!dataSource()->autoEdit())
                return false;
            ds->edit();  // on an empty table this inserts the first record
        }
        sync();
    } catch (const std::exception& e) {
        report(e);
        return false;
    }
    if (!ds->editing())
        return false;
    f = columnField(col);
    if (!f)
        return false;
    makeVisible(m_cur);

    const QString text = f->asString();
    const GridColumn& def = activeCols()[col].def;
    CellEditor* ed = nullptr;
    if (!def.pickList.isEmpty()) {
        auto* pick = new PickListEdit(def.pickList, viewport());
        ed = pick;
    } else {
        auto* me = new MaskEdit(viewport());
        me->setFrame(false);
        ed = me;
    }
    ed->adaptTo(f, takesSigns(f));
    ed->showValue(text);
    QWidget* w = ed->editorWidget();
    ed->selectValue();
    w->installEventFilter(this);
    if (ed->typingWidget() != w)
        ed->typingWidget()->installEventFilter(this);
    w->setFont(font());
    m_editor = w;
    m_cellEditor = ed;
    m_editorCol = col;
    m_editorOriginal = text;
    placeEditor();
    w->show();
    w->setFocus(Qt::OtherFocusReason);
    viewport()->update();
    m_indicator->update();
    return true;
}

void DBGrid::placeEditor()
{
    if (!m_editor)
        return;
    const QRect r = cellRect(m_cur, m_editorCol);
    if (r.isEmpty())
        m_editor->hide();
    else {
        m_editor->setGeometry(r.adjusted(0, 0, -1, -1));
        m_editor->show();
    }
}

void DBGrid::closeEditor()
{
    if (!m_editor || m_closingEditor)
        return;
    m_closingEditor = true;
    QWidget* w = m_editor;
    const bool hadFocus = w->isAncestorOf(QApplication::focusWidget()) || w->hasFocus();
    CellEditor* ed = m_cellEditor;
    m_editor = nullptr;
    m_cellEditor = nullptr;
    m_editorCol = -1;
    w->removeEventFilter(this);
    ed->typingWidget()->removeEventFilter(this);
    w->hide();
    w->deleteLater();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    m_closingEditor = false;
    viewport()->update();
}

bool DBGrid::commitEditor()
{
    if (!m_editor)
        return true;
    if (!m_cellEditor->isModified()) {
        closeEditor();
        return true;
    }
    db::Field* f = columnField(m_editorCol);
    try {
        if (!f)
            throw db::DbError(QStringLiteral("Field '%1' not found").arg(activeCols().value(m_editorCol).def.fieldName));
        f->setAsString(m_cellEditor->valueText());
    } catch (const std::exception& e) {
        // refused: the text stays in the cell and the record in editing
        QPointer<QWidget> keep = m_editor;
        report(e);
        if (keep) {
            keep->show();
            keep->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }
    closeEditor();
    return true;
}

bool DBGrid::startEditing(QKeyEvent* typed)
{
    if (!openEditor())
        return false;
    if (typed) {
        QWidget* target = m_cellEditor->typingWidget();
        QKeyEvent copy(typed->type(), typed->key(), typed->modifiers(), typed->text(), typed->isAutoRepeat(), ushort(typed->count()));
        QCoreApplication::sendEvent(target, &copy);
    }
    return true;
}

} // namespace ui
