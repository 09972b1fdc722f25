#include "fileswindow.h"

#include "viewer.h"

#include "data/attachments.h"
#include "data/clearedstore.h"
#include "db/database.h"
#include "db/datasource.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/table.h"
#include "ui/application.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace files {

namespace {

FilesWindow::Opener& opener()
{
    static FilesWindow::Opener o = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return o;
}

// The private folder of the copies handed to other programs: the user's alone, removed with
// everything in it when the program ends.
QTemporaryDir*& copies()
{
    static QTemporaryDir* d = nullptr;
    return d;
}
void dropCopies()
{
    delete copies();
    copies() = nullptr;
}

QString sizeText(qint64 n)
{
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    if (n < 1024)
        return QStringLiteral("%1 байт").arg(n);
    if (n < 1024 * 1024)
        return QStringLiteral("%1 КБ").arg(ru.toString(n / 1024.0, 'f', 1));
    return QStringLiteral("%1 МБ").arg(ru.toString(n / (1024.0 * 1024.0), 'f', 1));
}

QString typeText(const QString& mime)
{
    const QMimeType t = QMimeDatabase().mimeTypeForName(mime);
    if (!t.isValid())
        return mime;
    const QStringList suffixes = t.suffixes();
    return suffixes.isEmpty() ? t.comment() : suffixes.first().toUpper();
}

db::Connection& connectionOf(db::Table* t) { return t->database()->connection(); }

} // namespace

FilesWindow::Opener FilesWindow::setExternalOpener(Opener o) { return std::exchange(opener(), std::move(o)); }

QString FilesWindow::copiesFolder()
{
    if (!copies()) {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        copies() = new QTemporaryDir(QDir(base.isEmpty() ? QDir::tempPath() : base).filePath(QStringLiteral("registron-files-XXXXXX")));
        QFile::setPermissions(copies()->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qAddPostRoutine(dropCopies);
    }
    return copies()->path();
}

const QStringList& FilesWindow::safeExtensions()
{
    // documents and pictures that the desktop opens in a viewer or an office program; nothing
    // that a desktop would run or that carries scripts of its own (html, svg, desktop files)
    static const QStringList s = {QStringLiteral("pdf"),  QStringLiteral("txt"),  QStringLiteral("rtf"),  QStringLiteral("odt"),
                                  QStringLiteral("ods"),  QStringLiteral("odp"),  QStringLiteral("doc"),  QStringLiteral("docx"),
                                  QStringLiteral("xls"),  QStringLiteral("xlsx"), QStringLiteral("ppt"),  QStringLiteral("pptx"),
                                  QStringLiteral("csv"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                  QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("tif"),  QStringLiteral("tiff"),
                                  QStringLiteral("djvu"), QStringLiteral("webp")};
    return s;
}

FilesWindow::FilesWindow(db::Table* cards, const QString& alias, QWidget* parent)
    : QWidget(parent, Qt::Window), m_cards(cards), m_alias(alias), m_shown(new QVector<Attachment>)
{
    setWindowTitle(QStringLiteral("Файлы карточки"));
    setAccessibleName(windowTitle());
    resize(560, 300);
    setAcceptDrops(true);
    m_card = new QLabel;
    m_card->setAccessibleName(QStringLiteral("Карточка"));
    m_list = new QTreeWidget;
    m_list->setColumnCount(5);
    m_list->setHeaderLabels({QStringLiteral("Имя"), QStringLiteral("Тип"), QStringLiteral("Размер"), QStringLiteral("Добавлен"), QStringLiteral("Кем")});
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setAccessibleName(QStringLiteral("Файлы карточки"));
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setStretchLastSection(false);
    m_list->setColumnWidth(1, 60);
    m_list->setColumnWidth(2, 80);
    m_list->setColumnWidth(3, 120);
    m_list->setColumnWidth(4, 80);
    m_add = new QPushButton(QStringLiteral("Добавить..."));
    m_open = new QPushButton(QStringLiteral("Открыть"));
    m_save = new QPushButton(QStringLiteral("Сохранить как..."));
    m_remove = new QPushButton(QStringLiteral("Удалить"));
    m_restore = new QPushButton(QStringLiteral("Вернуть"));
    m_showRemoved = new QCheckBox(QStringLiteral("Удалённые"));
    m_showRemoved->setToolTip(QStringLiteral("Показать удалённые файлы карточки: их можно вернуть, пока они хранятся"));
    auto* buttons = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(m_add), static_cast<QWidget*>(m_open), static_cast<QWidget*>(m_save), static_cast<QWidget*>(m_remove)})
        buttons->addWidget(w);
    buttons->addStretch();
    buttons->addWidget(m_showRemoved);
    buttons->addWidget(m_restore);
    auto* hint = new QLabel(QStringLiteral("Перетащите файлы сюда или вставьте изображение (Ctrl+V)"));
    hint->setEnabled(false);
    auto* l = new QVBoxLayout(this);
    l->addWidget(m_card);
    l->addWidget(m_list);
    l->addWidget(hint);
    l->addLayout(buttons);

    const auto guard = [](auto fn) { return [fn] { ui::guarded(fn); }; };
    connect(m_add, &QPushButton::clicked, this, guard([this] { addWithDialog(); }));
    connect(m_open, &QPushButton::clicked, this, guard([this] { openCurrent(); }));
    connect(m_save, &QPushButton::clicked, this, guard([this] { saveCurrent(); }));
    connect(m_remove, &QPushButton::clicked, this, guard([this] { removeCurrent(); }));
    connect(m_restore, &QPushButton::clicked, this, guard([this] { restoreCurrent(); }));
    connect(m_showRemoved, &QCheckBox::toggled, this, guard([this] { reload(); }));
    connect(m_list, &QTreeWidget::itemActivated, this, guard([this] { m_showRemoved->isChecked() ? restoreCurrent() : openCurrent(); }));
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
    auto* paste = new QShortcut(QKeySequence::Paste, this);
    connect(paste, &QShortcut::activated, this, guard([this] { addMime(QGuiApplication::clipboard()->mimeData()); }));
    auto* del = new QShortcut(QKeySequence::Delete, m_list);
    connect(del, &QShortcut::activated, this, guard([this] { removeCurrent(); }));

    // the card the view shows: the list follows every move and every save of the register
    m_source = new db::DataSource(this);
    m_source->setDataSet(cards);
    connect(m_source, &db::DataSource::dataSetChanged, this, [this] { if (isVisible()) ui::guarded([this] { reload(); }); });
    connect(m_source, &db::DataSource::dataSetScrolled, this, [this] { if (isVisible()) ui::guarded([this] { reload(); }); });
    connect(m_source, &db::DataSource::activeChanged, this, [this] { if (isVisible()) ui::guarded([this] { reload(); }); });
    updateButtons();
}

