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

void DBLookupText::setListField(const QString& f)
{
    m_listField = f;
    refresh();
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
