#pragma once

// Makes the running program one with its desktop entry: the toolkit's dialogs in the user's
// language, the entry's name for the window system (its icon and its task bar group) and the
// installed icon on every window. Call right after the application object is made.
void joinDesktop();
