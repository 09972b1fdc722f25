#include "refbookwindow.h"

#include "windows/registerwindow.h"
#include "data/dm1.h"
#include "db/dataset.h"
#include "ui/application.h"
#include "ui/fielddatalink.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>

QPointer<QWidget> RefBookWindow::s_launcher;

namespace {

// Names for assistive technology: the editors show no hints, but a picture button still needs
// a name that a screen reader can say, the one the document windows' navigators show.
QString buttonName(ui::DBNavigator::Button b) { return RegisterWindow::cardNavigatorHints().value(b); }

} // namespace

RefBookWindow::RefBookWindow(QWidget* parent, bool resizable)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_resizable(resizable)
{
}

void RefBookWindow::setLauncher(QWidget* launcher) { s_launcher = launcher; }

QWidget* RefBookWindow::launcher() { return s_launcher.data(); }

void RefBookWindow::finishSetup(ui::DBNavigator* navigator, const QSet<ui::DBNavigator::Button>& buttons)
{
    m_navigator = navigator;
    navigator->setVisibleButtons(buttons);
    navigator->setHints({});
    for (int i = 0; i < ui::DBNavigator::ButtonCount; ++i)
        navigator->button(ui::DBNavigator::Button(i))->setAccessibleName(buttonName(ui::DBNavigator::Button(i)));
    if (!m_resizable)
        setFixedSize(size());
    if (DM1)
        resolve(DM1);
}

void RefBookWindow::resolve(QObject* dataModule) { ui::bindControls(this, dataModule); }

db::DataSet* RefBookWindow::dataSet() const { return m_navigator && m_navigator->dataSource() ? m_navigator->dataSource()->dataSet() : nullptr; }

void RefBookWindow::FormCloseQuery(bool& canClose)
{
    db::DataSet* ds = dataSet();
    if (!ds || !ds->editing())
        return;
    canClose = ui::guarded([ds] { ds->checkBrowseMode(); });
}

void RefBookWindow::FormShow() { centreOverLauncher(); }

void RefBookWindow::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void RefBookWindow::showEvent(QShowEvent* event)
{
    // a show by the window system (restored from the task bar) keeps the place the user gave it
    if (!event->spontaneous())
        FormShow();
    QWidget::showEvent(event);
}

void RefBookWindow::centreOverLauncher()
{
    QWidget* over = launcher();
    QScreen* scr = over ? over->screen() : screen();
    if (!scr)
        scr = QGuiApplication::primaryScreen();
    const QRect area = scr ? scr->availableGeometry() : QRect();
    const QRect target = over ? over->frameGeometry() : area;
    const QSize outer = frameGeometry().size();
    QPoint pos(target.x() + (target.width() - outer.width()) / 2, target.y() + (target.height() - outer.height()) / 2);
    // a title bar pushed off the screen could never be reached again
    if (area.isValid()) {
        pos.setX(qBound(area.left(), pos.x(), qMax(area.left(), area.right() + 1 - outer.width())));
        pos.setY(qBound(area.top(), pos.y(), qMax(area.top(), area.bottom() + 1 - outer.height())));
    }
    move(pos);
}
