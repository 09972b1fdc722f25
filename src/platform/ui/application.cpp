#include "application.h"

#include "db/dberror.h"

#include <QEvent>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>

namespace ui {

namespace {

ErrorSink& errorSink()
{
    static ErrorSink sink;
    return sink;
}

QuestionHook& questionHook()
{
    static QuestionHook hook;
    return hook;
}

// Ends a modal loop when its window is hidden (closing hides it too).
class HideWatcher : public QObject {
public:
    HideWatcher(QWidget* w, QEventLoop* loop) : QObject(w), m_loop(loop) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Hide && o == parent())
            m_loop->quit();
        return false;
    }

private:
    QEventLoop* m_loop;
};

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

QString Application::title() const
{
    if (!m_title.isEmpty())
        return m_title;
    return applicationDisplayName();
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showError(e);
    } catch (...) {
        showError(QStringLiteral("Unknown error"));
    }
    return false;
}

QString applicationTitle()
{
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance()))
        return app->title();
    return QGuiApplication::applicationDisplayName();
}

QString errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString messageOf(const std::exception& e)
{
    if (auto* d = dynamic_cast<const db::DbError*>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

ErrorSink setErrorSink(ErrorSink sink)
{
    ErrorSink old = std::move(errorSink());
    errorSink() = std::move(sink);
    return old;
}

void showErrorBox(const QString& caption, const QString& text)
{
    if (errorSink()) {
        errorSink()(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.exec();
}

void showError(const QString& message) { showErrorBox(applicationTitle(), errorBoxText(message)); }

void showError(const std::exception& e) { showError(messageOf(e)); }

QuestionHook setQuestionHook(QuestionHook hook)
{
    QuestionHook old = std::move(questionHook());
    questionHook() = std::move(hook);
    return old;
}

bool ask(const QString& text)
{
    if (questionHook())
        return questionHook()(text);
    QMessageBox box(QMessageBox::Question, applicationTitle(), text, QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

bool guarded(const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        showError(e);
    }
    return false;
}

void showModeless(QWidget* w)
{
    if (!w)
        return;
    w->show();
    w->raise();
    w->activateWindow();
}

int showModal(QWidget* w)
{
    if (!w)
        return 0;
    if (auto* dlg = qobject_cast<QDialog*>(w))
        return dlg->exec();
    QPointer<QWidget> guard(w);
    const Qt::WindowModality old = w->windowModality();
    if (w->isVisible())
        w->hide();
    w->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    auto* watcher = new HideWatcher(w, &loop);
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    w->show();
    if (w->isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (guard) {
        delete watcher;
        if (guard->isVisible())
            guard->hide();
        guard->setWindowModality(old);
    }
    return 0;
}

} // namespace ui
