#pragma once
#include <QString>

namespace version {

// The program's version ("2.2"), the same for every command and the about window.
QString number();

// The answers every command gives before it looks at anything else: for a first argument
// "--version" prints "COMMAND VERSION"; for "--help" prints `help` when one is given. Both go
// to standard output, and then the command is to end with exit code 0 (returns true). Needs no
// application object, so it works without a screen and before the toolkit reads the arguments.
bool answered(int argc, char** argv, const char* command, const char* help = nullptr);

} // namespace version
