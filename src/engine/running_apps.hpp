// The running applications as the engine sees them: one application, a
// snapshot of them (absent when no list can be trusted), the source the
// engine asks for one, and the fixed list the self tests and --demo use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/home_kind.hpp"

namespace engine {

// One running application; every field may be missing.
struct RunningApp {
    std::optional<std::string> bundle_id;
    std::optional<std::string> name;
    std::optional<std::string> executable;  // absolute path

    bool operator==(const RunningApp&) const = default;
};

// A list of running applications, or absent when no reliable list exists.
// Absent is not the same as empty: absent means every guarded item may be
// in use.
struct AppsSnapshot {
    std::optional<std::vector<RunningApp>> apps;
    // With `apps` absent: the applications with an executable from a list
    // that was taken but not trusted. A program seen running is running,
    // even when the list cannot tell whether it is complete, so these still
    // block the items that hold their executables, and nothing else.
    std::vector<RunningApp> untrusted;

    static AppsSnapshot absent() { return AppsSnapshot{}; }
    static AppsSnapshot of(std::vector<RunningApp> list) { return AppsSnapshot{std::move(list), {}}; }
    bool present() const { return apps.has_value(); }

    // The snapshot as the engine may use it under a home of this kind: a live
    // home only trusts a list that passes live_snapshot_is_sane, and keeps
    // the executables of one that does not in `untrusted`.
    static AppsSnapshot for_home(AppsSnapshot snapshot, HomeKind kind);

    bool operator==(const AppsSnapshot&) const = default;
};

// Source of running-application snapshots. Must be safe to call from
// several threads at once.
class RunningApps {
public:
    virtual ~RunningApps() = default;
    virtual AppsSnapshot snapshot() const = 0;
};

// A fixed list; its snapshot is always present and a copy of the list.
class FixedApps final : public RunningApps {
public:
    explicit FixedApps(std::vector<RunningApp> apps) : apps_(std::move(apps)) {}
    static FixedApps bundle_ids(const std::vector<std::string>& ids);
    AppsSnapshot snapshot() const override { return AppsSnapshot::of(apps_); }

private:
    std::vector<RunningApp> apps_;
};

namespace types {
// A live list is trusted only when it is non-empty and holds the Dock or
// the Finder.
bool live_snapshot_is_sane(const std::vector<RunningApp>& apps);
}  // namespace types

}  // namespace engine
