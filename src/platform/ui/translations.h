#pragma once
#include <QLocale>

namespace ui {

// Loads the toolkit's own translations for the locale (the system's by default) from the
// toolkit's translations directory, so that its dialogs and standard buttons (file and print
// dialogs, "Cancel" of a message box) speak the user's language. Call once the application
// object exists. Returns false when there is none for that language (English, or the
// translations not installed); the toolkit's own English texts stay then.
bool loadToolkitTranslations(const QLocale& locale = QLocale::system());

} // namespace ui
