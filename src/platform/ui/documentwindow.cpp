#include "documentwindow.h"

#include "dbnavigator.h"
#include "speedbutton.h"

namespace ui {

DocumentWindow::DocumentWindow(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {}

void DocumentWindow::build()
{
    if (m_built)
        return;
    m_built = true;
    buildForm();
    if (!m_navigatorHints.isEmpty())
        for (DBNavigator* n : findChildren<DBNavigator*>())
            n->setHints(m_navigatorHints);
}

void DocumentWindow::setVisible(bool visible)
{
    if (visible)
        build();
    QMainWindow::setVisible(visible);
}

void DocumentWindow::showView(QWidget* view)
{
    // hidden first, so the view shown never stands beside another one
    for (QWidget* v : m_views)
        if (v != view)
            v->hide();
    if (view && m_views.contains(view))
        view->show();
}

QWidget* DocumentWindow::visibleView() const
{
    for (QWidget* v : m_views)
        if (!v->isHidden())
            return v;
    return nullptr;
}

void DocumentWindow::makeToolGroup(const QList<SpeedButton*>& buttons, int groupIndex)
{
    for (SpeedButton* b : buttons) {
        b->setGroupIndex(groupIndex);
        b->setAllowAllUp(true);
        b->setHint(b->toolTip());
    }
}

} // namespace ui