FilesWindow::~FilesWindow() { delete m_shown; }

Viewer* FilesWindow::viewer() const { return m_viewer.data(); }

bool FilesWindow::card(QString* place, qint64* id, QString* why) const
{
    if (!m_cards->active() || m_cards->isEmpty()) {
        *why = QStringLiteral("Нет карточки, к которой можно добавить файлы");
        return false;
    }
    if (m_cards->state() == db::DataSetState::Insert) {
        *why = QStringLiteral("Карточка ещё не записана: запишите её, затем добавьте файлы");
        return false;
    }
    const db::Field* f = m_cards->findField(QStringLiteral("Id"));
    if (!f || f->isNull()) {
        *why = QStringLiteral("Карточка ещё не записана: запишите её, затем добавьте файлы");
        return false;
    }
    *place = m_cards->database()->resolveTable(m_cards->tableName());
    *id = f->asInteger();
    return true;
}

void FilesWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    ui::guarded([this] { reload(); });
}

void FilesWindow::reload()
{
    m_list->clear();
    m_shown->clear();
    QString place, why;
    qint64 id = 0;
    db::Connection& c = connectionOf(m_cards);
    if (!files::available(c)) {
        m_card->setText(files::unavailableMessage());
        m_card->setWordWrap(true);
        updateButtons();
        return;
    }
    if (!card(&place, &id, &why)) {
        m_card->setText(why);
        updateButtons();
        return;
    }
    const db::Field* label = m_cards->findField(QStringLiteral("Regnom"));
    if (!label)
        label = m_cards->findField(QStringLiteral("Ish_N"));
    m_card->setText(label && !label->isNull() ? QStringLiteral("Карточка № %1").arg(label->asString()) : QStringLiteral("Карточка без номера"));
    *m_shown = files::list(c, place, id, m_showRemoved->isChecked());
    for (const Attachment& a : std::as_const(*m_shown)) {
        const QDateTime when = m_showRemoved->isChecked() ? a.removedAt : a.addedAt;
        auto* item = new QTreeWidgetItem({a.name, typeText(a.type), sizeText(a.size), when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                                          m_showRemoved->isChecked() ? a.removedBy : a.addedBy});
        item->setToolTip(0, QStringLiteral("%1\nSHA-256 %2").arg(a.name, a.hash));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        m_list->addTopLevelItem(item);
    }
    m_list->headerItem()->setText(3, m_showRemoved->isChecked() ? QStringLiteral("Удалён") : QStringLiteral("Добавлен"));
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    setWindowTitle(QStringLiteral("Файлы карточки (%1)").arg(m_showRemoved->isChecked() ? files::countOf(c, place, id) : m_shown->size()));
    updateButtons();
}

