// A private virtual display for tests that open windows. Several test
// executables run at once, so every display picks its own free number
// (Xvfb -displayfd) instead of guessing one that another may take too.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/testutil.hpp"

namespace testutil {

// An Xvfb server with one 1280 x 1024 screen of `depth` bits that never
// resets, no TCP and no authorisation (only local clients reach it); stopped
// when the object goes. Throws std::runtime_error when it cannot be started.
// A `dpi` above 0 makes the screen as many times larger as the density is
// above 96 (a screen of 1280 x 1024 points) and declares the density as a
// desktop does, "Xft.dpi:\t{dpi}" in the root window's RESOURCE_MANAGER,
// for the programs that connect afterwards.
class VirtualDisplay {
public:
    explicit VirtualDisplay(int depth = 24, int dpi = 0);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // ":N", the value for DISPLAY.
    const std::string& name() const { return name_; }
    // Kills the server at once (SIGKILL) and waits for it: its clients lose
    // their connection as they would when the display goes away.
    void kill_now();

private:
    pid_t pid_ = 0;
    std::string name_;
};

// Declares the density of the X display `name` (":N") as a desktop does,
// "Xft.dpi:\t{dpi}" in its root window's RESOURCE_MANAGER, for the programs
// that connect afterwards. A server that resets when its last client goes
// forgets it then. Throws std::runtime_error when the display cannot be
// reached.
void declare_dpi(const std::string& name, int dpi);

// The density a desktop declares for a screen of two pixels a point (96:
// one).
inline constexpr int DOUBLE_DENSITY_DPI = 192;

// Where the virtual display server is installed.
inline constexpr const char* XVFB = "/usr/bin/Xvfb";

// Runs `argv` like run() with DISPLAY set to a fresh private display of
// `depth` bits and WAYLAND_DISPLAY unset; a `dpi` above 0 is declared on it
// first.
RunResult run_with_display(const std::vector<std::string>& argv, RunOptions opts = {}, int depth = 24, int dpi = 0);

// Runs this test executable again under a fresh private display of `depth`
// bits, with only the disabled test `test` ("Suite.DISABLED_Name"); a `dpi`
// above 0 is declared on it first.
RunResult run_disabled_test_with_display(const std::string& test, int depth = 24, int dpi = 0);

}  // namespace testutil
