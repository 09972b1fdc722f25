#pragma once
// The window of a card's files, opened from a card view beside it (it takes no input away from
// the card): the files listed with their type, size, when and by whom they were added; added by
// dragging them in from a file manager, through "Добавить..." or by pasting a picture or copied
// files; opened in the program's viewer (PDF, pictures) or the system's program; saved; removed
// after a question, and put back from the removed ones. It follows the card the view shows.
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QMimeData;
class QPushButton;
class QTemporaryDir;
class QTreeWidget;

namespace db {
class DataSource;
class Table;
}

namespace files {

struct Attachment;
class Viewer;

class FilesWindow : public QWidget {
    Q_OBJECT
public:
    // The files of the current card of `cards` (a register or archive of the data module),
    // whose database's alias is `alias`.
    FilesWindow(db::Table* cards, const QString& alias, QWidget* parent = nullptr);
    ~FilesWindow() override;

    // How a file of a type the viewer does not show is opened; by default the system's program.
    using Opener = std::function<bool(const QUrl&)>;
    static Opener setExternalOpener(Opener opener);
    // The folder of the private copies handed to the system's programs (removed at the end).
    static QString copiesFolder();
    // The extensions a private copy keeps; any other copy is named without one.
    static const QStringList& safeExtensions();

    QTreeWidget* list() const { return m_list; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* restoreButton() const { return m_restore; }
    QCheckBox* removedBox() const { return m_showRemoved; }
    QLabel* cardLabel() const { return m_card; }
    // the viewer opened last, while it is open
    Viewer* viewer() const;

    // The list again as stored now.
    void reload();
    // Adds the files at these paths (the dialog's, the dropped, the pasted); each refused one is
    // told, the others are added. Returns how many were added.
    int addPaths(const QStringList& paths);
    // A picture or files from the clipboard (or any mime data).
    int addMime(const QMimeData* mime);
    void addWithDialog();
    void openCurrent();
    void saveCurrent();
    void removeCurrent();
    void restoreCurrent();

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool current(Attachment* out) const;
    // the card shown, or false (with the reason) when there is none stored to keep files with
    bool card(QString* place, qint64* id, QString* why) const;
    int addDevice(QIODevice& in, const QString& name);
    void updateButtons();

    db::Table* m_cards;
    QString m_alias;
    db::DataSource* m_source;
    QTreeWidget* m_list;
    QLabel* m_card;
    QPushButton *m_add, *m_open, *m_save, *m_remove, *m_restore;
    QCheckBox* m_showRemoved;
    QVector<Attachment>* m_shown;
    QPointer<Viewer> m_viewer;
};

} // namespace files

class QMenu;
class QRect;
namespace ui {
class SpeedButton;
}

namespace files {

// The command that opens the files of the current card of `cards` in a window beside `owner`:
// a small button with a paper clip laid on `panel` at `place` (where the form leaves room) and
// an item at the end of `menu`. The window is made at the first use, as a child of owner.
// `cards` is asked at the first use (the data module may not exist yet when the form is built).
ui::SpeedButton* addFilesCommand(QWidget* owner, QWidget* panel, const QRect& place, QMenu* menu, std::function<db::Table*()> cards,
                                 const QString& alias);
// The picture of that button.
QIcon paperClip();

} // namespace files
