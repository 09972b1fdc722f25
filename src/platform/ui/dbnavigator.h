#pragma once
#include "catchup.h"

#include "db/lookuplink.h"
#include "fielddatalink.h"

#include <QSet>
#include <QStringList>
#include <QWidget>
#include <memory>

class QToolButton;

namespace ui {

// A row of record buttons over a data source: move, insert, delete, edit, post, cancel and
// refresh. Buttons are enabled by the data set's state; delete asks "Delete record?" first.
// For the keyboard the row is one stop of the Tab order: the arrows (and Home, End) move
// between its working buttons, Space or Enter presses one. A mouse click on a button leaves
// the focus where it was, in the box being edited.
class DBNavigator : public QWidget, public DataAware {
    Q_OBJECT
    Q_PROPERTY(QString dataSourceName READ dataSourceName WRITE setDataSourceName)
    Q_PROPERTY(QStringList hints READ hints WRITE setHints)
    Q_PROPERTY(bool confirmDelete READ confirmDelete WRITE setConfirmDelete)
    Q_PROPERTY(bool flat READ isFlat WRITE setFlat)
public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
    Q_ENUM(Button)
    static constexpr int ButtonCount = 10;
    static QSet<Button> allButtons();

    explicit DBNavigator(QWidget* parent = nullptr);
    ~DBNavigator() override;

    db::DataSource* dataSource() const;
    void setDataSource(db::DataSource* source);
    void resolve(QObject* dataModule) override;

    QSet<Button> visibleButtons() const { return m_visible; }
    void setVisibleButtons(const QSet<Button>& buttons);
    // Hints in button order (First ... Refresh), shown as tool tips; an empty hint shows none.
    QStringList hints() const { return m_hints; }
    void setHints(const QStringList& hints);
    // What each button's keys are, in button order, told to assistive tools with the button
    // (the hints stay as they are); an empty text tells none.
    QStringList keyTexts() const { return m_keyTexts; }
    void setKeyTexts(const QStringList& texts);
    bool confirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool on) { m_confirmDelete = on; }
    bool isFlat() const { return m_flat; }
    void setFlat(bool flat);

    QToolButton* button(Button b) const;
    // Puts w right after this row in the window's Tab order.
    void setTabOrderBefore(QWidget* w);
    // English name of a button, used when no hint is set.
    static QString defaultName(Button b);

    // Runs a button's command on the data set; engine errors propagate to the caller.
    void btnClick(Button b);

signals:
    // After a button's command has run.
    void clicked(ui::DBNavigator::Button button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The button Tab stops at: a working one, the one last used by the keys when it still works.
    void placeTabStop(int preferred);
    int neighbour(int from, int step) const;  // the next working button that way; -1 when none
    bool works(int i) const;  // enabled and shown
    void updateButtons();
    void applyButtons();
    void updateTexts();
    void buttonPressed(Button b);

    db::CallbackLink m_link;
    QToolButton* m_buttons[ButtonCount] = {};
    QSet<Button> m_visible;
    QStringList m_hints;
    QStringList m_keyTexts;
    int m_tabStop = First;
    bool m_confirmDelete = true;
    CatchUp m_buttonsView;  // a hidden navigator's buttons are set when it is shown or asked
    bool m_flat = false;
};

} // namespace ui
