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
    // a label nobody can see takes its text (and its size) when it is shown or asked
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    applyField();
}

QString DBText::text() const
{
    if (m_stale)
        const_cast<DBText*>(this)->applyField();
    return QLabel::text();
}

void DBText::showEvent(QShowEvent* event)
{
    if (m_stale)
        applyField();
    QLabel::showEvent(event);
}

void DBText::applyField()
{
    m_stale = false;
    db::Field* f = m_link.field();
    setText(f ? f->displayText() : QString());
    if (m_autoSize)
        adjustSize();
}

} // namespace ui
