#pragma once
#include <QObject>
#include <functional>

class QWidget;

namespace ui {

// "Catch up when seen": showing a record's value can cost more than reading it (laying a text
// out), and a control nobody sees need not pay that on every record move. While defer()
// says so, a change only marks the control stale (onStale is told once, to ask for a paint);
// the value is shown when one of the watched widgets is shown, painted, focused or used, or
// when the control is asked for its value (catchUp()). Without defer every change is shown
// at once.
class CatchUp : public QObject {
public:
    CatchUp() = default;

    std::function<void()> show;    // shows the current value
    std::function<bool()> defer;   // whether a change may wait now
    std::function<void()> onStale; // the control became stale

    // The value changed: shown now, or marked stale.
    void changed();
    bool isStale() const { return m_stale; }
    // Shows the value if it is stale. const: a cache being filled, as for a lazy text().
    void catchUp() const;
    // Catches up before these events reach the widget (a paint, a show, the focus, a key or a
    // mouse press, a look by an assistive tool), so that what it draws or hands out is current.
    void watch(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    mutable bool m_stale = false;
};

} // namespace ui
