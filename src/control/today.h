#pragma once
// Today's date as the windows judge due dates by: the machine's local date, read again at each
// local midnight while the program runs.
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <functional>

class QTimer;

namespace control {

class Today : public QObject {
    Q_OBJECT
public:
    static Today& instance();
    QDate date() const { return m_date; }

    // The clock the date is read from (tests move it); the local time by default.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock);
    // Reads the clock again now (the midnight timer does this), telling of a new date.
    void reread();

signals:
    void changed(const QDate& today);

private:
    Today();
    void arm();

    Clock m_clock;
    QDate m_date;
    QTimer* m_timer;
};

inline QDate today() { return Today::instance().date(); }

} // namespace control
