// The files window of a card and the viewer, driven as the clerk does: files dropped in from a
// file manager, a picture pasted, a file removed after the question and put back, the list
// following the card, PDF and multi-page TIFF pages turned and zoomed, other files handed to
// the system's program as a private copy. On both engines. With REGISTRON_SHOTS=DIR set, the
// window beside the card view and the viewer are saved as pictures there.
#include "common/dialogsink.h"
#include "common/enginesuite.h"
#include "common/testdb.h"
#include "data/attachments.h"
#include "data/dm1.h"
#include "db/database.h"
#include "files/fileswindow.h"
#include "files/viewer.h"
#include "incoming/form1.h"
#include "ui/speedbutton.h"
#include "ui_form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <sys/stat.h>

namespace {

// A PDF of `pages` pages, each with its number in large print.
QString makePdf(const QString& path, int pages)
{
    QPdfWriter w(path);
    w.setResolution(72);
    QPainter p(&w);
    for (int i = 0; i < pages; ++i) {
        if (i)
            w.newPage();
        p.setFont(QFont(QStringLiteral("Liberation Sans"), 40));
        p.drawText(QRect(0, 0, 500, 200), Qt::AlignCenter, QStringLiteral("Страница %1").arg(i + 1));
    }
    return path;
}

// An uncompressed TIFF with one grey page per value given, each page 40 x 30.
QByteArray makeTiff(const QVector<uchar>& greys)
{
    const int w = 40, h = 30;
    QByteArray out("II*\0\0\0\0\0", 8);
    const auto u16 = [&](QByteArray& b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto u32 = [&](QByteArray& b, quint32 v) { for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff)); };
    qint64 linkAt = 4;
    for (uchar g : greys) {
        const quint32 pixels = quint32(out.size());
        out.append(QByteArray(w * h, char(g)));
        if (out.size() % 2)
            out.append('\0');
        const quint32 ifd = quint32(out.size());
        for (int i = 0; i < 4; ++i)
            out[linkAt + i] = char((ifd >> (8 * i)) & 0xff);
        QByteArray d;
        const QVector<std::array<quint32, 3>> tags = {{256, 3, w}, {257, 3, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                                      {273, 4, pixels}, {277, 3, 1}, {278, 3, h}, {279, 4, w * h}};
        u16(d, quint16(tags.size()));
        for (const auto& t : tags) {
            u16(d, quint16(t[0]));
            u16(d, quint16(t[1]));
            u32(d, 1);
            if (t[1] == 3) {
                u16(d, quint16(t[2]));
                u16(d, 0);
            } else
                u32(d, t[2]);
        }
        linkAt = ifd + d.size();
        u32(d, 0);
        out.append(d);
    }
    return out;
}

QString write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

void drop(QWidget* target, const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    delete mime;
}

QStringList names(QTreeWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

void shot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("REGISTRON_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QCoreApplication::processEvents();
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace

class TstFiles : public EngineSuite {
    Q_OBJECT
protected:
    void initEngine() override
    {
        m_tdb = std::make_unique<TestDb>();
        m_tdb->execOther(QStringLiteral("INSERT INTO Doc_in (Regnom, Nom) VALUES ('101', 'а'), ('102', 'б')"));
        m_dm = std::make_unique<TDM1>();
        m_form = std::make_unique<TForm1>();
        m_form->build();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        // the files button of the card view opens the window beside the card
        auto* button = m_form->ui->Panel1->findChild<ui::SpeedButton*>(QStringLiteral("FilesButton"));
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->accessibleName(), QStringLiteral("Файлы карточки"));
        QTest::mouseClick(button, Qt::LeftButton);
        m_files = m_form->findChild<files::FilesWindow*>();
        QVERIFY(m_files && m_files->isVisible());
        m_dir = std::make_unique<QTemporaryDir>();
    }

private slots:
    void cleanup()
    {
        m_form.reset();
        m_dm.reset();
        m_tdb.reset();
        m_dir.reset();
    }

    // Dropped files are added to the card shown, listed with their type, size and who added
    // them; the list follows the card; another card's files are its own.
    void droppedFilesAreListedWithTheirCard()
    {
        DialogSink sink;
        const QString pdf = makePdf(m_dir->filePath(QStringLiteral("письмо.pdf")), 2);
        const QString txt = write(m_dir->filePath(QStringLiteral("заметка.txt")), "текст");
        drop(m_files, {pdf, txt, m_dir->path()});
        QCOMPARE(names(m_files->list()), (QStringList{QStringLiteral("письмо.pdf"), QStringLiteral("заметка.txt")}));
        QCOMPARE(sink.errors.size(), 1);  // the folder is refused, said once
        QVERIFY2(sink.errors[0].contains(QStringLiteral("папка")), qPrintable(sink.errors[0]));
        QCOMPARE(m_files->list()->topLevelItem(0)->text(1), QStringLiteral("PDF"));
        QCOMPARE(m_files->list()->topLevelItem(1)->text(2), QStringLiteral("10 байт"));
        QCOMPARE(m_files->list()->topLevelItem(1)->text(4), files::currentUser());
        QCOMPARE(m_files->cardLabel()->text(), QStringLiteral("Карточка № 101"));
        shot(m_form.get(), QStringLiteral("files-card-view"));
        shot(m_files, QStringLiteral("files-window"));

        DM1->T_in->next();
        QCOMPARE(m_files->cardLabel()->text(), QStringLiteral("Карточка № 102"));
        QCOMPARE(names(m_files->list()), QStringList());
        // added on another machine: listed at the next move
        {
            auto c = m_tdb->openOther();
            QBuffer b;
            b.setData("x");
            b.open(QIODevice::ReadOnly);
            files::add(*c, QStringLiteral("Doc_in"), DM1->T_inId->asInteger(), b, QStringLiteral("с другого места.txt"));
        }
        DM1->T_in->prior();
        DM1->T_in->next();
        QCOMPARE(names(m_files->list()), QStringList{QStringLiteral("с другого места.txt")});
        DM1->T_in->first();
        QCOMPARE(m_files->list()->topLevelItemCount(), 2);
        // a new card not yet saved takes no file, and says why
        DM1->T_in->insert();
        drop(m_files, {txt});
        QCOMPARE(sink.errors.size(), 2);
        QVERIFY2(sink.errors[1].contains(QStringLiteral("не записана")), qPrintable(sink.errors[1]));
        DM1->T_in->cancel();
    }

    // A picture pasted with Ctrl+V becomes a PNG file of the card.
    void aPastedPictureIsAdded()
    {
        DialogSink sink;
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(Qt::red);
        QApplication::clipboard()->setImage(img);
        QApplication::setActiveWindow(m_files);
        QVERIFY(QTest::qWaitForWindowActive(m_files));
        m_files->list()->setFocus();
        QTest::keyClick(m_files->list(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(sink.errors, QStringList());
        QCOMPARE(m_files->list()->topLevelItemCount(), 1);
        QVERIFY(m_files->list()->topLevelItem(0)->text(0).endsWith(QLatin1String(".png")));
        auto c = m_tdb->openOther();
        const QVector<files::Attachment> got = files::list(*c, QStringLiteral("Doc_in"), DM1->T_inId->asInteger());
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].type, QStringLiteral("image/png"));
        QImage back;
        QVERIFY(back.load(files::open(*c, got[0]).get(), "PNG"));
        QCOMPARE(back.pixelColor(10, 10), QColor(Qt::red));
    }

    // Removing asks first; "Cancel" keeps the file, "OK" removes it; the removed one is listed
    // among the removed and comes back.
    void removingAsksAndCanBeUndone()
    {
        DialogSink sink;
        drop(m_files, {write(m_dir->filePath(QStringLiteral("a.txt")), "a"), write(m_dir->filePath(QStringLiteral("b.txt")), "b")});
        m_files->list()->setCurrentItem(m_files->list()->topLevelItem(0));
        sink.answer = false;
        QTest::mouseClick(m_files->removeButton(), Qt::LeftButton);
        QCOMPARE(sink.questions.size(), 1);
        QVERIFY2(sink.questions[0].contains(QStringLiteral("«a.txt»")) && sink.questions[0].contains(QStringLiteral("90 дней")), qPrintable(sink.questions[0]));
        QCOMPARE(names(m_files->list()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
        sink.answer = true;
        QTest::mouseClick(m_files->removeButton(), Qt::LeftButton);
        QCOMPARE(names(m_files->list()), QStringList{QStringLiteral("b.txt")});
        QTest::mouseClick(m_files->removedBox(), Qt::LeftButton);
        QVERIFY(m_files->removedBox()->isChecked());
        QCOMPARE(names(m_files->list()), QStringList{QStringLiteral("a.txt")});
        QVERIFY(m_files->restoreButton()->isVisible() && !m_files->removeButton()->isEnabled());
        shot(m_files, QStringLiteral("files-removed"));
        QTest::mouseClick(m_files->restoreButton(), Qt::LeftButton);
        QCOMPARE(names(m_files->list()), QStringList());
        QTest::mouseClick(m_files->removedBox(), Qt::LeftButton);
        QCOMPARE(names(m_files->list()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
        // removed on another machine meanwhile: told, and the list shows what is there
        auto c = m_tdb->openOther();
        files::remove(*c, files::list(*c, QStringLiteral("Doc_in"), DM1->T_inId->asInteger()).at(0));
        m_files->list()->setCurrentItem(m_files->list()->topLevelItem(0));
        sink.clear();
        QTest::mouseClick(m_files->removeButton(), Qt::LeftButton);
        QCOMPARE(sink.errors.size(), 1);
        QCOMPARE(names(m_files->list()), QStringList{QStringLiteral("b.txt")});
    }

    // PDF and multi-page TIFF in the viewer: every page, moves by buttons and keys, zoom.
    void theViewerTurnsPagesAndZooms_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pages");
        QTest::newRow("pdf") << "скан.pdf" << 3;
        QTest::newRow("tiff") << "скан.tif" << 2;
    }
    void theViewerTurnsPagesAndZooms()
    {
        QFETCH(QString, name);
        QFETCH(int, pages);
        DialogSink sink;
        const QString path = m_dir->filePath(name);
        if (name.endsWith(QLatin1String(".pdf")))
            makePdf(path, pages);
        else
            write(path, makeTiff({40, 200}));
        drop(m_files, {path});
        m_files->list()->setCurrentItem(m_files->list()->topLevelItem(0));
        QTest::mouseClick(m_files->openButton(), Qt::LeftButton);
        QCOMPARE(sink.errors, QStringList());
        files::Viewer* v = m_files->viewer();
        QVERIFY(v && v->isVisible());
        QApplication::setActiveWindow(v);
        QVERIFY(QTest::qWaitForWindowActive(v));
        QCOMPARE(v->pageCount(), pages);
        QCOMPARE(v->page(), 0);
        const QImage first = v->pageImage();
        QVERIFY(!first.isNull());
        shot(v, QStringLiteral("viewer-") + QFileInfo(name).suffix());
        QTest::keyClick(v, Qt::Key_PageDown);
        QCOMPARE(v->page(), 1);
        QVERIFY(v->pageImage() != first);
        QTest::keyClick(v, Qt::Key_End);
        QCOMPARE(v->page(), pages - 1);
        QTest::keyClick(v, Qt::Key_PageDown);  // stays on the last
        QCOMPARE(v->page(), pages - 1);
        QTest::keyClick(v, Qt::Key_Home);
        QCOMPARE(v->page(), 0);
        const QSize size = v->pageImage().size();
        QTest::keyClick(v, Qt::Key_Plus, Qt::ControlModifier);
        QVERIFY(v->zoom() > 1.2);
        QVERIFY(v->pageImage().width() > size.width() * 1.2);
        if (name.endsWith(QLatin1String(".tif")))
            QCOMPARE(v->pageImage().pixelColor(3, 3).red(), 40);
        // printed into a PDF file, a page of print per page
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_dir->filePath(QStringLiteral("printed.pdf")));
        v->printTo(printer);
        QPdfDocument back;
        QCOMPARE(back.load(m_dir->filePath(QStringLiteral("printed.pdf"))), QPdfDocument::Error::None);
        QCOMPARE(back.pageCount(), pages);
        v->close();
    }

    // Another type goes to the system's program as a private copy: a name of the program's
    // making, the extension only from the safe list, readable by the user alone.
    void otherFilesOpenAsAPrivateCopy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("office file") << "Отчёт.odt" << ".odt";
        QTest::newRow("a program") << "счёт.desktop" << "";
        QTest::newRow("a script") << "письмо.pdf.sh" << "";
    }
    void otherFilesOpenAsAPrivateCopy()
    {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        DialogSink sink;
        QList<QUrl> opened;
        const auto old = files::FilesWindow::setExternalOpener([&](const QUrl& u) {
            opened << u;
            return true;
        });
        drop(m_files, {write(m_dir->filePath(name), "#!/bin/sh\necho hostile\n")});
        m_files->list()->setCurrentItem(m_files->list()->topLevelItem(0));
        QTest::keyClick(m_files->list(), Qt::Key_Return);
        files::FilesWindow::setExternalOpener(old);
        QCOMPARE(sink.errors, QStringList());
        QCOMPARE(opened.size(), 1);
        const QString copy = opened[0].toLocalFile();
        QCOMPARE(QFileInfo(copy).absolutePath(), files::FilesWindow::copiesFolder());
        QVERIFY2(QFileInfo(copy).fileName().startsWith(QStringLiteral("файл-")), qPrintable(copy));
        QCOMPARE(QFileInfo(copy).fileName().endsWith(suffix) && (suffix.isEmpty() ? !QFileInfo(copy).fileName().contains('.') : true), true);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(copy).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(int(QFileInfo(files::FilesWindow::copiesFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("#!/bin/sh\necho hostile\n"));
    }

private:
    std::unique_ptr<TestDb> m_tdb;
    std::unique_ptr<TDM1> m_dm;
    std::unique_ptr<TForm1> m_form;
    files::FilesWindow* m_files = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_MAIN(TstFiles)
#include "tst_files.moc"
