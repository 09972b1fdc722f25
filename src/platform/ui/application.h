#pragma once
#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace ui {

// The program's application object: an error that escapes an event handler is shown in the
// error box and the program goes on.
class Application : public QApplication {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
public:
    Application(int& argc, char** argv);

    // The caption of the error box and of questions; the display name when none is set.
    QString title() const;
    void setTitle(const QString& title) { m_title = title; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    QString m_title;
};

// The application title as above, whatever the application object is. Kept apart from the
// display name, which the window system would append to every window's caption.
QString applicationTitle();
void setApplicationTitle(const QString& title);

// The message as the error box shows it: a full stop is added when the last character sorts
// after "." (so "abc" gets one, "abc!" and "abc." do not).
QString errorBoxText(const QString& message);
// The text of an error, a db::DbError's message or what() of any other exception.
QString messageOf(const std::exception& e);

// Where error boxes go: by default a critical message box with one OK button. Tests install
// a sink of their own. Returns the sink that was installed before.
using ErrorSink = std::function<void(const QString& caption, const QString& text)>;
ErrorSink setErrorSink(ErrorSink sink);
// The error box with a caption of its own (through the sink, like every error box).
void showErrorBox(const QString& caption, const QString& text);
// Shows the error box for an error caught by a control itself.
void showError(const std::exception& e);
void showError(const QString& message);

// Yes/no questions ("Delete record?"), by default a message box with OK and Cancel; returns
// true for OK. Tests install an answer of their own. Returns the hook installed before.
using QuestionHook = std::function<bool(const QString& text)>;
QuestionHook setQuestionHook(QuestionHook hook);
bool ask(const QString& text);

// Runs f; an error it raises is shown in the error box instead of unwinding through the
// toolkit. Returns false when it failed. Controls run the handlers of their signals this way.
bool guarded(const std::function<void()>& f);

// Shows w modally and returns when it is hidden or closed; meanwhile the other windows take
// no input. A dialog is run with exec() and its result returned; other windows return 0.
int showModal(QWidget* w);
// Shows w without a modal loop; a window already visible is only brought to the front. Shown
// while a modal loop runs, w takes input beside the modal window until that loop ends.
void showModeless(QWidget* w);

} // namespace ui
