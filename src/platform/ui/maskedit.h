#pragma once
#include "celleditor.h"

#include <QLineEdit>
#include <QString>
#include <QVector>
#include <functional>

namespace ui {

// An edit mask such as "90\.90\.\2\000;1;_": the pattern, then after ';' whether literals are
// kept in the value ('0' drops them, anything else keeps them), then the blank character shown
// in unfilled places. Pattern characters: '0' digit, '9' digit or space, '#' digit, sign or
// space, 'L'/'l' letter, 'A'/'a' letter or digit, 'C'/'c' any character (upper case required,
// lower case optional); '>' and '<' switch to upper / lower case, "<>" ends that; '\' makes the
// next character a literal; every other character is a literal.
class EditMask {
public:
    EditMask() = default;
    explicit EditMask(const QString& mask);

    const QString& source() const { return m_source; }
    bool isEmpty() const { return m_pos.isEmpty(); }
    int length() const { return int(m_pos.size()); }
    bool saveLiterals() const { return m_saveLiterals; }
    QChar blank() const { return m_blank; }

    bool isLiteral(int pos) const { return m_pos.at(pos).kind == Literal; }
    QChar literal(int pos) const { return m_pos.at(pos).ch; }
    bool isRequired(int pos) const { return m_pos.at(pos).required; }
    // The character to store when c is typed at pos (case applied), or a null QChar if the
    // place does not take c. A space is taken by optional places and means "unfilled".
    QChar accept(int pos, QChar c) const;
    // First place at or after pos; length() when there is none.
    int nextPlace(int pos) const;
    // Last place before pos; -1 when there is none.
    int prevPlace(int pos) const;

    // A literal c typed at pos, inside a field (a run of places) that is not full, where c is
    // the literal that ends the field: what was typed into the field moves to its end, leaving
    // its first, optional places unfilled, as "5." gives "_5." for "90.". False when c is not
    // that literal or the field's required places would still not all be filled; otherwise
    // *shown is the new text and *cursor the place after the literal.
    bool closeField(int pos, QChar c, QString* shown, int* cursor) const;

    // The shown text with nothing typed: literals and blanks.
    QString emptyText() const;
    // The shown text for a value as the field gives it; false when the value does not fit the
    // mask (a literal differs, or a character a place does not take).
    bool format(const QString& value, QString* shown) const;

private:
    enum Kind { Literal, Digit, DigitSpace, DigitSign, Letter, AlphaNum, Any };
    enum Case { AsTyped, Upper, Lower };
    struct Pos {
        Kind kind = Literal;
        QChar ch;  // the literal
        bool required = false;
        Case letterCase = AsTyped;
    };
    QString m_source;
    QVector<Pos> m_pos;
    bool m_saveLiterals = true;
    QChar m_blank = QLatin1Char('_');
};

// A line edit that types through an edit mask: a typed character fills the next place,
// literals are stepped over, a character a place does not take is refused with a beep,
// Backspace and Delete clear places. Typing the literals themselves (the full stops of a date,
// or the fixed century "20") is taken as retyping them, so "05.03.2004" and "05032004" both
// give 05.03.2004. A field may be closed early by typing the literal that ends it, when its
// first places are optional: "5.3.2004" gives _5._3.2004. With no mask it is a plain line edit.
//
// As a cell editor it is modified once the user changed its text.
class MaskEdit : public QLineEdit, public CellEditor {
    Q_OBJECT
    Q_PROPERTY(QString editMask READ editMask WRITE setEditMask)
public:
    static const QString& invalidInputMessage();

    explicit MaskEdit(QWidget* parent = nullptr);

    QString editMask() const { return m_mask.source(); }
    void setEditMask(const QString& mask);
    // The mask is in force (it is set, and the value last shown fitted it).
    bool isMasked() const { return !m_mask.isEmpty() && !m_suspended; }
    const EditMask& mask() const { return m_mask; }

    // Shows a value as the field gives it. A value that does not fit the mask is shown as it is
    // and edited without the mask until the next value, so that nothing of it is lost.
    void setValueText(const QString& value);
    // The text to hand to the field: literals kept or dropped as the mask says, unfilled
    // optional places as spaces; a null string when no place is filled. Throws db::DbError
    // (invalidInputMessage) when some but not all required places are filled, and puts the
    // cursor on the first missing one.
    QString validate();
    // No place is filled (or, without a mask, the text is empty).
    bool isBlank() const;
    // Sets maxLength only when it differs, keeping cursor and selection.
    void setLengthLimit(int n);
    // Whether a typed character is taken where no mask is in force (all, when unset).
    bool takes(QChar c) const { return !m_takes || m_takes(c); }
    void setCharFilter(std::function<bool(QChar)> takes) { m_takes = std::move(takes); }

    // the cell editor
    QWidget* editorWidget() override { return this; }
    void adaptTo(const db::Field* field, bool signs = true) override;
    void showValue(const QString& value) override;
    QString valueText() override { return validate(); }
    bool isModified() const override { return m_modified; }
    void setModified(bool modified) override { m_modified = modified; }
    void selectValue() override { selectAll(); }

protected:
    // Called before the text is changed by the user; returning false refuses the change.
    virtual bool beginEdit() { return true; }

    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void typeText(const QString& s);
    bool typeChar(QChar c);
    bool fillPlace(QChar c);
    void clearRange(int from, int to);
    void commit(const QString& shown, int cursor);
    bool clearSelection();
    void resetEcho() { m_echoNext = -1; m_echoTyped.clear(); }

    EditMask m_mask;
    bool m_suspended = false;
    bool m_modified = false;
    std::function<bool(QChar)> m_takes;
    // Literals stepped over automatically, which the user may now type himself.
    int m_echoNext = -1;
    int m_echoCursor = -1;
    QString m_echoTyped;
};

} // namespace ui
