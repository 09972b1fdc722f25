#pragma once
// registron-db run as the administrator runs it, in this process's environment with the
// given variables added (a test's alias file and data folders), optionally in a folder.
#include <QProcess>
#include <QString>
#include <QStringList>

struct ToolRun {
    int code = -1;
    QString out, err;
};

inline ToolRun runDbTool(const QStringList& args, const QProcessEnvironment& extra = {}, const QString& cwd = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& k : extra.keys())
        env.insert(k, extra.value(k));
    p.setProcessEnvironment(env);
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(QStringLiteral(REGISTRON_DB_BIN), args);
    if (!p.waitForFinished(120000))
        qFatal("registron-db did not finish");
    ToolRun r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}
