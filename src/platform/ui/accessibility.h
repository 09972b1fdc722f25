#pragma once

class QString;
class QWidget;

namespace ui {

// Makes assistive tools read the data-aware controls as they read the toolkit's own: a display
// is announced by its caption and its value ("Адрес: Москва"), its value alone being its
// Value text; a lookup box by the name it shows (with its caption unless a label beside it
// names it), its entries being the list it offers as its child, in which selecting an entry
// chooses it; a grid as a table whose cells can be read; a window as a frame (a dialog while
// modal) with its caption. What reaches a screen reader over the accessibility bus is a name
// and a description, not the Value text: hence the value in the name. Called by the
// application object and the controls' constructors; installing more than once does nothing.
void installAccessibility();

// Tells assistive tools, if any listen, that a control's value changed (and with it the name
// it is announced by).
void announceValueChange(QWidget* control, const QString& value);

// The caption a control is announced by: its accessible name, or else the text of the label
// whose buddy it is, without a colon at its end.
QString accessibleCaption(QWidget* control);

} // namespace ui
