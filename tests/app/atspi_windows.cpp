// The program's windows on a demo database in a temporary directory, for a script that reads
// them through the accessibility bus as a screen reader does (tst_atspi.py). The script sends
// one command a line on standard input; each answer is one line "ok ..." or "error ...".
//
//   show FORM                  shows a window (not modally: the script keeps talking)
//   close FORM                 closes it
//   view FORM.WIDGET           shows the window on the view that holds the widget
//   text FORM.WIDGET           the text a display or a lookup box shows
//   key FORM.WIDGET            the code a lookup box holds
//   rows FORM.WIDGET           the row count of a grid or a list of lines
//   cell FORM.WIDGET ROW COL   a grid's or a list's cell text
//   header FORM.WIDGET COL     a grid's or a list's column title
//   names TABLE FIELD          the values of a reference table's field in key order, "|" between
//   count-in                   registers an incoming card on control; answers the new count
//   history                    changes the incoming register's current card and opens its
//                              history as Ctrl+H does; answers the window's title
//   preview                    opens the incoming register's preview
//   pages                      the page count of the open preview
//   popup FORM.WIDGET          drops a lookup box's list down
//   popup-state FORM.WIDGET    how the dropped-down list shows: "open=1 rows=7 entries=40 scrollbar=1 elide=right"
//   close-popup FORM.WIDGET    closes it
//   shot FILE                  saves a picture of the screen
//   quit
//
// Usage: registron-atspi-windows [--big ROWS]   (ROWS more incoming cards, written by SQL)
#include "app/form11.h"
#include "app/startup.h"
#include "common/dialogsink.h"
#include "common/testdb.h"
#include "data/dm1.h"
#include "db/sql.h"
#include "db/table.h"
#include "tools/demo.h"
#include "report/preview.h"
#include "reports/incoming.h"
#include "ui/application.h"
#include "ui/dbgrid.h"
#include "ui/dblookupcombobox.h"
#include "ui/dbtext.h"
#include "ui/linelist.h"
#include "ui/textview.h"
#include "ui/documentwindow.h"
#include "ui_form11.h"

#include <QAbstractItemView>
#include <QAction>
#include <QScrollBar>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

QPointer<report::PreviewWindow> g_preview;

void answer(const QString& s)
{
    std::cout << s.toStdString() << std::endl;
}

