#pragma once
// Driving the preview's outputs as a clerk does: the save dialog filled in, the progress
// window watched and stopped, from steps that run inside the loops the commands open.
#include "report/preview.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace drive {

// Steps run one after the other from the event loop, each when its condition holds: they drive
// the windows a command opens inside its own loops (a file dialog, a progress window).
class Script : public QObject {
public:
    struct Step {
        std::function<bool()> when;
        std::function<void()> then;
    };
    explicit Script(QVector<Step> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // the step runs on its own, so that a window it opens in a loop of its own (a
            // question) is driven by the next steps meanwhile
            if (m_next < m_steps.size() && !m_busy && m_steps[m_next].when()) {
                m_busy = true;
                QTimer::singleShot(0, this, [this, then = m_steps[m_next++].then] {
                    m_busy = false;
                    then();
                });
            }
            if (m_next >= m_steps.size() && !m_busy)
                m_timer.stop();
        });
        m_timer.start();
    }
    int done() const { return int(m_next); }

private:
    QVector<Step> m_steps;
    qsizetype m_next = 0;
    bool m_busy = false;
    QTimer m_timer;
};

inline QToolButton* button(report::PreviewWindow& w, const char* action)
{
    return qobject_cast<QToolButton*>(w.findChild<QToolBar*>()->widgetForAction(w.action(QString::fromLatin1(action))));
}

// The save dialog as the clerk fills it in: the file's name typed, Return, and Yes when it asks
// whether to replace a file that is there.
inline QVector<Script::Step> chooseFile(const QString& path)
{
    return {{[] {
                 auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                 return d && QApplication::activeWindow() == d;  // it takes keys once it is active
             },
             [path] {
                 auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                 auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                 // the completer's list pops up whenever the folder has been read, and would
                 // take the Return
                 name->setCompleter(nullptr);
                 QTest::keyClicks(name, path);
                 QTest::keyClick(name, Qt::Key_Return);

             }},
            {[] { return !qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
             [] {
                 if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                     QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
             }}};
}

inline QStringList filesIn(const QTemporaryDir& dir) { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }

inline int pdfPages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(30000);
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace drive
