#pragma once
#include <QToolButton>

namespace ui {

// A tool-bar button. Buttons of one parent that share a non-zero group index latch: a press
// latches this one and releases the others; a press on the latched one releases it when all
// may be up. The latch (shown as checked) is only a look: clicked() comes on every press and
// release inside the button. mouseReleased() comes for every mouse-button release the button
// receives, before clicked(), so a handler may hide the button and the click still runs.
// A tool-bar button takes no focus. Given a focus policy (a push button of a form), it is
// reached with Tab and pressed with Space (on its release) or Enter, as a click does.
class SpeedButton : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(int groupIndex READ groupIndex WRITE setGroupIndex)
    Q_PROPERTY(bool allowAllUp READ allowAllUp WRITE setAllowAllUp)
    Q_PROPERTY(bool latched READ isLatched WRITE setLatched)
    Q_PROPERTY(bool flat READ isFlat WRITE setFlat)
    Q_PROPERTY(QString hint READ hint WRITE setHint)
public:
    explicit SpeedButton(QWidget* parent = nullptr);
    explicit SpeedButton(const QString& caption, QWidget* parent = nullptr);

    int groupIndex() const { return m_groupIndex; }
    void setGroupIndex(int index);
    bool allowAllUp() const { return m_allowAllUp; }
    void setAllowAllUp(bool on) { m_allowAllUp = on; }
    bool isLatched() const { return isChecked(); }
    // Latching releases the group's other buttons; releasing the latched button is refused
    // unless all may be up. A button with no group never latches.
    void setLatched(bool on);
    bool isFlat() const { return autoRaise(); }
    void setFlat(bool flat) { setAutoRaise(flat); }
    QString hint() const { return toolTip(); }
    void setHint(const QString& hint);
    void setCaption(const QString& caption);

signals:
    void mouseReleased(Qt::MouseButton button, QPoint pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void updateLook();
    // A press completed: the latch of the group, then clicked().
    void press();

    int m_groupIndex = 0;
    bool m_allowAllUp = false;
    bool m_dragging = false;
    bool m_spaceDown = false;
};

} // namespace ui
