/*
 * Starts a private Xvfb per VirtualDisplay, learns its display number from a pipe the server
 * writes once it accepts connections, optionally declares a density on its root window, and stops
 * the server on destruction. The run helpers wrap run() with DISPLAY set to such a display, and
 * the shared-memory helpers read /proc/sysvipc/shm to find and remove segments a process left
 * behind.
 */
#include "support/display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern "C" char** environ;

namespace testutil {

namespace {

// Xvfb on a loaded machine can take a few seconds to come up.
constexpr int START_TIMEOUT_MS = 20000;

DisplayOptions of_depth(int depth, int dpi) {
    DisplayOptions options;
    options.depth = depth;
    options.dpi = dpi;
    return options;
}

}  // namespace

DisplayOptions without_backing_store(bool shared_memory) {
    DisplayOptions options;
    options.extra = {"-bs"};
    if (!shared_memory) options.extra.insert(options.extra.end(), {"-extension", "MIT-SHM"});
    return options;
}

VirtualDisplay::VirtualDisplay(int depth, int dpi) : VirtualDisplay(of_depth(depth, dpi)) {}

VirtualDisplay::VirtualDisplay(const DisplayOptions& options) {
    const int dpi = options.dpi;
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child; the write end still reaches it as descriptor 3,
    // because the dup2 copy does not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    // The write end goes to the server as descriptor 3, where it writes the
    // number it took once it accepts connections.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // -noreset: without it the server resets when its last client goes, and
    // a client that connects during the reset is refused.
    const int times = dpi > 0 ? std::max(1, (dpi + 95) / 96) : 1;
    const std::string screen = std::to_string(options.width * times) + "x" + std::to_string(options.height * times) +
                               "x" + std::to_string(options.depth);
    std::vector<std::string> args{XVFB, "-displayfd", "3", "-screen", "0", screen};
    if (!options.resets) args.emplace_back("-noreset");
    args.insert(args.end(), {options.tcp ? "-listen" : "-nolisten", "tcp"});
    // Local clients reach it by its abstract socket alone: the server's
    // socket file would be made in /tmp/.X11-unix whatever TMPDIR says, and
    // stay there after a server killed with a test at its time limit.
    args.insert(args.end(), {"-nolisten", "unix"});
    args.insert(args.end(), options.extra.begin(), options.extra.end());
    std::vector<char*> argv;
    // a.data() yields the non-const char* that argv needs, pointing into args, which lives until
    // the spawn is done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, XVFB, &fa, nullptr, argv.data(), environ);
    // Once the parent's write end is closed below, only the server holds it, so a server that dies
    // gives read an end of file instead of a wait until the deadline.
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // posix_spawn reports failure in its return value, not in errno.
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error(std::string("cannot start ") + XVFB + ": " + std::strerror(rc));
    }
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
    // Reads until the newline after the number or until 20 s in all have passed; each poll waits
    // only for what is left of the deadline, and EINTR retries.
    while (got.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buf[32];
        const ssize_t r = ::read(fds[0], buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fds[0]);
    const auto end = got.find('\n');
    // A bare newline (an empty number) also counts as failure; the server is killed and reaped so
    // no child is left behind.
    if (end == std::string::npos || end == 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw std::runtime_error("the virtual display did not start");
    }
    name_ = ":" + got.substr(0, end);
    if (dpi <= 0) return;
    // If the density cannot be declared the server is killed here, because the destructor never
    // runs for a constructor that throws.
    try {
        declare_dpi(name_, dpi);
    } catch (...) {
        kill_now();
        throw;
    }
}

VirtualDisplay::~VirtualDisplay() {
    // pid_ is 0 after kill_now, so the server is signalled and reaped at most once.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void VirtualDisplay::kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
}

void declare_dpi(const std::string& name, int dpi) {
    Display* d = XOpenDisplay(name.c_str());
    if (d == nullptr) throw std::runtime_error("cannot open the display " + name);
    const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    // Replaces the whole RESOURCE_MANAGER property of screen 0's root window with this one line,
    // in 8-bit items.
    XChangeProperty(d, RootWindow(d, 0), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    // Round trip: the property is there before anything else connects.
    XSync(d, False);
    XCloseDisplay(d);
}

RunResult run_with_display(const std::vector<std::string>& argv, RunOptions opts, int depth, int dpi) {
    // The display lives only for this call: the server is stopped when run() has returned.
    const VirtualDisplay display(depth, dpi);
    opts.env.push_back("DISPLAY=" + display.name());
    // A name without "=" unsets it, leaving the child only the X display.
    opts.env.push_back("WAYLAND_DISPLAY");
    return run(argv, opts);
}

std::vector<std::string> disabled_test_argv(const std::string& test) {
    char self[4096];
    // readlink adds no terminating null, so its returned length builds the string; when it fails
    // exe is empty.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string exe = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    return {exe, "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"};
}

RunResult run_disabled_test_with_display(const std::string& test, int depth, int dpi) {
    return run_with_display(disabled_test_argv(test), {}, depth, dpi);
}

RunResult run_disabled_test_with_display(const std::string& test, const DisplayOptions& options,
                                         std::vector<std::string> env) {
    const VirtualDisplay display(options);
    RunOptions opts;
    opts.env = std::move(env);
    opts.env.push_back("DISPLAY=" + (options.tcp ? display.tcp_name() : display.name()));
    opts.env.push_back("WAYLAND_DISPLAY");
    return run(disabled_test_argv(test), opts);
}

std::vector<SharedSegment> segments_made_by(pid_t pid) {
    std::vector<SharedSegment> out;
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        // key shmid perms size cpid lpid nattch ...
        std::istringstream fields(line);
        long long key = 0;
        SharedSegment s;
        std::string perms;
        pid_t lpid = 0;
        // Lines that do not parse are skipped; key and lpid are read only to step over their
        // columns.
        if (!(fields >> key >> s.id >> perms >> s.size >> s.creator >> lpid >> s.attached)) continue;
        // The permissions column is octal, so "1600" parses as 01600, SHM_DEST plus mode 600.
        s.mode = static_cast<unsigned>(std::stoul(perms, nullptr, 8));
        if (s.creator == pid) out.push_back(s);
    }
    return out;
}

std::vector<SharedSegment> segments_left_by(pid_t pid, int limit_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        auto left = segments_made_by(pid);
        // Polls every 20 ms: returns at once with an empty list, or with what remains once
        // limit_ms has passed (limit_ms 0 gives a single look).
        if (left.empty() || std::chrono::steady_clock::now() >= end) return left;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void remove_segments(const std::vector<SharedSegment>& segments) {
    for (const auto& s : segments) (void)::shmctl(s.id, IPC_RMID, nullptr);
}

::testing::AssertionResult passed_alone(const RunResult& r) {
    // Needs both status 0 and gtest's summary for exactly one test, so a filter that matched no
    // test, or two, fails here.
    if (r.exit_code == 0 && r.out.find("[  PASSED  ] 1 test.") != std::string::npos) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "status " << r.exit_code << "\n" << r.out << r.err;
}

}  // namespace testutil
