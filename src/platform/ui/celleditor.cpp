#include "celleditor.h"

#include "db/field.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace ui {

bool fieldTakes(const db::Field* field, QChar c, bool signs)
{
    if (!field)
        return true;
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const bool sign = c == QLatin1Char('+') || c == QLatin1Char('-');
    switch (field->dataType()) {
    case db::FieldType::SmallInt:
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        return digit || (signs && sign);
    case db::FieldType::Float:
        return digit || (signs && sign) || c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char('e')
            || c == QLatin1Char('E');
    default:
        return true;
    }
}

PickListEdit::PickListEdit(const QStringList& values, QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    addItems(values);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { m_modified = true; });
    connect(this, &QComboBox::activated, this, [this] { m_modified = true; });
}

QWidget* PickListEdit::typingWidget() { return lineEdit(); }

void PickListEdit::adaptTo(const db::Field* field, bool)
{
    lineEdit()->setMaxLength(field && field->dataType() == db::FieldType::String && field->size() > 0 ? field->size() : 32767);
}

void PickListEdit::showValue(const QString& value)
{
    setEditText(value);
    m_modified = false;
}

void PickListEdit::selectValue() { lineEdit()->selectAll(); }

bool PickListEdit::ownsKey(const QKeyEvent* e) const
{
    // the list opens with F4 or Alt with an arrow
    return e->key() == Qt::Key_F4 || ((e->modifiers() & Qt::AltModifier) && (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up));
}

} // namespace ui
