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
    bool confirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool on) { m_confirmDelete = on; }
    bool isFlat() const { return m_flat; }
    void setFlat(bool flat);

    QToolButton* button(Button b) const;
    // English name of a button, used when no hint is set.
    static QString defaultName(Button b);

    // Runs a button's command on the data set; engine errors propagate to the caller.
    void btnClick(Button b);

signals:
    // After a button's command has run.
    void clicked(ui::DBNavigator::Button button);

private:
    void updateButtons();
    void applyButtons();
    void updateTexts();
    void buttonPressed(Button b);

    db::CallbackLink m_link;
    QToolButton* m_buttons[ButtonCount] = {};
    QSet<Button> m_visible;
    QStringList m_hints;
    bool m_confirmDelete = true;
    CatchUp m_buttonsView;  // a hidden navigator's buttons are set when it is shown or asked
    bool m_flat = false;
};

} // namespace ui
