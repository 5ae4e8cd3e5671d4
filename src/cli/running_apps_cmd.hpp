// The --running-apps check: the running-applications source must give the
// same list on another thread as on the main thread.
#pragma once

#include <string>

#include "engine/running_apps.hpp"

namespace cli {

// Takes one snapshot on an extra thread, then one on the calling thread,
// and writes the calling thread's sorted list with the verdict line to
// standard output. 0 when both lists are present and equal and the report
// was written, 1 otherwise. A thread that cannot start, or a snapshot that
// throws, counts as an absent snapshot.
int run_running_apps(const engine::RunningApps& source);

// The report for two snapshots (the calling thread's first) and whether it
// is a pass: both lists present and equal.
struct RunningAppsReport {
    std::string text;
    bool ok = false;
};
RunningAppsReport render_running_apps(const engine::AppsSnapshot& main, const engine::AppsSnapshot& thread);

}  // namespace cli
