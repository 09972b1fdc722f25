#pragma once
// Tells the parent benchmark that a window is on screen: after the window's first paint has
// been delivered (and so flushed), and once `ready` holds, prints "shown" on stdout and ends
// the process at once; tearing down is not part of what a user waits for.
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace bench {

class ShownReporter : public QObject {
public:
    ShownReporter(QWidget* w, std::function<bool()> ready) : m_ready(std::move(ready)) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // queued: runs when the paint in progress and its flush are over
        if (e->type() == QEvent::Paint)
            QMetaObject::invokeMethod(this, [this] { report(); }, Qt::QueuedConnection);
        return false;
    }

private:
    void report()
    {
        if (!m_ready || m_ready()) {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            _exit(0);
        }
    }
    std::function<bool()> m_ready;
};

inline void defaultToOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace bench
