// The --dry-run command: scans the home, plans the chosen selection and lets
// the deleter predict every outcome without changing anything, then prints
// the Korean text report.
#pragma once

#include <string>

#include "cli/parse.hpp"
#include "engine/clean_records.hpp"
#include "engine/home.hpp"
#include "engine/report.hpp"
#include "engine/running_apps.hpp"

namespace cli {

// Runs the dry run and writes its report. 0 when every planned item is
// expected to go and the run was not stopped (also when nothing was
// planned), 1 otherwise, 2 on a plan error or a failed write.
int run_dry_run(const engine::Home& home, const engine::RunningApps& running_apps, SelectionChoice selection,
                bool json);

// The whole text report of a dry run; ends with a newline.
std::string render_dry_run(const engine::ScanReport& scan, const engine::CleanReport& report);

}  // namespace cli
