#pragma once
#include <QLineEdit>

class QKeyEvent;

namespace ui {

// A plain text box that tells a mouse click (left button pressed and released inside) from
// reaching it with the keyboard; every click is reported, also in a box that has the focus.
class Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Edit(QWidget* parent = nullptr) : QLineEdit(parent) {}

signals:
    void clicked();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool takesAsText(const QKeyEvent* e) const;

    bool m_pressed = false;
};

} // namespace ui
