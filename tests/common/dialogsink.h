#pragma once
// Error boxes and questions recorded instead of shown while the sink lives, so no test ever
// waits on a dialog. Sinks nest: the one that was in place is back when a sink goes.
#include "ui/application.h"

#include <QStringList>

struct DialogSink {
    QStringList captions, texts, questions;
    QStringList& errors = texts;  // the error boxes' texts
    bool answer = true;           // OK to every question

    DialogSink()
    {
        m_oldSink = ui::setErrorSink([this](const QString& c, const QString& t) {
            captions << c;
            texts << t;
        });
        m_oldHook = ui::setQuestionHook([this](const QString& q) {
            questions << q;
            return answer;
        });
    }
    ~DialogSink()
    {
        ui::setErrorSink(std::move(m_oldSink));
        ui::setQuestionHook(std::move(m_oldHook));
    }
    DialogSink(const DialogSink&) = delete;
    DialogSink& operator=(const DialogSink&) = delete;

    void clear()
    {
        captions.clear();
        texts.clear();
        questions.clear();
    }

private:
    ui::ErrorSink m_oldSink;
    ui::QuestionHook m_oldHook;
};
