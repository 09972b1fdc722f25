// Shows every reference book editor over demo data and saves a picture of each, to look at
// their layout: refbooks_shots [directory], run under xvfb-run.
#include "common/testdb.h"
#include "data/dm1.h"
#include "refbooks/form7.h"
#include "refbooks/form9.h"
#include "refbooks/gridbooks.h"
#include "tools/demo.h"
#include "ui/application.h"

#include <QDir>
#include <QFont>
#include <QTest>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    TestDb tdb;
    tools::fillDemo(tdb.dir());
    TDM1 dm;
    QWidget launcher;
    launcher.setFixedSize(323, 164);
    launcher.move(0, 0);
    launcher.show();
    RefBookWindow::setLauncher(&launcher);

    std::vector<std::pair<const char*, std::unique_ptr<RefBookWindow>>> editors;
    editors.emplace_back("form4", std::make_unique<TForm4>());
    editors.emplace_back("form5", std::make_unique<TForm5>());
    editors.emplace_back("form6", std::make_unique<TForm6>());
    editors.emplace_back("form7", std::make_unique<TForm7>());
    editors.emplace_back("form8", std::make_unique<TForm8>());
    editors.emplace_back("form9", std::make_unique<TForm9>());
    editors.emplace_back("form22", std::make_unique<TForm22>());
    int rc = 0;
    for (auto& [name, w] : editors) {
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            rc = 1;
        QTest::qWait(100);
        const QString file = QDir(out).filePath(QStringLiteral("refbooks-%1.png").arg(QLatin1String(name)));
        if (!w->grab().save(file))
            rc = 1;
        std::printf("%s %dx%d at %d,%d\n", qPrintable(file), w->width(), w->height(), w->frameGeometry().x(), w->frameGeometry().y());
        w->close();
    }
    return rc;
}
