#pragma once
// Shared by the control tests: the application object, and error boxes and questions that
// are recorded instead of shown, so no test ever waits on a dialog.
#include "common/dialogsink.h"
#include "common/typing.h"
#include "ui/application.h"

#include <QStringList>
#include <QtTest>

// One sink for the whole test program; questions are answered Cancel unless a test says OK.
struct UiHooks : DialogSink {
    UiHooks() { answer = false; }
    void clear()
    {
        DialogSink::clear();
        answer = false;
    }
};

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
        uiHooks();                                                                                 \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
