#include "dblookuptext.h"

#include "accessibility.h"
#include "application.h"

namespace ui {

DBLookupText::DBLookupText(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    installAccessibility();
    m_lookup.setPositions(false);
    m_lookup.onMoved = [this] { refresh(); };
    m_lookup.onError = [](const std::exception& e) { showError(e); };
}

DBLookupText::~DBLookupText() = default;

void DBLookupText::setDataSource(db::DataSource* s)
{
    m_link.setDataSource(s);
    m_lookup.setSource(s);
}

void DBLookupText::setDataField(const QString& f)
{
    m_link.setFieldName(f);
    m_lookup.setKeyField(f);
}

void DBLookupText::setListField(const QString& f)
{
    m_listField = f;
    refresh();
}

void DBLookupText::resolve(QObject* dataModule)
{
    if (!dataSourceName().isEmpty())
        setDataSource(findDataSource(dataModule, dataSourceName()));
    if (!m_listSourceName.isEmpty())
        setListSource(findDataSource(dataModule, m_listSourceName));
}

void DBLookupText::refresh()
{
    const QString t = m_lookup.displayText(m_listField);
    if (t == text())
        return;
    setText(t);
    announceValueChange(this, t);
}

} // namespace ui
