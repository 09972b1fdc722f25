#pragma once
#include "ui/dbnavigator.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

class QCloseEvent;
class QShowEvent;

namespace db {
class DataSet;
}

// What every reference book editor shares: a window with a title bar and a close box only,
// centred over the launcher whenever it is shown, bound by name to the data module, and
// closed only once the row it leaves in editing has been saved or dropped.
class RefBookWindow : public QWidget {
    Q_OBJECT
public:
    // The window every editor is centred over when shown (the launcher); without one, or once
    // it is gone, the editors are centred on the screen.
    static void setLauncher(QWidget* launcher);
    static QWidget* launcher();

    // Binds the form's controls to the data module's data sources by name.
    void resolve(QObject* dataModule);

    // The table the editor works on, through its navigator's data source; null before binding.
    db::DataSet* dataSet() const;
    ui::DBNavigator* navigator() const { return m_navigator; }

    // Pending record check before the window goes: a changed row is saved, an untouched one
    // dropped. A refused save is shown and keeps the window open, so no typing is lost.
    void FormCloseQuery(bool& canClose);
    void FormShow();

protected:
    // A fixed dialog frame keeps the size the form was laid out with; a resizable one can be
    // dragged.
    RefBookWindow(QWidget* parent, bool resizable);

    // Called by the subclass once its form is set up: the navigator shows only these buttons,
    // without hints; the controls are bound when the data module already exists.
    void finishSetup(ui::DBNavigator* navigator, const QSet<ui::DBNavigator::Button>& buttons);

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void centreOverLauncher();

    ui::DBNavigator* m_navigator = nullptr;
    bool m_resizable = false;
    static QPointer<QWidget> s_launcher;
};
