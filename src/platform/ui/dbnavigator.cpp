#include "dbnavigator.h"

#include "application.h"
#include "db/dataset.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace ui {

namespace {

// Our own small pictures: arrows, bars and signs drawn in the button's text colour.
QIcon drawIcon(DBNavigator::Button b)
{
    const int s = 16;
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0, 0, 0);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ink);
    auto triangle = [&](bool left, qreal x) {
        QPainterPath path;
        if (left) {
            path.moveTo(x + 5, 3);
            path.lineTo(x, 8);
            path.lineTo(x + 5, 13);
        } else {
            path.moveTo(x, 3);
            path.lineTo(x + 5, 8);
            path.lineTo(x, 13);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (b) {
    case DBNavigator::First:
        p.drawLine(QPointF(4, 3), QPointF(4, 13));
        triangle(true, 6);
        break;
    case DBNavigator::Prior: triangle(true, 5); break;
    case DBNavigator::Next: triangle(false, 6); break;
    case DBNavigator::Last:
        triangle(false, 5);
        p.drawLine(QPointF(12, 3), QPointF(12, 13));
        break;
    case DBNavigator::Insert:
        p.setPen(QPen(ink, 2.2));
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case DBNavigator::Delete:
        p.setPen(QPen(ink, 2.2));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case DBNavigator::Edit: {
        QPainterPath path;
        path.moveTo(3, 11);
        path.lineTo(8, 5);
        path.lineTo(13, 11);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case DBNavigator::Post:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 4)}));
        break;
    case DBNavigator::Cancel:
        p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case DBNavigator::Refresh: {
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        QPainterPath head;
        head.moveTo(8, 1);
        head.lineTo(11, 3);
        head.lineTo(8, 5.5);
        head.closeSubpath();
        p.setBrush(ink);
        p.drawPath(head);
        break;
    }
    }
    p.end();
    return QIcon(pm);
}

} // namespace

QSet<DBNavigator::Button> DBNavigator::allButtons()
{
    return {First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh};
}

QString DBNavigator::defaultName(Button b)
{
    static const char* names[ButtonCount] = {"First record", "Prior record", "Next record", "Last record",
                                             "Insert record", "Delete record", "Edit record", "Post edit",
                                             "Cancel edit", "Refresh data"};
    return QString::fromLatin1(names[b]);
}

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent), m_visible(allButtons())
{
    // every change of the data set may change which buttons work
    m_link.onActiveChanged = [this](bool) { updateButtons(); };
    m_link.onStateChanged = [this] { updateButtons(); };
    m_link.onDataSetChanged = [this] { updateButtons(); };
    m_link.onScrolled = [this](int) { updateButtons(); };
    m_link.onRecordChanged = [this](db::Field*) { updateButtons(); };
    m_buttonsView.show = [this] { applyButtons(); };
    m_buttonsView.defer = [this] { return !isVisible(); };
    m_buttonsView.watch(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < ButtonCount; ++i) {
        const auto b = Button(i);
        auto* btn = new QToolButton(this);
        btn->setObjectName(QStringLiteral("nav%1").arg(QString::fromLatin1(QMetaEnum::fromType<Button>().valueToKey(i))));
        // every navigator shows the same pictures: they are drawn once
        static QIcon icons[ButtonCount];
        if (icons[i].isNull())
            icons[i] = drawIcon(b);
        btn->setIcon(icons[i]);
        // only the keys give a button the focus: a click leaves it in the box being edited
        btn->setFocusPolicy(Qt::NoFocus);
        btn->installEventFilter(this);
        btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(btn, &QToolButton::clicked, this, [this, b] { buttonPressed(b); });
        layout->addWidget(btn);
        m_buttons[i] = btn;
    }
    updateTexts();
    updateButtons();
    placeTabStop(First);
}

DBNavigator::~DBNavigator() = default;

db::DataSource* DBNavigator::dataSource() const { return m_link.dataSource(); }

void DBNavigator::setDataSource(db::DataSource* source)
{
    m_link.setDataSource(source);
    updateButtons();
}

void DBNavigator::resolve(QObject* dataModule)
{
    if (!m_dataSourceName.isEmpty())
        setDataSource(findDataSource(dataModule, m_dataSourceName));
}

void DBNavigator::setVisibleButtons(const QSet<Button>& buttons)
{
    m_visible = buttons;
    for (int i = 0; i < ButtonCount; ++i)
        m_buttons[i]->setVisible(m_visible.contains(Button(i)));
    placeTabStop(m_tabStop);
}

void DBNavigator::setHints(const QStringList& hints)
{
    m_hints = hints;
    updateTexts();
}

void DBNavigator::setFlat(bool flat)
{
    m_flat = flat;
    for (QToolButton* b : m_buttons)
        b->setAutoRaise(flat);
}

QToolButton* DBNavigator::button(Button b) const
{
    m_buttonsView.catchUp();
    return m_buttons[b];
}

void DBNavigator::setTabOrderBefore(QWidget* w)
{
    // the toolkit orders only controls that take the focus: the last button does for a moment
    QToolButton* last = m_buttons[ButtonCount - 1];
    const Qt::FocusPolicy policy = last->focusPolicy();
    last->setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(last, w);
    last->setFocusPolicy(policy);
}