QWidget* topLevel(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

QWidget* widget(const QString& path)
{
    const QStringList p = path.split(QLatin1Char('.'));
    QWidget* top = topLevel(p.value(0));
    if (!top || p.size() < 2)
        return top;
    return top->findChild<QWidget*>(p.at(1));
}

QString oneLine(QString s) { return s.replace(QLatin1Char('\n'), QLatin1Char(' ')); }

QString run(const QStringList& cmd)
{
    const QString verb = cmd.value(0);
    QWidget* w = cmd.size() > 1 ? widget(cmd.at(1)) : nullptr;
    if (verb == QLatin1String("quit")) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return {};
    }
    if (verb == QLatin1String("count-in")) {
        db::Table* t = DM1->T_in;
        t->insert();
        static int serial = 0;
        DM1->T_inRegnom->setValue(QStringLiteral("А-%1").arg(++serial));
        DM1->T_inKontrol->setValue(TDM1::kOnControl);
        t->post();
        return Form11->ui->DBText1->text();
    }
    if (verb == QLatin1String("history")) {
        db::Table* t = DM1->T_in;
        t->edit();
        DM1->T_inNazvan->setValue(DM1->T_inNazvan->asString() + QStringLiteral(" (уточнено)"));
        t->post();
        QWidget* form = topLevel(QStringLiteral("Form1"));
        auto* command = form ? form->findChild<QAction*>(QStringLiteral("HistoryCommand")) : nullptr;
        if (!command)
            throw std::runtime_error("no history command");
        command->trigger();
        QWidget* h = topLevel(QStringLiteral("HistoryWindow"));
        if (!h)
            throw std::runtime_error("no history window");
        h->raise();
        h->activateWindow();
        return h->windowTitle();
    }
    if (verb == QLatin1String("preview")) {
        report::setPreviewCreatedHook([](report::PreviewWindow& pw) { g_preview = &pw; });
        QTimer::singleShot(0, qApp, [] { QuickReport12()->preview(); });
        return {};
    }
    if (verb == QLatin1String("pages")) {
        if (!g_preview)
            throw std::runtime_error("no preview is open");
        return QString::number(g_preview->pageCount());
    }
    if (verb == QLatin1String("names")) {
        auto c = db::openSqlite(QString::fromLocal8Bit(qgetenv("REGISTRON_ATSPI_DB")));
        auto st = c->prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY Id").arg(c->quote(cmd.value(2)), c->quote(cmd.value(1))));
        QStringList names;
        while (st->step())
            names << st->column(0).toString();
        return names.join(QLatin1Char('|'));
    }
    if (verb == QLatin1String("shot")) {
        QGuiApplication::primaryScreen()->grabWindow(0).save(cmd.value(1));
        return {};
    }
    if (!w)
        throw std::runtime_error("no such window or control: " + cmd.value(1).toStdString());
    if (verb == QLatin1String("show")) {
        w->show();
        w->raise();
        w->activateWindow();
        return {};
    }
    if (verb == QLatin1String("close")) {
        w->close();
        return {};
    }
    if (verb == QLatin1String("view")) {
        auto* doc = qobject_cast<ui::DocumentWindow*>(w->window());
        if (!doc)
            throw std::runtime_error("not in a document window");
        doc->show();
        for (QWidget* v : doc->views())
            if (v->isAncestorOf(w))
                doc->showView(v);
        doc->raise();
        doc->activateWindow();
        return {};
    }
    if (verb == QLatin1String("text")) {
        if (auto* t = qobject_cast<ui::DBText*>(w))
            return oneLine(t->text());
        if (auto* b = qobject_cast<ui::DBLookupComboBox*>(w))
            return oneLine(b->text());
        if (auto* l = qobject_cast<QLabel*>(w))
            return oneLine(l->text());
        if (auto* v = qobject_cast<ui::TextView*>(w))
            return oneLine(v->toPlainText());
    }
    if (auto* b = qobject_cast<ui::DBLookupComboBox*>(w)) {
        if (verb == QLatin1String("key"))
            return b->keyValue().toString();
        if (verb == QLatin1String("popup")) {
            b->setFocus();
            b->showPopup();
            return {};
        }
        if (verb == QLatin1String("popup-state")) {
            // what the dropped-down list looks like: its rows, its scroll bar, where it cuts names
            QAbstractItemView* v = b->view();
            const int rowHeight = qMax(1, v->sizeHintForRow(0));
            return QStringLiteral("open=%1 rows=%2 entries=%3 scrollbar=%4 elide=%5")
                .arg(v->isVisible())
                .arg(v->viewport()->height() / rowHeight)
                .arg(b->count())
                .arg(v->verticalScrollBar()->isVisible())
                .arg(v->textElideMode() == Qt::ElideRight ? QStringLiteral("right") : QStringLiteral("other"));
        }
        if (verb == QLatin1String("close-popup")) {
            b->hidePopup();
            return {};
        }
    }
    if (auto* g = qobject_cast<ui::DBGrid*>(w)) {
        if (verb == QLatin1String("rows"))
            return QString::number(g->rowCount());
        if (verb == QLatin1String("cell"))
            return oneLine(g->cellDisplayText(cmd.value(2).toLongLong(), cmd.value(3).toInt()));
        if (verb == QLatin1String("header"))
            return g->column(cmd.value(2).toInt()).title;
    }
    if (auto* l = qobject_cast<ui::LineList*>(w)) {
        if (verb == QLatin1String("rows"))
            return QString::number(l->rowCount());
        if (verb == QLatin1String("cell"))
            return oneLine(l->cellText(cmd.value(2).toInt(), cmd.value(3).toInt()));
        if (verb == QLatin1String("header"))
            return l->headerText(cmd.value(2).toInt());
    }
    throw std::runtime_error("unknown command: " + cmd.join(QLatin1Char(' ')).toStdString());
}

} // namespace

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    initApplication();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = app.arguments();
    const qint64 big = args.contains(QStringLiteral("--big")) ? args.value(args.indexOf(QStringLiteral("--big")) + 1).toLongLong() : 0;

    TestDb tdb(TestDb::sqlite, true);
    tools::fillDemo(tdb.dir());
    qputenv("REGISTRON_ATSPI_DB", tdb.file().toLocal8Bit());
    if (big > 0) {
        // many cards quickly: nothing reads them one by one, the grid over them only counts them
        tdb.execOther(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                     "INSERT INTO Doc_in (Nom, Date, Regnom, Nazvan) "
                                     "SELECT 'Б' || i, '2003-01-01', 'Б' || i, 'Письмо ' || i FROM n")
                          .arg(big));
    }
    DialogSink sink;
    if (startProgram() != 0) {
        answer(QStringLiteral("error the program did not start: ") + sink.texts.join(QLatin1String("; ")));
        return 1;
    }
    finishStartup();

    const auto perform = [&sink](const QStringList& cmd) {
        try {
            sink.clear();
            const QString r = run(cmd);
            if (!sink.texts.isEmpty())
                answer(QStringLiteral("error ") + oneLine(sink.texts.join(QLatin1String("; "))));
            else
                answer(QStringLiteral("ok ") + r);
        } catch (const std::exception& e) {
            answer(QStringLiteral("error ") + QString::fromUtf8(e.what()));
        }
    };
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        do {
            if (!std::getline(std::cin, line)) {
                input.setEnabled(false);
                QCoreApplication::quit();  // the script went away
                return;
            }
            const QStringList cmd = QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (!cmd.isEmpty())
                perform(cmd);
        } while (std::cin.rdbuf()->in_avail() > 0);
    });
    answer(QStringLiteral("ready"));
    const int rc = app.exec();
    endProgram();
    return rc;
}
