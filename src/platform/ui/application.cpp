#include "application.h"

#include "accessibility.h"

#include "db/dberror.h"

#include <QEvent>
#include <QAbstractButton>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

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

// Windows shown without a modal loop while one ran, each with the modal window it was shown
// beside: they stay usable until that window's loop ends.
struct BesideModal {
    QPointer<QWidget> window, modal;
};
QList<BesideModal>& besideModal()
{
    static QList<BesideModal> list;
    return list;
}

// A window shown from a modal window takes input beside it: made transient for it, it is not
// blocked by its modality (only by windows shown modally after it).
void keepUsableBeside(QWidget* w, QWidget* modal)
{
    w->winId();
    modal->winId();
    QWindow* h = w->windowHandle();
    if (!h || !modal->windowHandle() || h->transientParent() == modal->windowHandle())
        return;
    h->setTransientParent(modal->windowHandle());
    besideModal().append(BesideModal{w, modal});
}

// Once the modal loop of `modal` ends, the windows shown beside it are plain windows again, so
// that the next modal show blocks them like every other visible window.
void releaseBeside(QWidget* modal)
{
    auto& list = besideModal();
    for (auto it = list.begin(); it != list.end();) {
        if (!it->window || !it->modal || it->modal == modal) {
            if (it->window && it->window->windowHandle())
                it->window->windowHandle()->setTransientParent(nullptr);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

// While modal loops run, every window of its own that is shown without a loop of its own (a
// report preview, help) is kept usable beside the modal window on top, as if shown by
// showModeless(). Windows shown before the loop began stay blocked by it.
class BesideModalFilter : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Show || !o->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(o);
        const Qt::WindowType type = w->windowType();
        if ((type != Qt::Window && type != Qt::Dialog) || w->parentWidget() || w->windowModality() != Qt::NonModal)
            return false;
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != w)
            keepUsableBeside(w, modal);
        return false;
    }
};

// Counts the modal loops running; the filter above is installed while there is one.
class ModalLoopScope {
public:
    ModalLoopScope()
    {
        if (s_depth++ == 0) {
            s_filter = new BesideModalFilter;
            QCoreApplication::instance()->installEventFilter(s_filter);
        }
    }
    ~ModalLoopScope()
    {
        if (--s_depth == 0) {
            delete s_filter;
            s_filter = nullptr;
        }
    }
    ModalLoopScope(const ModalLoopScope&) = delete;
    ModalLoopScope& operator=(const ModalLoopScope&) = delete;

private:
    static inline int s_depth = 0;
    static inline BesideModalFilter* s_filter = nullptr;
};

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) { installAccessibility(); }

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

namespace {
QString& programTitle()
{
    static QString title;
    return title;
}
} // namespace

void setApplicationTitle(const QString& title)
{
    programTitle() = title;
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance()))
        app->setTitle(title);
}

QString applicationTitle()
{
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance()))
        return app->title();
    if (!programTitle().isEmpty())
        return programTitle();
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
    // the platform's question keeps its own English buttons, whatever language the toolkit speaks
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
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
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != w && w->isWindow() && !w->parentWidget())
        keepUsableBeside(w, modal);
    w->show();
    w->raise();
    w->activateWindow();
}

int showModal(QWidget* w)
{
    if (!w)
        return 0;
    ModalLoopScope scope;
    if (auto* dlg = qobject_cast<QDialog*>(w)) {
        QPointer<QDialog> guard(dlg);
        const int result = dlg->exec();
        releaseBeside(guard);
        return result;
    }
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
    releaseBeside(guard);
    return 0;
}

} // namespace ui
