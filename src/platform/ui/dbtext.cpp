#include "dbtext.h"

#include "db/field.h"

namespace ui {

DBText::DBText(QWidget* parent) : QLabel(parent)
{
    // Field contents are data, never markup.
    setTextFormat(Qt::PlainText);
    m_link.onDataChange = [this] { showField(); };
}

void DBText::resolve(QObject* dataModule)
{
    if (!m_dataSourceName.isEmpty())
        m_link.setDataSource(findDataSource(dataModule, m_dataSourceName));
}

void DBText::setAutoSize(bool on)
{
    m_autoSize = on;
    if (on)
        adjustSize();
}

void DBText::showField()
{

    db::Field* f = m_link.field();
    setText(f ? f->displayText() : QString());
    if (m_autoSize)
        adjustSize();
}

} // namespace ui
