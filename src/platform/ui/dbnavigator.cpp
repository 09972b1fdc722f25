#include "dbnavigator.h"

#include "application.h"
#include "db/dataset.h"

#include <QHBoxLayout>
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
        btn->setFocusPolicy(Qt::NoFocus);  // pressing a button does not take the focus from the box being edited
        btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(btn, &QToolButton::clicked, this, [this, b] { buttonPressed(b); });
        layout->addWidget(btn);
        m_buttons[i] = btn;
    }
    updateTexts();
    updateButtons();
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

void DBNavigator::updateTexts()
{
    for (int i = 0; i < ButtonCount; ++i) {
        const QString hint = m_hints.value(i);
        m_buttons[i]->setToolTip(hint);
        m_buttons[i]->setAccessibleName(hint.isEmpty() ? defaultName(Button(i)) : hint);
    }
}

void DBNavigator::updateButtons() { m_buttonsView.changed(); }

void DBNavigator::applyButtons()
{
    db::DataSet* ds = m_link.dataSet();
    const bool active = ds && ds->active() && m_link.dataSource()->enabled() && isEnabled();
    if (!active) {
        for (QToolButton* b : m_buttons)
            b->setEnabled(false);
        return;
    }
    const bool canModify = ds->canModify();
    const bool editing = ds->editing();
    const bool up = !ds->bof();
    const bool down = !ds->eof();
    m_buttons[First]->setEnabled(up);
    m_buttons[Prior]->setEnabled(up);
    m_buttons[Next]->setEnabled(down);
    m_buttons[Last]->setEnabled(down);
    m_buttons[Insert]->setEnabled(canModify);
    m_buttons[Delete]->setEnabled(canModify && (!ds->isEmpty() || ds->state() == db::DataSetState::Insert));
    m_buttons[Edit]->setEnabled(canModify && !editing);
    m_buttons[Post]->setEnabled(canModify && editing);
    m_buttons[Cancel]->setEnabled(canModify && editing);
    m_buttons[Refresh]->setEnabled(true);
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
