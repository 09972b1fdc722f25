// The Debian package, made from this build tree as scripts/package.sh makes it: what it
// installs and where, what it depends on, the desktop entry, the catalogue entry, the manual
// pages, and the installed commands working from a root of their own.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

struct Run {
    int rc = -1;
    QString out, err;
};

Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
        int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted()) {
        r.err = QStringLiteral("%1 did not start: %2").arg(program, p.errorString());
        return r;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("%1 did not finish").arg(program);
        return r;
    }
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString described(const Run& r) { return QStringLiteral("exit %1\n%2\n%3").arg(r.rc).arg(r.out, r.err); }

const QStringList kCommands = {QStringLiteral("registron"), QStringLiteral("registron-db"), QStringLiteral("registron-print")};
const QList<int> kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

// An environment without a screen, pointed at directories of the test's own.
QProcessEnvironment bareEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_LIBRARY_PATH"})
        env.remove(QString::fromLatin1(v));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    return env;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_deb, m_root;
    QMap<QString, QString> m_fields;

    QString installed(const QString& path) const { return m_root + QLatin1Char('/') + path; }
    QString field(const QString& name) const { return m_fields.value(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        const Run made = run(QStringLiteral(REGISTRON_SOURCE_DIR "/scripts/package.sh"),
                             {QStringLiteral(REGISTRON_BUILD_DIR), m_tmp.filePath(QStringLiteral("out"))});
        QVERIFY2(made.rc == 0, qPrintable(described(made)));
        m_deb = made.out.trimmed().split(QLatin1Char('\n')).last();
        const Run arch = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
        QCOMPARE(QFileInfo(m_deb).fileName(), QStringLiteral("registron_%1_%2.deb").arg(QStringLiteral(EXPECTED_VERSION), arch.out.trimmed()));
        QVERIFY(QFileInfo(m_deb).isFile());

        m_root = m_tmp.filePath(QStringLiteral("root"));
        const Run x = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), m_deb, m_root});
        QVERIFY2(x.rc == 0, qPrintable(described(x)));

        const Run f = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb});
        QVERIFY2(f.rc == 0, qPrintable(described(f)));
        QString name;
        for (const QString& line : f.out.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1Char(' ')) && !name.isEmpty())
                m_fields[name] += QLatin1Char('\n') + line.mid(1);
            else if (const int colon = line.indexOf(QLatin1Char(':')); colon > 0)
                m_fields[name = line.left(colon)] = line.mid(colon + 1).trimmed();
        }
    }

    // ---- what goes where

    void filesInTheirPlaces_data()
    {
        QTest::addColumn<QString>("path");
        for (const QString& c : kCommands)
            QTest::newRow(qPrintable(c)) << QStringLiteral("usr/bin/") + c;
        for (const QString& c : kCommands)
            QTest::newRow(qPrintable(c + QStringLiteral("(1)"))) << QStringLiteral("usr/share/man/man1/%1.1.gz").arg(c);
        QTest::newRow("desktop entry") << QStringLiteral("usr/share/applications/registron.desktop");
        QTest::newRow("metainfo") << QStringLiteral("usr/share/metainfo/example.registron.registron.metainfo.xml");
        QTest::newRow("scalable icon") << QStringLiteral("usr/share/icons/hicolor/scalable/apps/registron.svg");
        for (int s : kIconSizes)
            QTest::newRow(qPrintable(QStringLiteral("icon %1").arg(s))) << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/registron.png").arg(s);
        QTest::newRow("screenshot") << QStringLiteral("usr/share/registron/screenshots/incoming.png");
        QTest::newRow("PDF module") << QStringLiteral("usr/lib/registron/libregistron-pdf.so");
        QTest::newRow("copyright") << QStringLiteral("usr/share/doc/registron/copyright");
        QTest::newRow("changelog") << QStringLiteral("usr/share/doc/registron/changelog.gz");
    }
    void filesInTheirPlaces()
    {
        QFETCH(QString, path);
        const QFileInfo fi(installed(path));
        QVERIFY2(fi.isFile(), qPrintable(path));
        QVERIFY(fi.size() > 0);
        if (path.startsWith(QLatin1String("usr/bin/")))
            QVERIFY(fi.isExecutable());
    }

    // The viewer loads its PDF module from the library folder beside the programs' own.
    void pdfModuleWhereTheProgramLooks()
    {
        QLibrary lib(QDir::cleanPath(installed(QStringLiteral("usr/bin/../lib/registron/libregistron-pdf.so"))));
        QVERIFY2(lib.resolve("registron_pdf_pages_new"), qPrintable(lib.errorString()));
    }

    // Only the three commands, the modules they load and their shared files: no test,
    // benchmark, static library or header.
    void nothingElseInstalled()
    {
        static const QRegularExpression allowed(QStringLiteral(
            "^usr/(bin/registron(-db|-print)?|lib/registron/libregistron-[a-z]+\\.so|share/(applications/registron\\.desktop|metainfo/[^/]+\\.metainfo\\.xml|"
            "icons/hicolor/[^/]+/apps/registron\\.(png|svg)|man/man1/registron(-db|-print)?\\.1\\.gz|doc/registron/[^/]+|"
            "registron/.+))$"));
        QStringList stray;
        for (QDirIterator it(m_root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();) {
            const QString rel = QDir(m_root).relativeFilePath(it.next());
            if (!allowed.match(rel).hasMatch())
                stray << rel;
        }
        QVERIFY2(stray.isEmpty(), qPrintable(stray.join(QLatin1Char('\n'))));
    }

    // The installed program takes nothing from the tree it was built in: no path of it in any
    // file (a run path, a resource or translation directory compiled in).
    void noPathOfTheBuildTree()
    {
        const QList<QByteArray> trees = {QByteArrayLiteral(REGISTRON_BUILD_DIR), QByteArrayLiteral(REGISTRON_SOURCE_DIR)};
        QStringList found;
        for (QDirIterator it(m_root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            for (const QByteArray& t : trees)
                if (bytes.contains(t))
                    found << QDir(m_root).relativeFilePath(f.fileName()) + QStringLiteral(": ") + QString::fromUtf8(t);
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        for (const QString& c : kCommands) {
            const Run d = run(QStringLiteral("readelf"), {QStringLiteral("-d"), installed(QStringLiteral("usr/bin/") + c)});
            QVERIFY2(d.rc == 0, qPrintable(described(d)));
            QVERIFY2(!d.out.contains(QLatin1String("RPATH")) && !d.out.contains(QLatin1String("RUNPATH")), qPrintable(d.out));
        }
    }

    void iconsAtTheirSizes()
    {
        for (int s : kIconSizes) {
            QImageReader r(installed(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/registron.png").arg(s)));
            QCOMPARE(r.format(), QByteArray("png"));
            QCOMPARE(r.size(), QSize(s, s));
        }
    }

    // ---- the package's own description

    void controlFields()
    {
        const Run arch = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
        QCOMPARE(field(QStringLiteral("Package")), QStringLiteral("registron"));
        QCOMPARE(field(QStringLiteral("Version")), QStringLiteral(EXPECTED_VERSION));
        QCOMPARE(field(QStringLiteral("Architecture")), arch.out.trimmed());
        QVERIFY2(QRegularExpression(QStringLiteral("^.+ <[^@ ]+@[^@ ]+>$")).match(field(QStringLiteral("Maintainer"))).hasMatch(),
                 qPrintable(field(QStringLiteral("Maintainer"))));
        QVERIFY(field(QStringLiteral("Installed-Size")).toInt() > 0);
        const QString description = field(QStringLiteral("Description"));
        QVERIFY2(description.contains(QLatin1String("registers an office's incoming and outgoing correspondence")), qPrintable(description));
        QVERIFY2(description.contains(QStringLiteral("входящей")), qPrintable(description));
    }

    // Every library a command is linked with comes from a package the package depends on, as
    // dpkg-shlibdeps reads them off the binaries; the server's client library, loaded only
    // for a server database, is recommended, not required.
    void dependenciesFromTheBinaries()
    {
        const auto names = [](const QString& list) {
            QStringList out;
            for (const QString& alt : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
                out << alt.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
            return out;
        };
        const QStringList depends = names(field(QStringLiteral("Depends")));
        const QStringList recommends = names(field(QStringLiteral("Recommends")));
        QVERIFY2(recommends.contains(QLatin1String("libpq5")), qPrintable(field(QStringLiteral("Recommends"))));
        QVERIFY2(recommends.contains(QLatin1String("qt6-translations-l10n")), qPrintable(field(QStringLiteral("Recommends"))));
        QVERIFY2(!depends.contains(QLatin1String("libpq5")), qPrintable(field(QStringLiteral("Depends"))));
        QVERIFY2(depends.contains(QLatin1String("fonts-liberation")), qPrintable(field(QStringLiteral("Depends"))));
        for (const QString& c : kCommands) {
            const Run l = run(QStringLiteral("ldd"), {installed(QStringLiteral("usr/bin/") + c)});
            QVERIFY2(l.rc == 0, qPrintable(described(l)));
            const Run needed = run(QStringLiteral("readelf"), {QStringLiteral("-d"), installed(QStringLiteral("usr/bin/") + c)});
            static const QRegularExpression neededRe(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]"));
            for (auto m = neededRe.globalMatch(needed.out); m.hasNext();) {
                const QString lib = m.next().captured(1);
                // "libX.so.6 => /path (address)", or the loader's "/path/ld-linux.so.2 (address)"
                const QRegularExpression where(QStringLiteral("^\\s*(?:%1 => )?(/\\S*%1) ").arg(QRegularExpression::escape(lib)),
                                               QRegularExpression::MultilineOption);
                const QString path = where.match(l.out).captured(1);
                QVERIFY2(!path.isEmpty(), qPrintable(c + QStringLiteral(": ") + lib));
                Run owner = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), path});
                if (owner.rc != 0)  // merged /usr: dpkg may know the library by its other path
                    owner = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), path.startsWith(QLatin1String("/usr/")) ? path.mid(4) : QStringLiteral("/usr") + path});
                QVERIFY2(owner.rc == 0, qPrintable(described(owner)));
                const QString pkg = owner.out.section(QLatin1Char(':'), 0, 0).trimmed();
                QVERIFY2(depends.contains(pkg), qPrintable(QStringLiteral("%1 needs %2 of %3, not in Depends: %4").arg(c, lib, pkg, field(QStringLiteral("Depends")))));
            }
        }
    }

    void lintianFindsNoError()
    {
        const Run l = run(QStringLiteral("lintian"), {QStringLiteral("--no-tag-display-limit"), m_deb});
        QStringList errors;
        for (const QString& line : l.out.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("E: ")))
                errors << line;
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QVERIFY2(l.rc == 0, qPrintable(described(l)));
    }

    // ---- the desktop's files

    void desktopEntry()
    {
        const QString path = installed(QStringLiteral("usr/share/applications/registron.desktop"));
        const Run v = run(QStringLiteral("desktop-file-validate"), {path});
        QVERIFY2(v.rc == 0 && v.out.trimmed().isEmpty(), qPrintable(described(v)));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QMap<QString, QString> keys;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
            if (const int eq = line.indexOf(QLatin1Char('=')); eq > 0)
                keys[line.left(eq)] = line.mid(eq + 1);
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Регистрон"));
        QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("registron"));
        QCOMPARE(keys.value(QStringLiteral("Categories")), QStringLiteral("Office;"));
        // the window class the program's windows carry (the name of its executable)
        QCOMPARE(keys.value(QStringLiteral("StartupWMClass")), QStringLiteral("registron"));
        for (const char* k : {"GenericName", "GenericName[ru]", "Comment", "Comment[ru]", "Keywords", "Keywords[ru]"})
            QVERIFY2(!keys.value(QString::fromLatin1(k)).isEmpty(), k);
        QVERIFY(keys.value(QStringLiteral("Keywords[ru]")).contains(QStringLiteral("корреспонденция")));
        // the icon it names is in the theme the desktop looks in
        QCOMPARE(keys.value(QStringLiteral("Icon")), QStringLiteral("registron"));
        QVERIFY(QFileInfo::exists(installed(QStringLiteral("usr/share/icons/hicolor/scalable/apps/registron.svg"))));
    }

    void metainfo()
    {
        const QString path = installed(QStringLiteral("usr/share/metainfo/example.registron.registron.metainfo.xml"));
        const Run v = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"), path});
        QVERIFY2(v.rc == 0, qPrintable(described(v)));
        QVERIFY2(!v.out.contains(QLatin1String("W: ")) && !v.out.contains(QLatin1String("E: ")), qPrintable(v.out));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QXmlStreamReader x(&f);
        QString id, launchable, newestRelease;
        QStringList screenshots;
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (x.name() == QLatin1String("id"))
                id = x.readElementText();
            else if (x.name() == QLatin1String("launchable"))
                launchable = x.readElementText();
            else if (x.name() == QLatin1String("release") && newestRelease.isEmpty())
                newestRelease = x.attributes().value(QLatin1String("version")).toString();
            else if (x.name() == QLatin1String("image")) {
                const QSize size(x.attributes().value(QLatin1String("width")).toInt(), x.attributes().value(QLatin1String("height")).toInt());
                const QString name = x.readElementText().section(QLatin1Char('/'), -1);
                // every screenshot it shows is the one the package carries, at the size it states
                const QImageReader r(installed(QStringLiteral("usr/share/registron/screenshots/") + name));
                QVERIFY2(r.canRead(), qPrintable(name));
                QCOMPARE(r.size(), size);
                screenshots << name;
            }
        }
        QVERIFY2(!x.hasError(), qPrintable(x.errorString()));
        QCOMPARE(id + QStringLiteral(".metainfo.xml"), QFileInfo(path).fileName());
        QCOMPARE(launchable, QStringLiteral("registron.desktop"));
        QCOMPARE(newestRelease, QStringLiteral(EXPECTED_VERSION));
        QVERIFY(!screenshots.isEmpty());
    }

    // ---- the manual pages

    void manPages_data()
    {
        QTest::addColumn<QString>("command");
        for (const QString& c : kCommands)
            QTest::newRow(qPrintable(c)) << c;
    }
    // Each page reads without a warning of the formatter, carries this version and names
    // every command, report and option its command's --help lists.
    void manPages()
    {
        QFETCH(QString, command);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("250"));
        env.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QString());
        const Run m = run(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-l"),
                                                  installed(QStringLiteral("usr/share/man/man1/%1.1.gz").arg(command))},
                          env);
        QVERIFY2(m.rc == 0 && m.err.trimmed().isEmpty(), qPrintable(described(m)));
        QVERIFY2(m.out.contains(QStringLiteral("%1 - ").arg(command)), qPrintable(m.out.left(300)));
        QVERIFY2(m.out.contains(QStringLiteral("registron %1").arg(QStringLiteral(EXPECTED_VERSION))), "the page's version");
        QVERIFY(m.out.contains(QLatin1String("--version")));

        const Run help = run(installed(QStringLiteral("usr/bin/") + command), {QStringLiteral("--help")}, bareEnvironment(m_tmp.path()));
        QVERIFY2(help.rc == 0, qPrintable(described(help)));
        // the words that begin a line of the help: commands, reports, options
        static const QRegularExpression listed(QStringLiteral("^  ([a-z][a-z-]+|-[-a-z]+)"), QRegularExpression::MultilineOption);
        QStringList missing;
        int n = 0;
        for (auto it = listed.globalMatch(help.out); it.hasNext(); ++n) {
            const QString word = it.next().captured(1);
            if (!QRegularExpression(QStringLiteral("(^|[^a-z-])%1([^a-z-]|$)").arg(QRegularExpression::escape(word))).match(m.out).hasMatch())
                missing << word;
        }
        QVERIFY2(n >= 2, qPrintable(help.out));
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("listed by --help, not in the page: ") + missing.join(QStringLiteral(", "))));
    }

    // ---- the installed commands, run from the package's files alone

    void versionOfEveryCommand_data()
    {
        QTest::addColumn<QString>("command");
        for (const QString& c : kCommands)
            QTest::newRow(qPrintable(c)) << c;
    }
    // without a screen too, before the toolkit would ask for one
    void versionOfEveryCommand()
    {
        QFETCH(QString, command);
        const Run v = run(installed(QStringLiteral("usr/bin/") + command), {QStringLiteral("--version")}, bareEnvironment(m_tmp.path()));
        QVERIFY2(v.rc == 0, qPrintable(described(v)));
        QCOMPARE(v.out, QStringLiteral("%1 %2\n").arg(command, QStringLiteral(EXPECTED_VERSION)));
    }

    void installedToolsWork()
    {
        const QProcessEnvironment env = bareEnvironment(m_tmp.path());
        const QString db = m_tmp.filePath(QStringLiteral("db"));
        const Run demo = run(installed(QStringLiteral("usr/bin/registron-db")), {QStringLiteral("demo"), db}, env);
        QVERIFY2(demo.rc == 0, qPrintable(described(demo)));
        const Run check = run(installed(QStringLiteral("usr/bin/registron-db")), {QStringLiteral("check"), db}, env);
        QVERIFY2(check.rc == 0, qPrintable(described(check)));

        const QString pdf = m_tmp.filePath(QStringLiteral("register.pdf"));
        const Run print = run(installed(QStringLiteral("usr/bin/registron-print")),
                              {QStringLiteral("incoming-register"), QStringLiteral("--db"), db, QStringLiteral("-o"), pdf}, env);
        QVERIFY2(print.rc == 0, qPrintable(described(print)));
        const Run text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY2(text.rc == 0, qPrintable(described(text)));
        QVERIFY2(text.out.contains(QStringLiteral("Тип документа")), qPrintable(text.out.left(500)));
    }

    // The installed program starts on a database and keeps running in its launcher: nothing it
    // needs is missing from the package.
    void installedProgramStarts()
    {
        QProcessEnvironment env = bareEnvironment(m_tmp.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString db = m_tmp.filePath(QStringLiteral("gui-db"));
        const Run demo = run(installed(QStringLiteral("usr/bin/registron-db")), {QStringLiteral("demo"), db}, env);
        QVERIFY2(demo.rc == 0, qPrintable(described(demo)));
        const Run alias = run(installed(QStringLiteral("usr/bin/registron-db")), {QStringLiteral("alias"), QStringLiteral("Doc"), db}, env);
        QVERIFY2(alias.rc == 0, qPrintable(described(alias)));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(installed(QStringLiteral("usr/bin/registron")), {});
        QVERIFY(p.waitForStarted());
        // the mark of a running copy appears once it holds the database; it keeps running after
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(db + QStringLiteral("/registron.sqlite.inuse")) || p.state() != QProcess::Running, 20000);
        QVERIFY2(!p.waitForFinished(1500), qPrintable(QString::fromUtf8(p.readAllStandardError())));
        p.kill();
        p.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
