// The --self-test binary stopped by a termination signal at chosen points
// of its run: the test tree goes, no further step runs, and the process
// ends by that signal. A point is held exactly by standard output: a pipe
// filled so that the status lines before it fit and its own does not, so
// the run waits in that write until the test reads.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/testutil.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every status line of a clean run, in order.
const std::vector<std::string> SIGNALLED_RUN_LINES = {
    "self-test: catalog ok\n", "self-test: fixture ok\n", "self-test: scan ok\n",
    "self-test: dry-run ok\n", "self-test: delete ok\n",  "self-test: diff ok\n",
    "self-test: canaries ok\n", "self-test: comparator ok\n", "self-test: ok\n",
};
constexpr std::size_t SIGNALLED_PAGE = 4096;

std::string signalled_lines_through(std::size_t k) {
    std::string out;
    for (std::size_t i = 0; i <= k && i < SIGNALLED_RUN_LINES.size(); ++i) out += SIGNALLED_RUN_LINES[i];
    return out;
}

// The --self-test binary as the test account (this executable already is
// it), with $TMPDIR set and standard output the write end `out`.
pid_t spawn_signalled_self_test(const std::string& tmpdir, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    const std::string binary = testutil::vorlix_binary();
    std::vector<std::string> args = {binary, "--self-test"};
    std::vector<std::string> env = testutil::environment_with({testutil::env_entry("TMPDIR", tmpdir)});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("posix_spawn failed");
    return pid;
}

std::size_t signalled_unread(int fd) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) return 0;
    return static_cast<std::size_t>(n);
}

std::string signalled_proc_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether `signo` is signal_queued for the process, not yet taken by its watch.
bool signal_queued(pid_t pid, int signo) {
    const std::string status = signalled_proc_text("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("ShdPnd:");
    if (at == std::string::npos) return false;
    const std::uint64_t mask = std::stoull(status.substr(at + 7), nullptr, 16);
    return (mask >> (signo - 1)) & 1U;
}

// Whether the process's signal thread waits in its poll again, so that a
// signal it took has been noted.
bool signal_watch_waits(pid_t pid) {
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        if (signalled_proc_text(task.path() / "comm") != "vorlix-signals\n") continue;
        std::istringstream call(signalled_proc_text(task.path() / "syscall"));
        long number = -1;
        if (!(call >> number)) return false;  // "running"
#ifdef SYS_poll
        if (number == SYS_poll) return true;
#endif
        return number == SYS_ppoll;
    }
    return false;
}

// Whether the process's main thread waits in a write: a status line that
// does not fit in the pipe.
bool main_thread_writes(pid_t pid) {
    std::istringstream call(signalled_proc_text("/proc/" + std::to_string(pid) + "/syscall"));
    long number = -1;
    return call >> number && number == SYS_write;
}

// The folders the run left in its $TMPDIR.
std::vector<std::string> selftest_leftovers(const std::string& tmpdir) {
    std::vector<std::string> out;
    for (const auto& name : testutil::names_in(tmpdir)) {
        if (name.rfind("vorlix-selftest-", 0) == 0) out.push_back(name);
    }
    return out;
}

// The run may be making or removing entries meanwhile: what is seen counts.
std::size_t signalled_entries_under(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

struct SignalledRun {
    int wait_status = 0;
    std::string out;              // what the run wrote after the filler
    std::optional<std::size_t> entries_then;  // the test tree's entries when the signal went
};

// Runs --self-test held in writing status line `k` (0 based), sends `signo`
// there, lets it go on once its watch has taken the signal, and reads what
// it wrote until it ends.
SignalledRun signal_self_test_at(const std::string& tmpdir, std::size_t k, int signo) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int size = ::fcntl(p[1], F_SETPIPE_SZ, static_cast<int>(SIGNALLED_PAGE));
    if (size < static_cast<int>(SIGNALLED_PAGE)) throw std::runtime_error("pipe size");
    // Whole pages for all but the last slot, then the last page filled so
    // that lines 0..k-1 still fit and line k does not (a write of less than
    // a page is never split: it waits for room for all of it).
    std::size_t written_before = 0;
    for (std::size_t i = 0; i < k; ++i) written_before += SIGNALLED_RUN_LINES[i].size();
    const std::size_t filler = static_cast<std::size_t>(size) - written_before - (SIGNALLED_RUN_LINES[k].size() - 1);
    const std::string fill(filler, '#');
    if (::write(p[1], fill.data(), fill.size()) != static_cast<ssize_t>(fill.size())) {
        throw std::runtime_error("filler");
    }

    SignalledRun result;
    const pid_t pid = spawn_signalled_self_test(tmpdir, p[1]);
    ::close(p[1]);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    int status = 0;
    bool ended = false;
    const auto poll_end = [&] {
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return ended;
    };
    // Lines 0..k-1 are out and the run waits to write line k, which does
    // not fit (until then it may still be in step k). Before its last line
    // the test tree is there (its folder is made before the first step).
    const bool tree_made_then = k + 1 < SIGNALLED_RUN_LINES.size();
    while ((signalled_unread(p[0]) < filler + written_before || (tree_made_then && selftest_leftovers(tmpdir).empty()) ||
            !main_thread_writes(pid)) &&
           !poll_end() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    if (const auto left = selftest_leftovers(tmpdir); left.size() == 1) result.entries_then = signalled_entries_under(fs::path(tmpdir) / left[0]);
    ::kill(pid, signo);
    while (!poll_end() && (signal_queued(pid, signo) || !signal_watch_waits(pid)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    std::string out;
    char buf[SIGNALLED_PAGE];
    for (;;) {
        const ssize_t n = ::read(p[0], buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(p[0]);
    if (!ended) ::waitpid(pid, &status, 0);
    result.wait_status = status;
    result.out = out.substr(std::min(out.size(), filler));
    return result;
}

TEST(SelfTestSignals, ASignalRemovesTheTestTreeAndEndsTheRunByIt) {
    for (const int signo : {SIGINT, SIGTERM}) {
        for (std::size_t k = 0; k < SIGNALLED_RUN_LINES.size(); ++k) {
            SCOPED_TRACE(std::string(strsignal(signo)) + " while writing " + SIGNALLED_RUN_LINES[k]);
            testutil::TempDir tmp;
            const SignalledRun r = signal_self_test_at(tmp.path(), k, signo);
            // Before the last line the test tree was there when the signal
            // went: being built while the fixture line waited, whole while
            // the scan and the dry run ran.
            if (k + 1 < SIGNALLED_RUN_LINES.size()) {
                ASSERT_TRUE(r.entries_then.has_value());
            }
            if (k == 2 || k == 3) {
                EXPECT_GT(*r.entries_then, 100u);
            }
            ASSERT_TRUE(WIFSIGNALED(r.wait_status)) << "status " << r.wait_status;
            EXPECT_EQ(WTERMSIG(r.wait_status), signo);
            EXPECT_EQ(selftest_leftovers(tmp.path()), std::vector<std::string>{});
            // The line it waited in goes out; no step runs after it.
            EXPECT_EQ(r.out, signalled_lines_through(k));
        }
    }
}

}  // namespace
