// The facts of how this process was started, and its launch information.
//
// Gathering is a port. The system's port reports what Linux honestly has:
// the "bundle path" is the directory of the running executable, there is no
// bundle identifier and no code signature, so the process classifies itself
// as NotBundle. The scripted port hands out fixed facts for tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ports/launch.hpp"

namespace platform {

class LaunchFactsPort {
public:
    virtual ~LaunchFactsPort() = default;
    // Gathered afresh on every call; never fails.
    virtual ports::LaunchFacts facts() const = 0;
};

// bundle_path: the directory of /proc/self/exe, absent when the link cannot
// be read or is not valid UTF-8; bundle_id: absent; parent_pid: getppid();
// signing: Other. Stateless and safe from any thread.
class ProcLaunchFactsPort final : public LaunchFactsPort {
public:
    ports::LaunchFacts facts() const override;
};

// Fixed facts, returned as a copy on every call.
class ScriptedLaunchFactsPort final : public LaunchFactsPort {
public:
    explicit ScriptedLaunchFactsPort(ports::LaunchFacts facts) : facts_(std::move(facts)) {}
    ports::LaunchFacts facts() const override { return facts_; }

private:
    ports::LaunchFacts facts_;
};

// The directory part of an absolute executable path: everything before its
// last "/", or "/" for a file directly in the root. Absent for a path that is
// empty or relative.
std::optional<std::string> executable_dir(std::string_view exe);

// The port's facts, classified.
ports::LaunchInfo launch_info(const LaunchFactsPort& port);
// The same with the system's port.
ports::LaunchInfo launch_info();

}  // namespace platform