void FilesWindow::updateButtons()
{
    const bool removed = m_showRemoved->isChecked();
    const bool any = m_list->currentItem() != nullptr;
    m_add->setEnabled(!removed);
    m_open->setEnabled(any && !removed);
    m_save->setEnabled(any);
    m_remove->setEnabled(any && !removed);
    m_restore->setVisible(removed);
    m_restore->setEnabled(any && removed);
}

bool FilesWindow::current(Attachment* out) const
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0 || row >= m_shown->size())
        return false;
    *out = m_shown->at(row);
    return true;
}

int FilesWindow::addDevice(QIODevice& in, const QString& name)
{
    QString place, why;
    qint64 id = 0;
    if (!card(&place, &id, &why))
        throw db::DbError(why);
    AddOptions o;
    o.limit = limitBytes(m_alias);
    std::unique_ptr<QProgressDialog> progress;
    if (!in.isSequential() && in.size() > 4 * kPartSize) {
        // a big file goes in with a window that shows how far and can stop it
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Добавляется «%1»...").arg(cleanName(name)), QStringLiteral("Отменить"), 0, 1000, this);
        progress->setWindowTitle(QStringLiteral("Файлы карточки"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(300);
        o.progress = [&](qint64 done, qint64 total) {
            progress->setValue(total > 0 ? int(done * 1000 / total) : 0);
            QCoreApplication::processEvents();
            return !progress->wasCanceled();
        };
    }
    files::add(connectionOf(m_cards), place, id, in, name, o);
    return 1;
}

int FilesWindow::addPaths(const QStringList& paths)
{
    int added = 0;
    QStringList refused;
    for (const QString& p : paths) {
        try {
            QFile f(p);
            if (QFileInfo(p).isDir())
                throw db::DbError(QStringLiteral("«%1» — папка, а не файл; она не добавлена").arg(cleanName(QFileInfo(p).fileName())));
            if (!f.open(QIODevice::ReadOnly))
                throw db::DbError(QStringLiteral("Файл «%1» не открывается: %2").arg(cleanName(QFileInfo(p).fileName()), f.errorString()));
            added += addDevice(f, QFileInfo(p).fileName());
        } catch (const db::DbError& e) {
            refused << e.message();
        }
    }
    ui::guarded([this] { reload(); });
    if (!refused.isEmpty())
        ui::showError(refused.join(QLatin1Char('\n')));
    return added;
}

int FilesWindow::addMime(const QMimeData* mime)
{
    if (!mime)
        return 0;
    if (mime->hasUrls()) {
        QStringList paths;
        for (const QUrl& u : mime->urls())
            if (u.isLocalFile())
                paths << u.toLocalFile();
        if (!paths.isEmpty())
            return addPaths(paths);
    }
    if (mime->hasImage()) {
        const QImage img = qvariant_cast<QImage>(mime->imageData());
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
        b.close();
        b.open(QIODevice::ReadOnly);
        const QString name = QStringLiteral("Вставка %1.png").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
        const int n = addDevice(b, name);
        reload();
        return n;
    }
    throw db::DbError(QStringLiteral("В буфере обмена нет ни изображения, ни файлов"));
}

void FilesWindow::addWithDialog()
{
    QString place, why;
    qint64 id = 0;
    if (!card(&place, &id, &why))
        throw db::DbError(why);
    const QStringList paths = QFileDialog::getOpenFileNames(this, QStringLiteral("Добавить файлы к карточке"));
    if (!paths.isEmpty())
        addPaths(paths);
}

void FilesWindow::openCurrent()
{
    Attachment a;
    if (!current(&a))
        return;
    db::Connection& c = connectionOf(m_cards);
    if (Viewer::shows(a.type)) {
        auto* v = new Viewer;
        if (!v->load(files::open(c, a), a.type, a.name)) {
            const QString why = v->error();
            delete v;
            throw db::DbError(why);
        }
        m_viewer = v;
        ui::showModeless(v);
        return;
    }
    // another program reads a private copy, named by the program: the clerk's name of the
    // file is never a path, and an extension only from the safe list
    const QString ext = QFileInfo(a.name).suffix().toLower();
    const QString name = QStringLiteral("файл-%1%2").arg(a.id).arg(safeExtensions().contains(ext) ? QLatin1Char('.') + ext : QString());
    const QString path = QDir(copiesFolder()).filePath(name);
    QFile::remove(path);
    files::saveTo(c, a, path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!opener()(QUrl::fromLocalFile(path)))
        throw db::DbError(QStringLiteral("Для файла «%1» в системе нет программы, которая его открывает; сохраните его и откройте сами").arg(a.name));
}

void FilesWindow::saveCurrent()
{
    Attachment a;
    if (!current(&a))
        return;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить файл"), QDir::home().filePath(a.name));
    if (!path.isEmpty())
        files::saveTo(connectionOf(m_cards), a, path);
}

void FilesWindow::removeCurrent()
{
    Attachment a;
    if (!current(&a) || m_showRemoved->isChecked())
        return;
    if (!ui::ask(QStringLiteral("Удалить файл «%1» из карточки?\nЕго можно будет вернуть в течение %2 дней.").arg(a.name).arg(cleared::keepDays(m_alias))))
        return;
    try {
        files::remove(connectionOf(m_cards), a);
    } catch (...) {
        reload();
        throw;
    }
    reload();
}

void FilesWindow::restoreCurrent()
{
    Attachment a;
    if (!current(&a) || !m_showRemoved->isChecked())
        return;
    try {
        files::undoRemove(connectionOf(m_cards), a.id);
    } catch (...) {
        reload();
        throw;
    }
    reload();
}

void FilesWindow::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls() || e->mimeData()->hasImage())
        e->acceptProposedAction();
}

