#pragma once
// Typing as a keyboard does, in any script: QTest::keyClicks sends Latin-1 only.
#include <QApplication>
#include <QWidget>
#include <QtTest>

// Presses and releases one character: the key code of its capital, the character as text.
inline void typeChar(QWidget* w, QChar c, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const auto key = Qt::Key(c.toUpper().unicode());
    QTest::sendKeyEvent(QTest::Press, w, key, QString(c), mods);
    QTest::sendKeyEvent(QTest::Release, w, key, QString(c), mods);
}

// Types text into a widget, character by character.
inline void typeText(QWidget* w, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    for (QChar c : text)
        typeChar(w, c, mods);
}

// Types text into whatever has the focus at each key (a grid hands its first key to the cell
// editor it opens), or into fallback when nothing has it.
inline void typeIntoFocus(QWidget* fallback, const QString& text)
{
    for (QChar c : text) {
        QWidget* w = QApplication::focusWidget();
        typeChar(w ? w : fallback, c);
    }
}
