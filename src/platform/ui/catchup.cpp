#include "catchup.h"

#include <QEvent>
#include <QWidget>

namespace ui {

void CatchUp::changed()
{
    if (defer && defer()) {
        if (!m_stale) {
            m_stale = true;
            if (onStale)
                onStale();
        }
        return;
    }
    m_stale = false;
    if (show)
        show();
}

void CatchUp::catchUp() const
{
    if (!m_stale)
        return;
    m_stale = false;
    if (show)
        show();
}

void CatchUp::watch(QWidget* widget) { widget->installEventFilter(this); }

bool CatchUp::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_stale)
        return false;
    switch (event->type()) {
    case QEvent::Paint: {
        // this paint shows the new value already: the change must not ask for another one
        auto* w = static_cast<QWidget*>(watched);
        const bool wasOff = w->testAttribute(Qt::WA_UpdatesDisabled);
        w->setAttribute(Qt::WA_UpdatesDisabled, true);
        catchUp();
        w->setAttribute(Qt::WA_UpdatesDisabled, wasOff);
        break;
    }
    case QEvent::Show:
    case QEvent::FocusIn:
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::InputMethod:
    case QEvent::Drop:
    case QEvent::ContextMenu:
    case QEvent::Wheel:
        catchUp();
        break;
    default:
        break;
    }
    return false;
}

} // namespace ui