void FilesWindow::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasUrls() || e->mimeData()->hasImage())
        e->acceptProposedAction();
}

void FilesWindow::dropEvent(QDropEvent* e)
{
    e->acceptProposedAction();
    ui::guarded([&] { addMime(e->mimeData()); });
}

} // namespace files

#include "ui/speedbutton.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace files {

QIcon paperClip()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x60), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath clip;
    clip.moveTo(10.5, 5);
    clip.lineTo(10.5, 11.5);
    clip.arcTo(6.5, 9.5, 4, 4, 0, -180);
    clip.lineTo(6.5, 3.5);
    clip.arcTo(6.5, 1, 6, 5, 180, -180);
    clip.lineTo(12.5, 12);
    clip.arcTo(4.5, 8, 8, 7, 0, -180);
    clip.lineTo(4.5, 5);
    p.drawPath(clip);
    return QIcon(pm);
}

ui::SpeedButton* addFilesCommand(QWidget* owner, QWidget* panel, const QRect& place, QMenu* menu, std::function<db::Table*()> cards, const QString& alias)
{
    auto* button = new ui::SpeedButton(panel);
    button->setObjectName(QStringLiteral("FilesButton"));
    button->setGeometry(place);
    button->setIcon(paperClip());
    button->setHint(QStringLiteral("Файлы карточки"));
    button->setAccessibleName(QStringLiteral("Файлы карточки"));
    button->show();
    auto* window = new QPointer<FilesWindow>;
    QObject::connect(button, &QObject::destroyed, [window] { delete window; });
    const auto open = [owner, cards, alias, window] {
        ui::guarded([&] {
            if (!*window) {
                db::Table* t = cards();
                if (!t)
                    throw db::DbError(QStringLiteral("Таблица карточек не открыта"));
                *window = new FilesWindow(t, alias, owner);
            }
            ui::showModeless(*window);
            (*window)->activateWindow();
        });
    };
    QObject::connect(button, &QAbstractButton::clicked, owner, open);
    if (menu) {
        menu->addSeparator();
        QAction* a = menu->addAction(QStringLiteral("Файлы карточки..."));
        a->setObjectName(QStringLiteral("FilesAction"));
        QObject::connect(a, &QAction::triggered, owner, open);
    }
    return button;
}

} // namespace files
