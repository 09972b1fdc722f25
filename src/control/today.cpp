#include "today.h"

#include <QTimer>

#include <algorithm>

namespace control {

Today& Today::instance()
{
    static Today* t = new Today;  // lives with the program
    return *t;
}

Today::Today() : m_clock([] { return QDateTime::currentDateTime(); }), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &Today::reread);
    m_date = m_clock().date();
    arm();
}

void Today::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
    reread();
}

void Today::reread()
{
    const QDate d = m_clock().date();
    const bool moved = d != m_date;
    m_date = d;
    arm();
    if (moved)
        emit changed(m_date);
}

void Today::arm()
{
    // to the next local midnight, and a moment past it; a clock set back or a sleeping machine
    // is caught by the next firing, at the latest an hour on
    const QDateTime now = m_clock();
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0));
    const qint64 ms = now.msecsTo(midnight) + 50;
    m_timer->start(int(std::clamp<qint64>(ms, 50, 3600 * 1000)));
}

} // namespace control
