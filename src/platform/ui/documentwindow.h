#pragma once
#include "application.h"

#include <QMainWindow>
#include <QList>
#include <QStringList>

namespace ui {

class DBNavigator;
class SpeedButton;

// What the windows that work on several views of their data share: views stacked on one spot
// of which a command shows exactly one (its first box then takes the focus), the hints of
// every record navigator given once, a tool bar of latching buttons, handlers connected so
// that an error they raise goes to the error box, and a form built once, at the latest when
// the window is first shown. Two Escapes in a row cancel the edit of the visible view's record.
class DocumentWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the form now if it is not built yet (the window may exist long before it is needed).
    void build();
    bool isBuilt() const { return m_built; }
    void setVisible(bool visible) override;

    // The views, in their order. showView() shows one of them and hides the others; a view
    // that is not one of them (null) hides them all. The visible view, or null.
    void setViews(const QList<QWidget*>& views) { m_views = views; }
    const QList<QWidget*>& views() const { return m_views; }
    void showView(QWidget* view);
    QWidget* visibleView() const;
    // The record navigator of the visible view, or null.
    DBNavigator* viewNavigator() const;
    // The first control of a view that Tab stops at, in the window's Tab order; null if none.
    QWidget* firstBox(QWidget* view) const;

    // The hints of every record navigator of the window, in button order; applied to the
    // navigators when the form is built.
    void setNavigatorHints(const QStringList& hints) { m_navigatorHints = hints; }
    const QStringList& navigatorHints() const { return m_navigatorHints; }
    // What the keys of each navigator button are, in button order, for assistive tools.
    void setNavigatorKeyTexts(const QStringList& texts) { m_navigatorKeyTexts = texts; }

protected:
    DocumentWindow(QWidget* parent, Qt::WindowFlags flags);

    // Sets up the form: controls, connections. Runs once, from build().
    virtual void buildForm() = 0;

    // Two Escapes in a row, the first of which a box may have used to restore its own text,
    // cancel the edit of the visible view's record (its navigator's cancel).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // Makes the buttons one latching group in which all may be up; each one's hint is its
    // tool tip, as the form gives it.
    static void makeToolGroup(const QList<SpeedButton*>& buttons, int groupIndex);
    // Draws text and list boxes flat: no 3-D border, on the colour of the view they stand on.
    static void makeFlat(const QList<QWidget*>& boxes);

    // Connects a signal to a handler of this window; an error the handler raises is shown in
    // the error box and the program goes on. The signal's arguments are not passed on.
    template <typename Sender, typename Signal, typename Window>
    QMetaObject::Connection handle(Sender* sender, Signal signal, void (Window::*handler)())
    {
        Window* self = static_cast<Window*>(this);
        return connect(sender, signal, this, [self, handler] { guarded([self, handler] { (self->*handler)(); }); });
    }

private:
    bool m_built = false;
    QList<QWidget*> m_views;
    QStringList m_navigatorHints;
    QStringList m_navigatorKeyTexts;
    int m_escapes = 0;  // Escapes pressed in a row in this window
    bool m_watchingKeys = false;
};

} // namespace ui
