#pragma once
// The outgoing window's figure, on the program that startGui started.
#include <string>

namespace bench {

// Prepares the raw side on the file and checks on a sample that the outgoing window's search
// finds what SQLite finds; throws std::runtime_error when it does not.
void startOutgoing(const std::string& file);
// outgoing_search_keystroke/ours, outgoing_search_keystroke/raw.
void registerOutgoingBenchmarks();
void stopOutgoing();

} // namespace bench
