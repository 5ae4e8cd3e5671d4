// A private desktop session's own places. A D-Bus session that a test
// starts, its accessibility bus and the programs on it (the bus launcher,
// the registry, a screen reader) keep runtime files, caches, settings and
// data in the places the environment names; pointed into a temporary
// directory, none of it reaches the account's home.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testutil.hpp"
#include "support/tree_snapshot.hpp"

namespace testutil {

// What starts a private D-Bus session around a command, and what the
// session starts for the accessibility bus when a program asks for it.
inline constexpr const char* DBUS_RUN_SESSION = "/usr/bin/dbus-run-session";
inline constexpr const char* BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher";

// The configuration of a private D-Bus session that makes its socket in
// `socket_dir`. The system's own session configuration makes it in /tmp
// whatever TMPDIR says, where a session killed with a test at its time
// limit leaves it. With `services` the session starts the services
// installed for sessions (the accessibility bus launcher among them), as
// the system's does; without, none.
std::string session_bus_config(const std::string& socket_dir, bool services = true);

class SessionPlaces {
public:
    // Throws std::runtime_error when the directories cannot be made.
    SessionPlaces();
    // The environment changes that send a session there: HOME,
    // XDG_RUNTIME_DIR (mode 0700, as the variable's own definition
    // asks), XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_DATA_HOME.
    std::vector<std::string> env() const;
    // What starts a private D-Bus session around a command (the command
    // follows), its socket in the runtime directory.
    std::vector<std::string> bus_command() const;
    // The directory that stands in for the home.
    std::string home() const { return dir_ / "home"; }
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

// The first program a private accessibility session needs (a virtual
// display, a D-Bus session, the accessibility bus launcher, then `more`)
// that this machine lacks; null when it has them all.
const char* missing_session_tool(std::initializer_list<const char*> more = {});

// Runs the disabled test `inner` of this executable alone in a private D-Bus
// session whose places are a SessionPlaces of its own, with none of the
// desktop's buses, its Wayland display or its bridge switch passed on: on the
// X display `display`, or on the one this process has when none is named.
RunResult run_in_private_session(const std::string& inner, const std::optional<std::string>& display);

// Whether the D-Bus session this process runs in and its accessibility bus
// listen inside the session's runtime directory ($XDG_RUNTIME_DIR), as
// SessionPlaces sends them, rather than in /tmp or a cache folder of the
// home.
::testing::AssertionResult bus_in_runtime_dir();

// The home of the account this process runs as, from the password
// database: where a program that ignores $HOME would write.
std::string account_home();

// The account's home as it was when the object was made, to be compared
// after a test: a session run with SessionPlaces leaves it as it was. Only
// the test account's home is read (it holds nothing but what the tests
// leave); run as another account, whose home changes on its own, the
// watch has nothing to check.
class HomeWatch {
public:
    HomeWatch();
    // Whether the home is as it was; otherwise the paths added, changed or
    // removed.
    ::testing::AssertionResult unchanged() const;
    bool watching() const { return !home_.empty(); }

private:
    std::string home_;
    TreeSnapshot before_;
};

}  // namespace testutil
