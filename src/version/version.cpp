#include "version/version.h"

#include <cstdio>
#include <cstring>

namespace version {

QString number() { return QStringLiteral(REGISTRON_VERSION); }

bool answered(int argc, char** argv, const char* command, const char* help)
{
    if (argc < 2 || !argv[1])
        return false;
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("%s %s\n", command, REGISTRON_VERSION);
        return true;
    }
    if (help && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(help, stdout);
        return true;
    }
    return false;
}

} // namespace version
