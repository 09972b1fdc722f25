#pragma once
// Shared by the control tests: the application object, and error boxes and questions that
// are recorded instead of shown, so no test ever waits on a dialog.
#include "ui/application.h"

#include <QStringList>
#include <QtTest>

struct UiHooks {
    QStringList errors;     // texts of error boxes, as shown
    QStringList captions;   // their captions
    QStringList questions;  // questions asked
    bool answer = false;    // what the user answers

    void install()
    {
        ui::setErrorSink([this](const QString& caption, const QString& text) {
            captions << caption;
            errors << text;
        });
        ui::setQuestionHook([this](const QString& text) {
            questions << text;
            return answer;
        });
    }
    void clear()
    {
        errors.clear();
        captions.clear();
        questions.clear();
        answer = false;
    }
};

// Types text of any script (QTest::keyClicks takes ASCII only).
inline void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

inline UiHooks& uiHooks()
{
    static UiHooks h;
    return h;
}

#define UI_TEST_MAIN(TestClass)                                                                    \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        ui::Application app(argc, argv);                                                           \
        app.setTitle(QStringLiteral("Registron test"));                                            \
        uiHooks().install();                                                                       \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
