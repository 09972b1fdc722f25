#include "accessibility.h"

#include "dbgrid.h"
#include "dblookupcombobox.h"
#include "dblookuptext.h"
#include "dbtext.h"

#include <QAccessible>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <functional>

namespace ui {

namespace {

// A label showing a field: named by its caption (its accessible name, or the label whose buddy
// it is), read by its value. Without a caption the value is its name too.
class DisplayAccessible : public QAccessibleWidget {
public:
    // value: the display's text brought up to date with its record
    DisplayAccessible(QLabel* label, std::function<QString()> value)
        : QAccessibleWidget(label, QAccessible::StaticText), m_value(std::move(value))
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const QString value = m_value();
        switch (t) {
        case QAccessible::Name: {
            const QString caption = QAccessibleWidget::text(QAccessible::Name);
            return caption.isEmpty() ? value : caption;
        }
        case QAccessible::Value:
            return value;
        default:
            return QAccessibleWidget::text(t);
        }
    }

private:
    std::function<QString()> m_value;
};

// The closed lookup box reads as the name it shows, not as the toolkit's current item.
class LookupBoxAccessible : public QAccessibleWidget {
public:
    explicit LookupBoxAccessible(DBLookupComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    DBLookupComboBox* box() const { return static_cast<DBLookupComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return box()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = box()->isReadOnly();
        s.expandable = true;
        s.expanded = box()->view() && box()->view()->isVisible();
        return s;
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (!box()->isReadOnly())
            names.prepend(showMenuAction());
        return names;
    }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* factory(const QString& key, QObject* object)
{
    if (key == QLatin1String("ui::DBText")) {
        auto* t = static_cast<DBText*>(object);
        return new DisplayAccessible(t, [t] { return t->text(); });
    }
    if (key == QLatin1String("ui::DBLookupText")) {
        auto* t = static_cast<DBLookupText*>(object);
        return new DisplayAccessible(t, [t] { return t->text(); });
    }
    if (key == QLatin1String("ui::DBLookupComboBox"))
        return new LookupBoxAccessible(static_cast<DBLookupComboBox*>(object));
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}

void announceValueChange(QWidget* control, const QString& value)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent ev(control, value);
    QAccessible::updateAccessibility(&ev);
}

} // namespace ui
