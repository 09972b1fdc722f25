#include "documentwindow.h"

#include "dbnavigator.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "speedbutton.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionComboBox>

namespace ui {

namespace {

// The application's style, except that a closed list is drawn flat on its base colour with only
// its arrow, where the style would draw a raised button; its list drops down as a few rows with
// a scroll bar, as every list of the program does.
class FlatComboStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* ret) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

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
    for (DBNavigator* n : findChildren<DBNavigator*>()) {
        if (!m_navigatorHints.isEmpty())
            n->setHints(m_navigatorHints);
        if (!m_navigatorKeyTexts.isEmpty())
            n->setKeyTexts(m_navigatorKeyTexts);
    }
    if (QWidget* box = firstBox(visibleView()))
        box->setFocus(Qt::OtherFocusReason);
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
    if (view && m_views.contains(view)) {
        view->show();
        // the clerk goes on in the view shown, not in whatever the toolkit found next
        if (QWidget* box = firstBox(view))
            box->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* DocumentWindow::firstBox(QWidget* view) const
{
    if (!view)
        return nullptr;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (view->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this) && !w->focusProxy())
            return w;
    return nullptr;
}

DBNavigator* DocumentWindow::viewNavigator() const
{
    QWidget* v = visibleView();
    return v ? v->findChild<DBNavigator*>() : nullptr;
}

void DocumentWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_watchingKeys) {
        m_watchingKeys = true;
        m_escapes = 0;
        qApp->installEventFilter(this);
    }
}

void DocumentWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (m_watchingKeys && !isVisible()) {
        m_watchingKeys = false;
        qApp->removeEventFilter(this);
    }
}

bool DocumentWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress)
        return QMainWindow::eventFilter(watched, event);
    // a key is seen once, as it reaches the control with the focus (or the window without one)
    QWidget* w = watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr;
    if (!w || (type == QEvent::KeyPress && w != (QApplication::focusWidget() ? QApplication::focusWidget() : w->window())))
        return false;
    if (w->window() != this || type == QEvent::MouseButtonPress) {
        m_escapes = 0;
        return false;
    }
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() != Qt::Key_Escape || (k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        if (k->key() != Qt::Key_Escape)
            m_escapes = 0;
        return false;
    }
    if (k->isAutoRepeat())
        return false;
    DBNavigator* nav = viewNavigator();
    db::DataSet* ds = nav && nav->dataSource() ? nav->dataSource()->dataSet() : nullptr;
    if (++m_escapes < 2 || !ds || !ds->editing())
        return false;
    m_escapes = 0;
    guarded([nav] { nav->btnClick(DBNavigator::Cancel); });
    return true;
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