void DBNavigator::setKeyTexts(const QStringList& texts)
{
    m_keyTexts = texts;
    updateTexts();
}

void DBNavigator::updateTexts()
{
    for (int i = 0; i < ButtonCount; ++i) {
        const QString hint = m_hints.value(i);
        m_buttons[i]->setToolTip(hint);
        m_buttons[i]->setAccessibleName(hint.isEmpty() ? defaultName(Button(i)) : hint);
        m_buttons[i]->setAccessibleDescription(m_keyTexts.value(i));
    }
}

bool DBNavigator::works(int i) const { return m_buttons[i]->isEnabled() && !m_buttons[i]->isHidden(); }

int DBNavigator::neighbour(int from, int step) const
{
    for (int i = from + step; i >= 0 && i < ButtonCount; i += step)
        if (works(i))
            return i;
    return -1;
}

void DBNavigator::placeTabStop(int preferred)
{
    int stop = preferred;
    if (!works(stop)) {
        stop = neighbour(preferred, 1);
        if (stop < 0)
            stop = neighbour(preferred, -1);
    }
    if (stop < 0)
        stop = preferred;  // nothing works: the row is no stop until a button works again
    QToolButton* focused = nullptr;
    for (int i = 0; i < ButtonCount; ++i) {
        if (m_buttons[i]->hasFocus())
            focused = m_buttons[i];
        m_buttons[i]->setFocusPolicy(i == stop && works(i) ? Qt::TabFocus : Qt::NoFocus);
    }
    m_tabStop = stop;
    // the focus stays in the row when the button that had it stops working
    if (focused && focused != m_buttons[stop] && works(stop))
        m_buttons[stop]->setFocus(Qt::OtherFocusReason);
}

bool DBNavigator::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int at = int(std::find(std::begin(m_buttons), std::end(m_buttons), watched) - std::begin(m_buttons));
    if (at >= ButtonCount)
        return QWidget::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    if ((k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    int to = -1;
    switch (k->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: to = neighbour(at, -1); break;
    case Qt::Key_Right:
    case Qt::Key_Down: to = neighbour(at, 1); break;
    case Qt::Key_Home: to = works(0) ? 0 : neighbour(0, 1); break;
    case Qt::Key_End: to = works(ButtonCount - 1) ? ButtonCount - 1 : neighbour(ButtonCount - 1, -1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!k->isAutoRepeat())
            m_buttons[at]->click();
        return true;
    default: return false;
    }
    if (to >= 0 && to != at) {
        placeTabStop(to);
        m_buttons[to]->setFocus(Qt::TabFocusReason);
    }
    return true;  // at either end the focus stays in the row
}

void DBNavigator::updateButtons() { m_buttonsView.changed(); }

void DBNavigator::applyButtons()
{
    db::DataSet* ds = m_link.dataSet();
    const bool active = ds && ds->active() && m_link.dataSource()->enabled() && isEnabled();
    bool on[ButtonCount] = {};
    if (active) {
        const bool canModify = ds->canModify();
        const bool editing = ds->editing();
        const bool up = !ds->bof();
        const bool down = !ds->eof();
        on[First] = on[Prior] = up;
        on[Next] = on[Last] = down;
        on[Insert] = canModify;
        on[Delete] = canModify && (!ds->isEmpty() || ds->state() == db::DataSetState::Insert);
        on[Edit] = canModify && !editing;
        on[Post] = on[Cancel] = canModify && editing;
        on[Refresh] = true;
    }
    // A focused button about to stop working hands the focus to a neighbour in the row first,
    // or the toolkit would send it on to the next control of the window.
    int focused = -1;
    for (int i = 0; i < ButtonCount; ++i)
        if (m_buttons[i]->hasFocus())
            focused = i;
    if (focused >= 0 && !on[focused]) {
        int to = -1;
        for (int step : {1, -1})
            for (int i = focused + step; to < 0 && i >= 0 && i < ButtonCount; i += step)
                if (on[i] && !m_buttons[i]->isHidden())
                    to = i;
        if (to >= 0) {
            m_buttons[to]->setFocusPolicy(Qt::TabFocus);
            m_buttons[to]->setFocus(Qt::OtherFocusReason);
            m_tabStop = to;
        }
    }
    for (int i = 0; i < ButtonCount; ++i)
        m_buttons[i]->setEnabled(on[i]);
    placeTabStop(m_tabStop);
}

void DBNavigator::btnClick(Button b)
{
    db::DataSet* ds = m_link.dataSet();
    if (!ds)
        return;
    switch (b) {
    case First: ds->first(); break;
    case Prior: ds->prior(); break;
    case Next: ds->next(); break;
    case Last: ds->last(); break;
    case Insert: ds->insert(); break;
    case Delete:
        if (m_confirmDelete && !ask(QStringLiteral("Delete record?")))
            return;
        ds->deleteRecord();
        break;
    case Edit: ds->edit(); break;
    case Post: ds->post(); break;
    case Cancel: ds->cancel(); break;
    case Refresh: ds->refresh(); break;
    }
    emit clicked(b);
}

void DBNavigator::buttonPressed(Button b)
{
    // Errors are shown here rather than unwinding through the toolkit's button code.
    guarded([&] { btnClick(b); });
    updateButtons();
}

} // namespace ui
