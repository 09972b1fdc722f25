#include "fielddatalink.h"

#include "db/dataset.h"
#include "db/field.h"

#include "application.h"
#include "celleditor.h"

#include <QFocusEvent>
#include <QWidget>

namespace ui {

db::DataSource* findDataSource(QObject* dataModule, const QString& name)
{
    if (!dataModule || name.isEmpty())
        return nullptr;
    return dataModule->findChild<db::DataSource*>(name);
}

db::DataSource* DataAware::namedSource(QObject* dataModule) const { return findDataSource(dataModule, m_dataSourceName); }

void bindControls(QWidget* root, QObject* dataModule)
{
    if (!root)
        return;
    if (auto* da = dynamic_cast<DataAware*>(root))
        da->resolve(dataModule);
    const QList<QWidget*> children = root->findChildren<QWidget*>();
    for (QWidget* w : children)
        if (auto* da = dynamic_cast<DataAware*>(w))
            da->resolve(dataModule);
}

void FieldControl::bindEditor(CellEditor* editor)
{
    m_link.onUpdateData = [this, editor] {
        db::Field* f = m_link.field();
        if (!f)
            return;
        try {
            f->setAsString(editor->valueText());
        } catch (...) {
            QWidget* w = editor->editorWidget();
            if (!w->hasFocus() && w->isVisible())
                w->setFocus(Qt::OtherFocusReason);
            throw;
        }
    };
}

void FieldControl::resolve(QObject* dataModule)
{
    if (!m_dataSourceName.isEmpty())
        m_link.setDataSource(findDataSource(dataModule, m_dataSourceName));
}

FieldDataLink::FieldDataLink()
{
    m_view.show = [this] {
        if (onDataChange)
            onDataChange();
    };
}

void FieldDataLink::setDataSource(db::DataSource* source)
{
    if (source == dataSource())
        return;
    db::DataLink::setDataSource(source);
    activeChanged(active());
}

void FieldDataLink::setFieldName(const QString& name)
{
    if (name == m_fieldName)
        return;
    m_fieldName = name;
    resolveField();
    m_modified = false;
    fireEditingChange();
    fireDataChange();
}

db::Field* FieldDataLink::field() const
{
    // The pointer is only good while the data set that owns it is open.
    return active() ? m_field : nullptr;
}

bool FieldDataLink::editing() const
{
    db::DataSet* ds = dataSet();
    return field() && ds->editing();
}

bool FieldDataLink::canModify() const
{
    db::Field* f = field();
    return f && !f->readOnly() && dataSet()->canModify() && dataSource()->enabled();
}

bool FieldDataLink::edit()
{
    if (!canModify())
        return false;
    db::DataSet* ds = dataSet();
    if (!ds->editing() && dataSource()->autoEdit())
        ds->edit();
    return ds->editing();
}

void FieldDataLink::reset()
{
    m_modified = false;
    fireDataChange();
}

void FieldDataLink::updateRecord()
{
    if (!m_modified || !editing())
        return;
    if (onUpdateData)
        onUpdateData();
    m_modified = false;
}

void FieldDataLink::resolveField()
{
    db::DataSet* ds = dataSet();
    m_field = (ds && ds->active() && !m_fieldName.isEmpty()) ? ds->findField(m_fieldName) : nullptr;
}

void FieldDataLink::fireDataChange() { m_view.changed(); }

void FieldDataLink::fireEditingChange()
{
    const bool now = editing();
    if (now == m_editing)
        return;
    m_editing = now;
    if (onEditingChange)
        onEditingChange();
}

void FieldDataLink::activeChanged(bool)
{
    resolveField();
    m_modified = false;
    if (onActiveChange)
        onActiveChange();
    fireEditingChange();
    fireDataChange();
}

void FieldDataLink::stateChanged()
{
    if (!editing())
        m_modified = false;
    fireEditingChange();
}

void FieldDataLink::dataSetChanged()
{
    resolveField();
    m_modified = false;
    fireEditingChange();
    fireDataChange();
}

void FieldDataLink::scrolled(int)
{
    m_modified = false;
    fireDataChange();
}

void FieldDataLink::recordChanged(db::Field* f)
{
    if (f && f != m_field)
        return;
    m_modified = false;
    fireDataChange();
}

void FieldDataLink::updateData()
{
    updateRecord();
}

void FieldDataLink::writeOnLeave(QWidget* box, QFocusEvent* event)
{
    // a window or menu taking the focus for a moment is not leaving the box
    const Qt::FocusReason r = event->reason();
    const bool leaving = r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason && r != Qt::MenuBarFocusReason
        && r != Qt::NoFocusReason;
    if (m_leaving || !leaving || !box->isVisible())
        return;
    m_leaving = true;
    try {
        updateRecord();
    } catch (const std::exception& e) {
        showError(e);
        box->setFocus(Qt::OtherFocusReason);
    }
    m_leaving = false;
}

} // namespace ui
