/*
 * Builds and runs private D-Bus sessions for tests. `SessionPlaces` creates a temporary directory
 * tree and writes a bus configuration into it, and its `env` and `bus_command` feed
 * `run_in_private_session`, which reruns one disabled test of this executable inside that session.
 * From inside the session, `bus_in_runtime_dir` checks where both buses listen. `HomeWatch`
 * snapshots the test account's home when it is constructed and compares it against a later
 * snapshot.
 */
#include "support/session.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "support/display.hpp"

namespace testutil {

std::string session_bus_config(const std::string& socket_dir, bool services) {
    std::string config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=)";
    config += socket_dir;
    // The policy lets any client own any name, send to any destination and eavesdrop, so nothing a
    // test does on its own bus is refused.
    config += R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
)";
    // The limits are in milliseconds, so 120000 allows two minutes for a service to start.
    if (services) {
        // The waits of the system's session bus: a service started on a
        // busy machine (a sanitizer's build) takes long to come up.
        config += R"(  <standard_session_servicedirs/>
  <limit name="service_start_timeout">120000</limit>
  <limit name="auth_timeout">240000</limit>
  <limit name="pending_fd_timeout">150000</limit>
)";
    }
    config += "</busconfig>\n";
    return config;
}

SessionPlaces::SessionPlaces() : dir_("vorlix-session-") {
    for (const char* d : {"home", "config", "cache", "data"}) make_dirs(dir_ / d);
    // Programs refuse a runtime directory that others may enter.
    make_dirs(dir_ / "runtime", 0700);
    // The configuration file sits beside the directories it names, and the session's socket goes
    // in the 0700 runtime directory.
    write_file(dir_ / "session-bus.conf", session_bus_config(dir_ / "runtime"));
}

std::vector<std::string> SessionPlaces::bus_command() const {
    // The "--" ends the options of dbus-run-session, so that the command appended after it is run
    // as given.
    return {DBUS_RUN_SESSION, "--config-file=" + (dir_ / "session-bus.conf"), "--"};
}

std::vector<std::string> SessionPlaces::env() const {
    return {env_entry("HOME", dir_ / "home"), env_entry("XDG_RUNTIME_DIR", dir_ / "runtime"),
            env_entry("XDG_CONFIG_HOME", dir_ / "config"), env_entry("XDG_CACHE_HOME", dir_ / "cache"),
            env_entry("XDG_DATA_HOME", dir_ / "data")};
}

// Checks the tools in order and returns the first one missing. If both the bus launcher and a tool
// in `more` are absent, the launcher is the one returned.
const char* missing_session_tool(std::initializer_list<const char*> more) {
    for (const char* tool : {XVFB, DBUS_RUN_SESSION, BUS_LAUNCHER}) {
        if (!std::filesystem::exists(tool)) return tool;
    }
    for (const char* tool : more) {
        if (!std::filesystem::exists(tool)) return tool;
    }
    return nullptr;
}

RunResult run_in_private_session(const std::string& inner, const std::optional<std::string>& display) {
    const SessionPlaces places;
    RunOptions opts;
    opts.env = places.env();
    // These bare names, unlike the NAME=value entries, are the desktop variables kept out of the
    // inner session.
    for (const char* e : {"WAYLAND_DISPLAY", "NO_AT_BRIDGE", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"}) {
        opts.env.push_back(e);
    }
    // With no display named, no DISPLAY entry is added, and the inner run uses this process's
    // display.
    if (display) opts.env.push_back("DISPLAY=" + *display);
    std::vector<std::string> argv = places.bus_command();
    for (const auto& a : disabled_test_argv(inner)) argv.push_back(a);
    return run(argv, opts);
}

::testing::AssertionResult bus_in_runtime_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return ::testing::AssertionFailure() << "no XDG_RUNTIME_DIR";
    // The trailing slash stops a shorter runtime directory from matching a longer one: with
    // runtime /run/user/1000, the address /run/user/10000/bus does not match.
    const std::string inside = std::string("unix:path=") + runtime + "/";
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (session == nullptr || !std::string_view(session).starts_with(inside)) {
        return ::testing::AssertionFailure() << "the session bus is at " << (session != nullptr ? session : "none");
    }
    // Asks the accessibility bus launcher on the session bus for its address. The printed reply
    // must then contain the same runtime-directory prefix.
    const RunResult r = run({"/usr/bin/gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                             "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"});
    if (r.exit_code != 0) return ::testing::AssertionFailure() << "no accessibility bus: " << r.err;
    if (r.out.find(inside) == std::string::npos) {
        return ::testing::AssertionFailure() << "the accessibility bus is at " << r.out;
    }
    return ::testing::AssertionSuccess();
}

std::string account_home() {
    struct passwd pw {};
    struct passwd* res = nullptr;
    std::vector<char> buf(16384);
    // A password entry larger than the fixed 16384-byte buffer makes the lookup fail, and that
    // failure is thrown like a missing entry.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &res) != 0 || res == nullptr || pw.pw_dir == nullptr) {
        throw std::runtime_error("no password entry for this account");
    }
    return pw.pw_dir;
}

HomeWatch::HomeWatch() {
    const auto account = test_account();
    // Under any other account `home_` stays empty, so `watching()` is false and `unchanged()`
    // passes without reading anything.
    if (!account || account->uid != ::geteuid()) return;
    home_ = account_home();
    before_ = snapshot_tree(home_);
}

::testing::AssertionResult HomeWatch::unchanged() const {
    if (home_.empty()) return ::testing::AssertionSuccess() << "not the test account: its home is not watched";
    const TreeSnapshot after = snapshot_tree(home_);
    std::vector<std::string> paths = added_or_changed(before_, after);
    // Removed paths are marked so that they can be told apart from added or changed ones in the
    // single failure message.
    for (const auto& p : removed_paths(before_, after)) paths.push_back(p + " (removed)");
    if (paths.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "the account's home " << home_ << " changed:";
    for (const auto& p : paths) failure << " " << p;
    return failure;
}

}  // namespace testutil
