#include "dblookuptext.h"

#include "db/table.h"

namespace ui {

// The list table's contents changed (a name was renamed or deleted): show it again.
class DBLookupText::ListLink : public db::DataLink {
public:
    explicit ListLink(DBLookupText* t) : m_t(t) {}
    void activeChanged(bool) override { m_t->refresh(); }
    void dataSetChanged() override { m_t->refresh(); }

private:
    DBLookupText* m_t;
};

DBLookupText::DBLookupText(QWidget* parent) : QLabel(parent), m_list(std::make_unique<ListLink>(this))
{
    setTextFormat(Qt::PlainText);
    m_record.onDataChange = [this] { refresh(); };
}

DBLookupText::~DBLookupText() = default;

void DBLookupText::setListSource(db::DataSource* s)
{
    m_list->setDataSource(s);
    refresh();
}

void DBLookupText::resolve(QObject* dataModule)
{
    if (!m_dataSourceName.isEmpty())
        m_record.setDataSource(findDataSource(dataModule, m_dataSourceName));
    if (!m_listSourceName.isEmpty())
        setListSource(findDataSource(dataModule, m_listSourceName));
}

void DBLookupText::refresh()
{
    QString text;
    db::Field* f = m_record.field();
    auto* list = qobject_cast<db::Table*>(m_list->dataSet());
    if (f && list && list->active() && !f->isNull() && !m_listField.isEmpty())
        text = list->lookup(m_keyField, f->value(), m_listField).toString();
    setText(text);
}

} // namespace ui
