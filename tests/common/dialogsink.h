#pragma once
// Error boxes and questions recorded instead of shown while the sink lives, so no test ever
// waits on a dialog.
#include "ui/application.h"

#include <QStringList>

struct DialogSink {
    QStringList captions, texts, questions;
    bool answer = true;  // OK to every question

    DialogSink()
    {
        ui::setErrorSink([this](const QString& c, const QString& t) {
            captions << c;
            texts << t;
        });
        ui::setQuestionHook([this](const QString& q) {
            questions << q;
            return answer;
        });
    }
    ~DialogSink()
    {
        ui::setErrorSink({});
        ui::setQuestionHook({});
    }
    DialogSink(const DialogSink&) = delete;
    DialogSink& operator=(const DialogSink&) = delete;
};
