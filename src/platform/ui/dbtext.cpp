#include "dbtext.h"

#include "accessibility.h"

#include "db/field.h"

namespace ui {

DBText::DBText(QWidget* parent) : QLabel(parent)
{
    // Field contents are data, never markup.
    setTextFormat(Qt::PlainText);
    installAccessibility();
    m_link.onDataChange = [this] { showField(); };
    // a label nobody can see takes its text (and its size) when it is shown or asked
    m_link.view().defer = [this] { return !isVisible(); };
    m_link.view().watch(this);
}

void DBText::setAutoSize(bool on)
{
    m_autoSize = on;
    if (on)
        adjustSize();
}

QString DBText::text() const
{
    m_link.catchUp();
    return QLabel::text();
}

void DBText::showField()
{
    db::Field* f = m_link.field();
    const QString t = f ? f->displayText() : QString();
    if (t == QLabel::text())
        return;
    setText(t);
    if (m_autoSize)
        adjustSize();
    announceValueChange(this, t);
}

} // namespace ui
