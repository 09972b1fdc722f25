#pragma once
#include <string>
#include <vector>

namespace bench {

// Wall times in ms, from spawning each program to its "shown" line; the two programs take
// turns so that both see the same state of the machine.
struct LaunchTimes {
    std::vector<double> ours, bare;
    std::vector<double> bareWithCounts;  // the bare window after the launcher's own two counts
    std::string error;  // empty when every run reported
};

// ours: registron-bench-launch; bare: registron-bench-bare FILE. Both inherit this process's
// environment (the alias, the platform plugin).
LaunchTimes timeLaunches(const std::string& oursExe, const std::string& bareExe, const std::string& file, int runs);

double medianOf(std::vector<double> v);

} // namespace bench
