// The running-applications source of the user's own home. MacRunningApps
// stands in on Linux for NSWorkspace's list of running applications, which
// names each application's bundle and holds the Dock and the Finder. Linux
// has no such list: here the source lists the user's processes that have
// a display (DISPLAY or WAYLAND_DISPLAY), read from /proc, plus the caller;
// since such a list never names the Dock or the Finder, the engine never
// trusts it for the user's own home (engine::types::live_snapshot_is_sane).
//
// The source is split in two: a port that lists what the system reports as
// running, and the logic here that turns such a listing into RunningApp
// records (texts as UTF-8, executables only as absolute paths) and discards a
// listing that cannot be trusted. The system's port walks /proc; tests use
// the scripted port.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/running_apps.hpp"

namespace platform {

// One entry as a port reports it, before any of the rules below apply.
struct PortApp {
    std::optional<std::string> bundle_id;   // raw bytes
    std::optional<std::string> name;        // raw bytes
    std::optional<std::string> executable;  // raw bytes, possibly empty or relative
    bool is_caller = false;                 // the entry is the calling process itself
    pid_t pid = 0;                          // 0 when the port has no process id

    bool operator==(const PortApp&) const = default;
};

// Lists what is running. An absent result means the listing itself failed.
// Implementations must be safe to call from several threads at once.
class RunningAppsPort {
public:
    virtual ~RunningAppsPort() = default;
    virtual std::optional<std::vector<PortApp>> list() const = 0;
};

// The processes of the calling user's real uid whose environment holds
// DISPLAY or WAYLAND_DISPLAY, plus the calling process itself, in /proc
// order. Names come from /proc/PID/comm, executables from /proc/PID/exe. A
// process that vanishes or cannot be read during the walk is left out; the
// result is absent only when /proc itself cannot be walked. Stateless.
class ProcRunningAppsPort final : public RunningAppsPort {
public:
    std::optional<std::vector<PortApp>> list() const override;
};

// A fixed listing (or a failed one), returned as a copy on every call.
class ScriptedRunningAppsPort final : public RunningAppsPort {
public:
    explicit ScriptedRunningAppsPort(std::optional<std::vector<PortApp>> listing)
        : listing_(std::move(listing)) {}
    static ScriptedRunningAppsPort failing() { return ScriptedRunningAppsPort(std::nullopt); }
    std::optional<std::vector<PortApp>> list() const override { return listing_; }

private:
    std::optional<std::vector<PortApp>> listing_;
};

// The snapshot made from a port's listing:
// - absent when the listing failed, or when it does not hold the calling
//   process (a walk that missed its own caller is not trusted);
// - otherwise one RunningApp per entry, in order: identifier and name as
//   UTF-8 text (invalid sequences become U+FFFD), the executable only when
//   it is non-empty and begins with "/".
engine::AppsSnapshot snapshot_from_listing(std::optional<std::vector<PortApp>> listing);

// The running-applications source: a snapshot of the system's port (or of
// the port given), through snapshot_from_listing. Any failure, also an
// exception from the port, gives an absent snapshot. Safe to call from
// several threads at once; it keeps no state of its own.
class MacRunningApps final : public engine::RunningApps {
public:
    MacRunningApps();
    // The port must outlive this object.
    explicit MacRunningApps(const RunningAppsPort& port) : port_(&port) {}

    engine::AppsSnapshot snapshot() const override;

private:
    const RunningAppsPort* port_;
};

}  // namespace platform
