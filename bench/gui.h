#pragma once
// The figures a clerk sees in the windows: the program started as the clerk starts it (every
// window and its data module), on the register in the file the alias "Doc" names.
#include <string>

namespace bench {

// Starts the program and shows its incoming window; checks on a sample that what the window
// shows agrees with SQLite. Throws std::runtime_error when it does not.
void startGui(const std::string& file);
// grid_scroll/ours (a page down and the paint that shows it), grid_scroll_nopaint/ours,
// grid_scroll/raw, search_keystroke/ours, search_keystroke/raw.
void registerGuiBenchmarks();
void stopGui();

} // namespace bench
