// A private virtual display for tests that open windows. Several test
// executables run at once, so every display picks its own free number
// (Xvfb -displayfd) instead of guessing one that another may take too.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testutil.hpp"

namespace testutil {

// What a virtual display is started with besides its defaults.
struct DisplayOptions {
    int depth = 24;
    int width = 1280;
    int height = 1024;
    // Above 0: the density declared, the screen made larger with it (below).
    int dpi = 0;
    // Also listen on TCP: a client that connects through tcp_name() is a
    // remote one to the server.
    bool tcp = false;
    // Further server arguments, such as {"-extension", "MIT-SHM"} for a
    // server without shared memory.
    std::vector<std::string> extra;
    // The server resets when its last client goes, as one started without
    // -noreset does: a client connecting during the reset is refused.
    bool resets = false;
};

// A display whose server keeps no hidden pixels ("-bs": what lies under
// another window is lost), reached through shared memory or, without the
// extension, with plain requests only.
DisplayOptions without_backing_store(bool shared_memory);

// An Xvfb server with one 1280 x 1024 screen of `depth` bits that never
// resets (unless DisplayOptions::resets), no TCP and no authorisation (only
// local clients reach it, by its abstract socket: it makes no file in
// /tmp); stopped when the object goes. Throws std::runtime_error when it
// cannot be started.
// A `dpi` above 0 makes the screen as many times larger as the density is
// above 96 (a screen of 1280 x 1024 points) and declares the density as a
// desktop does, "Xft.dpi:\t{dpi}" in the root window's RESOURCE_MANAGER,
// for the programs that connect afterwards.
class VirtualDisplay {
public:
    explicit VirtualDisplay(int depth = 24, int dpi = 0);
    explicit VirtualDisplay(const DisplayOptions& options);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // ":N", the value for DISPLAY.
    const std::string& name() const { return name_; }
    // "localhost:N", the same display over TCP (with DisplayOptions::tcp).
    std::string tcp_name() const { return "localhost" + name_; }
    // Kills the server at once (SIGKILL) and waits for it: its clients lose
    // their connection as they would when the display goes away.
    void kill_now();
    // The server's process, for a test that stops it for a while (SIGSTOP).
    pid_t pid() const { return pid_; }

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

// Whether a run of one disabled test passed: status 0 and the test
// framework's own line for it; what the run wrote otherwise.
::testing::AssertionResult passed_alone(const RunResult& r);
// The same under a display started with `options` (with `tcp`, DISPLAY is
// its TCP name), with `env` changes ("NAME=value" sets, "NAME" alone unsets).
RunResult run_disabled_test_with_display(const std::string& test, const DisplayOptions& options,
                                         std::vector<std::string> env = {});
// The command line that runs only the disabled test `test` of this test
// executable.
std::vector<std::string> disabled_test_argv(const std::string& test);

// A System V shared-memory segment as the system lists it
// (/proc/sysvipc/shm).
struct SharedSegment {
    int id = 0;
    unsigned mode = 0;  // its permission bits, with SHM_DEST (01000) once marked for removal
    std::size_t size = 0;
    pid_t creator = 0;
    unsigned attached = 0;
};
// The segments a process made that still exist.
std::vector<SharedSegment> segments_made_by(pid_t pid);
// segments_made_by(pid) once none is left, or as they are after `limit`:
// a server detaches a client's segments when it has seen the client go.
std::vector<SharedSegment> segments_left_by(pid_t pid, int limit_ms = 5000);
// Removes them, for a test that found some left behind.
void remove_segments(const std::vector<SharedSegment>& segments);

}  // namespace testutil
