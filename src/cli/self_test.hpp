// The command-line self test (--self-test): builds a throw-away test home in
// the system's temporary directory, validates the catalog, scans it, dry-runs
// and then really deletes its default selection, proves from snapshots of the
// whole test tree that exactly the selected items went and nothing else
// changed, and removes the test tree again. One status line per step goes to
// standard output.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/clean.hpp"
#include "engine/home.hpp"
#include "engine/plan.hpp"
#include "engine/report.hpp"
#include "engine/running_apps.hpp"
#include "fixture/fixture.hpp"
#include "fixture/paths.hpp"
#include "fixture/snapshot.hpp"

namespace cli {

// The first failed check of a run: the step's label and what went wrong.
struct StepFailure {
    std::string_view label;  // static text: "catalog", "fixture", "scan", ...
    std::string message;

    bool operator==(const StepFailure&) const = default;
};

template <class T>
using StepResult = std::expected<T, StepFailure>;

// Runs the whole self test and returns the exit status: 0 when every step
// passed and the test tree was removed, 1 otherwise. A termination signal
// (SIGINT, SIGTERM, SIGHUP) ends the steps at the next one, the test tree
// is removed, and the process then ends by that signal.
int run_self_test();

// A snapshot of `root`; an error becomes a failure of step `label` with
// "스냅샷 실패: {error}".
StepResult<fixture::Snapshot> snapshot_step(const std::filesystem::path& root, std::string_view label);

// `path` with the prefix `root` removed component by component (empty for
// the root itself); a path outside the root fails step "canaries".
StepResult<std::filesystem::path> fixture_rel(const std::filesystem::path& root, const std::filesystem::path& path);

// The first item of the expectation's category whose catalog root path
// joined with its name equals the expectation's `rel` as a path.
using fixture::find_expected_item;

// For every selected id that names an item of the report, in ascending
// order: `home_rel` joined with the item's catalog root path and its name.
// Ids that do not resolve are left out.
std::vector<std::filesystem::path> selected_paths(const engine::ScanReport& report, const engine::ItemIdSet& selection,
                                                  const std::filesystem::path& home_rel);

// The entries of `snapshot`, in map order, whose path begins with `prefix`
// component by component (the prefix itself included).
std::vector<std::pair<std::filesystem::path, fixture::SnapshotEntry>> entries_under(
    const fixture::Snapshot& snapshot, const std::filesystem::path& prefix);

// Debug forms used in the self test's messages: a path in double quotes with
// backslash escapes, "[a, b]" for a list and "{a, b}" for a set of paths,
// and a home error by its variant name (Io with its errno in parentheses).
std::string debug_path(const std::filesystem::path& path);
std::string debug_path_list(std::span<const std::filesystem::path> paths);
std::string debug_path_set(const fixture::PathSet& paths);
std::string debug_text(const engine::HomeError& error);

// The run itself, with seams for tests that inject faults between its steps.
namespace self_test {

// Where a run stops to let a test interfere.
enum class Point : std::uint8_t {
    FixtureBuilt,     // the fixture step passed; nothing scanned or snapshotted yet
    Scanned,          // the scan returned; its checks have not run
    DryRan,           // the dry run returned; its checks have not run
    BeforeDelete,     // the delete authority is granted; nothing deleted yet
    Deleted,          // the deletion returned; its checks and the `after` snapshot have not run
    DiffChecked,      // the diff step passed
    CanariesChecked,  // the canaries step passed
};

// Everything a run keeps across its steps.
struct State {
    std::filesystem::path temp_path;  // the temporary directory that owns the test tree
    fixture::Fixture fixture;
    std::optional<engine::Home> home;
    engine::FixedApps apps = engine::FixedApps::bundle_ids({"com.example.running"});
    std::filesystem::path home_rel;  // the home relative to the fixture's root
    engine::ScanReport report;
    engine::ItemIdSet selection;
    engine::CleanPlan plan;
    engine::CleanReport dry_report;
    engine::CleanReport delete_report;
    fixture::Snapshot before;
    fixture::Snapshot after;
    std::vector<std::filesystem::path> canary_keys;
};

using Interfere = std::function<void(Point, State&)>;

struct Options {
    // The rows the catalog step validates.
    std::span<const engine::CategorySpec> table = engine::CATALOG;
    // Called at every point; may change the disk or the state.
    Interfere interfere;
    // Asked before every step and after the last: true ends the run there
    // without a further line; the test tree is removed all the same.
    std::function<bool()> stop;
};

// 0 when every step passed and the test tree was removed, 1 otherwise (also
// when a stop ended the run).
int run(const Options& options);

// "self-test: FAILED {label}: {message}\n" with the message sanitized.
std::string failure_line(std::string_view label, std::string_view message);

}  // namespace self_test
}  // namespace cli
