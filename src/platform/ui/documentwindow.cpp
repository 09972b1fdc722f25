#include "documentwindow.h"

#include "dbnavigator.h"
#include "speedbutton.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionComboBox>

namespace ui {

namespace {

// The application's style, except that a closed list is drawn flat on its base colour with only
// its arrow, where the style would draw a raised button.
class FlatComboStyle : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (control != CC_ComboBox || !combo || combo->editable) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        painter->fillRect(combo->rect, combo->palette.brush(QPalette::Base));
        QStyleOption arrow(*combo);
        arrow.rect = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
        drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
    }
};

QStyle* flatComboStyle()
{
    // one for every flat list, living as long as the application
    static QPointer<FlatComboStyle> style;
    if (!style) {
        style = new FlatComboStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

} // namespace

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

void DocumentWindow::makeFlat(const QList<QWidget*>& boxes)
{
    for (QWidget* box : boxes) {
        QPalette p = box->palette();
        const QColor face = p.color(QPalette::Window);
        p.setColor(QPalette::Base, face);
        p.setColor(QPalette::Button, face);
        box->setPalette(p);
        if (auto* frame = qobject_cast<QFrame*>(box))
            frame->setFrameShape(QFrame::NoFrame);
        else if (auto* combo = qobject_cast<QComboBox*>(box)) {
            combo->setFrame(false);
            combo->setStyle(flatComboStyle());
            // restyling makes the list that drops down; it is announced as its box is
            QAbstractItemView* list = combo->view();
            if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(combo); list && list->accessibleName().isEmpty() && a)
                list->setAccessibleName(a->text(QAccessible::Name));
        }
    }
}

} // namespace ui
