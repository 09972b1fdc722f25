#pragma once
#include "ui/application.h"

#include "db/datasource.h"

#include <QStringList>

// Catches what would go to the error box and answers questions, for one test.
struct DialogCatcher {
    QStringList errors;
    QStringList questions;
    bool answer = true;
    ui::ErrorSink oldSink;
    ui::QuestionHook oldHook;

    DialogCatcher()
    {
        oldSink = ui::setErrorSink([this](const QString&, const QString& text) { errors << text; });
        oldHook = ui::setQuestionHook([this](const QString& text) {
            questions << text;
            return answer;
        });
    }
    ~DialogCatcher()
    {
        ui::setErrorSink(std::move(oldSink));
        ui::setQuestionHook(std::move(oldHook));
    }
};

// Counts the moves of a data set's current row.
struct ScrollCounter : db::DataLink {
    int scrolls = 0;
    explicit ScrollCounter(db::DataSource* s) { setDataSource(s); }
    void scrolled(int) override { ++scrolls; }
};

#include <QtTest>

// Types text as key presses that carry it, whatever the script (the key codes of QTest's own
// helper only cover Latin-1).
inline void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}
