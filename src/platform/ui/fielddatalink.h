#pragma once
#include "catchup.h"

#include "db/datasource.h"

#include <QString>
#include <functional>

class QFocusEvent;
class QObject;
class QWidget;

namespace db {
class Field;
}

namespace ui {

class CellEditor;

// A control that binds to the data module by name: the binding surface every data-aware
// control shares (the data source's name, as a form's file gives it). bindControls() finds
// every such control in a form and lets it look its data sources up once the data module
// exists.
class DataAware {
public:
    virtual ~DataAware() = default;
    const QString& dataSourceName() const { return m_dataSourceName; }
    void setDataSourceName(const QString& name) { m_dataSourceName = name; }
    virtual void resolve(QObject* dataModule) = 0;

protected:
    // The data source named, or nullptr when no name was given (the binding is left alone).
    db::DataSource* namedSource(QObject* dataModule) const;

    QString m_dataSourceName;
};

// The data source of that name among the module's children (searched recursively); nullptr
// when the module or the name is empty or no such data source exists.
db::DataSource* findDataSource(QObject* dataModule, const QString& name);

// Resolves the data source names of every data-aware control in root's widget tree
// (root included).
void bindControls(QWidget* root, QObject* dataModule);

// The link between one control and one field of a data source's current record. The field is
// looked up by name whenever the data set opens or changes, since a reopened data set rebuilds
// its fields. The control hears of changes through the callbacks.
class FieldDataLink : public db::DataLink {
public:
    FieldDataLink();

    // Hides DataLink::setDataSource so the control is refreshed at once.
    void setDataSource(db::DataSource* source);
    const QString& fieldName() const { return m_fieldName; }
    void setFieldName(const QString& name);
    // The bound field while the data set is open, else nullptr.
    db::Field* field() const;

    // The data set is in edit or insert state (and the link has a field).
    bool editing() const;
    // Whether typing into the control may change the field.
    bool canModify() const;
    // Puts the data set into editing if it is browsing and the data source allows that;
    // returns whether the field can now be changed. Engine errors propagate.
    bool edit();

    // The control's text differs from the field: it will be written by updateRecord().
    void setModified(bool modified = true) { m_modified = modified; }
    bool isModified() const { return m_modified; }
    // Drops the control's change and shows the field again.
    void reset();
    // Writes the control's text now if it was changed (onUpdateData); throws when refused.
    void updateRecord();
    // The same when the box loses the focus to another box: a refusal is shown and the focus
    // goes back to the box, with what was typed and the record still in editing.
    void writeOnLeave(QWidget* box, QFocusEvent* event);

    std::function<void()> onDataChange;     // show the field's value again
    // When onDataChange runs: at once, or, while view().defer says so, when the control is
    // next seen or used (the control sets defer, onStale and the widgets to watch).
    CatchUp& view() { return m_view; }
    bool isStale() const { return m_view.isStale(); }
    void catchUp() const { m_view.catchUp(); }
    std::function<void()> onEditingChange;  // the data set entered or left editing
    std::function<void()> onUpdateData;     // write the control's text into field(); may throw
    std::function<void()> onActiveChange;   // the data set opened or closed

protected:
    void activeChanged(bool active) override;
    void stateChanged() override;
    void dataSetChanged() override;
    void scrolled(int distance) override;
    void recordChanged(db::Field* field) override;
    void updateData() override;

private:
    void resolveField();
    void fireDataChange();
    void fireEditingChange();

    QString m_fieldName;
    db::Field* m_field = nullptr;
    bool m_modified = false;
    bool m_editing = false;
    bool m_leaving = false;
    CatchUp m_view;
};

// What every control bound to one field of a data source shares: the link, the name of the
// data source it is bound by (resolved against the data module), and the accessors its
// properties use.
class FieldControl : public DataAware {
public:
    db::DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataSource(db::DataSource* source) { m_link.setDataSource(source); }
    QString dataField() const { return m_link.fieldName(); }
    void setDataField(const QString& name) { m_link.setFieldName(name); }
    db::Field* field() const { return m_link.field(); }
    FieldDataLink& dataLink() { return m_link; }
    // Writes the control's value into the field now if it was changed; throws db::DbError
    // when refused.
    void updateRecord() { m_link.updateRecord(); }

    void resolve(QObject* dataModule) override;

protected:
    // A control that edits the field: the link writes the editor's text into the field when
    // the record is posted or the box is left. A refused text stays in the editor, which
    // takes the focus for it to be corrected.
    void bindEditor(CellEditor* editor);

    FieldDataLink m_link;
};

} // namespace ui
