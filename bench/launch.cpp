#include "launch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {

// Runs argv and returns the ms until it wrote "shown", or a negative value.
double timeOne(const std::vector<std::string>& args, std::string* error)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        *error = args[0] + ": " + std::strerror(rc);
        return -1;
    }
    std::string out;
    char buf[256];
    double ms = -1;
    while (true) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
        if (out.find("shown\n") != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (ms < 0)
        *error = args[0] + " ended without showing its window (status " + std::to_string(status) + ")";
    return ms;
}

} // namespace

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

LaunchTimes timeLaunches(const std::string& oursExe, const std::string& bareExe, const std::string& file, int runs)
{
    LaunchTimes r;
    // one run of each first, not counted: it brings both programs and the file into memory
    for (int i = -1; i < runs && r.error.empty(); ++i) {
        const double b = timeOne({bareExe, file}, &r.error);
        const double o = timeOne({oursExe}, &r.error);
        const double c = timeOne({bareExe, file, "--launcher-counts"}, &r.error);
        if (i >= 0 && r.error.empty()) {
            r.bare.push_back(b);
            r.ours.push_back(o);
            r.bareWithCounts.push_back(c);
        }
    }
    return r;
}

} // namespace bench
