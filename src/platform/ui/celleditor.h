#pragma once
#include <QComboBox>
#include <QString>

class QKeyEvent;
class QWidget;

namespace db {
class Field;
}

namespace ui {

// What every editor of one field's value has in common, the grid's cell editors and the
// data-aware boxes alike: it shows the value as the field gives it, knows whether the user
// changed it since, and hands over the text the field is to take, refusing one that cannot be
// taken as it stands.
class CellEditor {
public:
    virtual ~CellEditor() = default;

    virtual QWidget* editorWidget() = 0;
    // The widget that takes what is typed (a drop-down's line); mostly the editor itself.
    virtual QWidget* typingWidget() { return editorWidget(); }
    // Takes the field's limits: its edit mask, its size, the characters its type takes
    // (signs: whether a number may be typed with a sign).
    virtual void adaptTo(const db::Field* field, bool signs = true) = 0;
    // Shows a value as the field gives it; the editor is unmodified afterwards.
    virtual void showValue(const QString& value) = 0;
    // The text the field is to take. Throws db::DbError when it cannot be taken as it stands
    // (a half-typed date); the text stays for the user to correct.
    virtual QString valueText() = 0;
    virtual bool isModified() const = 0;
    virtual void setModified(bool modified) = 0;
    // Selects the whole value, so that what is typed next replaces it.
    virtual void selectValue() = 0;
    // Keys the editor keeps for itself instead of leaving them to a grid (a list's own).
    virtual bool ownsKey(const QKeyEvent*) const { return false; }
};

// Whether a character can be typed into a value of the field's type: numbers take only the
// characters of a number (digits alone when signs are not allowed); other types take any.
bool fieldTakes(const db::Field* field, QChar c, bool signs = true);

// A cell editor that offers a list of values to pick from and takes typed text as well.
class PickListEdit : public QComboBox, public CellEditor {
    Q_OBJECT
public:
    explicit PickListEdit(const QStringList& values, QWidget* parent = nullptr);

    QWidget* editorWidget() override { return this; }
    QWidget* typingWidget() override;
    void adaptTo(const db::Field* field, bool signs = true) override;
    void showValue(const QString& value) override;
    QString valueText() override { return currentText(); }
    bool isModified() const override { return m_modified; }
    void setModified(bool modified) override { m_modified = modified; }
    void selectValue() override;
    bool ownsKey(const QKeyEvent* e) const override;

private:
    bool m_modified = false;
};

} // namespace ui
