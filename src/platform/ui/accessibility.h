#pragma once

class QString;
class QWidget;

namespace ui {

// Makes assistive tools read the data-aware controls as they read the toolkit's own: a display
// is announced by its caption with its value as its text, a lookup box by its caption with the
// name it shows, a grid as a table whose cells can be read, a window as a frame (a dialog
// while modal) with its caption. Called by the application object and the controls'
// constructors; installing more than once does nothing.
void installAccessibility();

// Tells assistive tools, if any listen, that a control's value changed.
void announceValueChange(QWidget* control, const QString& value);

} // namespace ui
