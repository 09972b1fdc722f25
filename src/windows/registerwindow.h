#pragma once
#include "ui/documentwindow.h"

#include <QStringList>

class QAction;
class QDateEdit;
class QMenu;
namespace db {
class Table;
}

// What the program's two document windows share: their frame (system menu and minimise, no
// maximise), the navigator hints, the date format they set for the whole program, the tool-bar
// date, the card commands with their keys, and the help, about and reference book windows they
// open. Which windows those are is set once by start-up, after every window exists.
//
// The card keys: Ctrl+S (or Ctrl+Enter) saves the record of the visible view, Ctrl+N (or
// Insert, outside a text box) starts a new one, Escape twice cancels its edit, Ctrl+P prints the
// card. They stand in the window's menu beside their commands and are told with the navigator's
// buttons to assistive tools; the navigator's hints stay as the form gives them.
class RegisterWindow : public ui::DocumentWindow {
    Q_OBJECT
public:
    // The windows a document window opens; any of them may be missing (null).
    struct Links {
        QWidget* help = nullptr;
        QWidget* about = nullptr;
        QWidget* authors = nullptr;
        QWidget* types = nullptr;
        QWidget* executors = nullptr;
        QWidget* constants = nullptr;
        QWidget* firstResolution = nullptr;
        QWidget* secondResolution = nullptr;
        QWidget* clients = nullptr;
        QWidget* queries = nullptr;  // the incoming queries dialog
        QWidget* search = nullptr;   // the search of documents
    };
    void setLinks(const Links& links) { m_links = links; }
    const Links& links() const { return m_links; }

    // The hints of a document window's record navigators, in button order.
    static const QStringList& cardNavigatorHints();
    // What the keys of the navigators' buttons are, in button order.
    static const QStringList& cardNavigatorKeyTexts();
    // The short date format every date of the program is shown and typed in.
    static void setProgramDateFormat();

protected:
    explicit RegisterWindow(QWidget* parent = nullptr);

    // The window's outer size as its form gives it, frame included: the window itself is that
    // less the usual frame (borders, caption).
    void setOuterSize(const QSize& outer);
    static QSize usualFrame() { return {8, 29}; }

    // Today's date in the tool-bar date picker, which stays inside the tool bar's right edge.
    void setupDatePicker(QDateEdit* picker);
    // Adds the card commands, with their keys, at the end of the window's menu.
    void addCardCommands(QMenu* menu);
    // Adds "Поиск документов..." (Ctrl+F) to the menu: the search window, shown beside this one.
    void addSearchCommand(QMenu* menu);
    void showSearch();
    // Brings this window forward on the card whose Id is id in table, with the view shown; the
    // table's order and the search boxes stay as they were. Throws when the card is gone.
    void bringForwardOn(db::Table* table, qint64 id, QWidget* view);
    // The card commands. Save and cancel act as the visible view's navigator does; a new card
    // and the print are the window's own (by default a new card is the navigator's insert, and
    // there is nothing to print).
    void saveCard();
    void cancelCard();
    virtual void newCard();
    virtual void printCard() {}
    // Tab order and focus for the keyboard: push buttons of the views are reached with Tab and
    // pressed with Space or Enter; a click still leaves the focus in the box being edited.
    static void takeKeyboardFocus(const QList<QWidget*>& buttons);

    // Help and about are shown without a modal loop; an editor modally, until it is closed.
    void showHelp();
    void showAbout();
    void showEditor(QWidget* editor);

    // A click on a search box: the pending record checked, the table in the box's order.
    static void orderForSearch(db::Table* table, const QString& index);
    // A search typed into a box: the nearest key in the box's order (also when the box was
    // never clicked and the table still stands in another order or in none).
    static void searchBy(db::Table* table, const QString& index, const QString& text);
    // Before a card is printed: what its boxes hold is saved, so the card printed is the one
    // the clerk sees and the one stored. A refused save throws (nothing is printed then) and
    // leaves the card in editing with what was typed.
    static void saveForPrint(db::Table* table);

private:
    void insertKey();

    Links m_links;
};
