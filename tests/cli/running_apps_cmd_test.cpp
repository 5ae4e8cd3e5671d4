/*
 * Tests how the running-applications check compares and reports two snapshots, one taken on the
 * calling thread and one on another thread, and how it writes its report. render_running_apps
 * turns the pair into report text and an ok flag; run_running_apps takes both snapshots from an
 * engine::RunningApps source, prints the report and returns 0 or 1; write_stdout writes text and
 * reports failure. Output is captured by pointing file descriptor 1 at a temporary file, or at
 * /dev/full to force a write error. ScriptedSource answers calls in order and records each
 * caller's thread, which pins down which snapshot comes from which thread.
 */
#include "cli/running_apps_cmd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/output.hpp"
#include "support/running_app.hpp"
#include "support/testutil.hpp"

namespace {

using engine::AppsSnapshot;
using engine::RunningApp;

using testutil::app;

// Runs fn with standard output sent to `target` (a path opened for writing)
// and gives back fn's result; standard output is restored afterwards.
template <class Fn>
auto with_stdout_to(const std::string& target, Fn fn) {
    // Flushes first so output buffered before the redirect still goes to the real standard output,
    // not the file.
    std::fflush(stdout);
    // The original descriptor is kept so it can be restored afterwards.
    const int saved = ::dup(STDOUT_FILENO);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (saved < 0 || fd < 0) throw std::runtime_error("redirecting standard output");
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    auto result = fn();
    // Pushes fn's buffered writes into the file, or into the failing /dev/full, before the
    // original descriptor returns.
    std::fflush(stdout);
    // A failed write to /dev/full leaves stdout's error flag set; clearing it keeps later writes
    // in this process from looking failed.
    std::clearerr(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    return result;
}

struct Captured {
    int status;
    std::string out;
};

// The file is read after standard output is restored; the temporary directory is removed when dir
// goes out of scope.
Captured capture(const std::function<int()>& fn) {
    testutil::TempDir dir;
    const std::string file = dir / "stdout";
    const int status = with_stdout_to(file, fn);
    return {status, testutil::read_file(file)};
}

// ---- the report ------------------------------------------------------------

TEST(RenderRunningApps, AbsentSnapshotsPrintOnlyTheFailedLine) {
    const auto list = AppsSnapshot::of({app("com.apple.finder", "Finder")});
    struct Case {
        AppsSnapshot main, thread;
        const char* text;
    };
    // With either snapshot absent no list is printed, only which side was known.
    const Case cases[] = {
        {AppsSnapshot::absent(), AppsSnapshot::absent(), "running-apps: FAILED main=unknown thread=unknown\n"},
        {list, AppsSnapshot::absent(), "running-apps: FAILED main=known thread=unknown\n"},
        {AppsSnapshot::absent(), list, "running-apps: FAILED main=unknown thread=known\n"},
    };
    for (const auto& c : cases) {
        const auto report = cli::render_running_apps(c.main, c.thread);
        EXPECT_EQ(report.text, c.text);
        EXPECT_FALSE(report.ok);
    }
}

// Absent fields, shown as "-", sort first; present values then sort by bytes, so "" precedes
// "Zeta", "Zeta" precedes "com.apple", a prefix precedes longer ids, and an absent name precedes
// "Dock" for the same id.
TEST(RenderRunningApps, SortsAbsentFirstThenByBytesAndSanitizesFields) {
    const std::vector<RunningApp> main = {
        app("com.apple.finder", "Finder"),
        app("com.apple.dock", "Dock"),
        app(std::nullopt, "Terminal", "/usr/bin/term"),
        app("com.apple", "Prefix"),
        app("com.apple.dock", std::nullopt),
        app("Zeta", "capital sorts before lower case"),
        app("", ""),
        app(std::nullopt, "tab\tand\nfeed"),
        app(std::nullopt, std::nullopt),
    };
    // The same applications in another order.
    std::vector<RunningApp> thread(main.rbegin(), main.rend());
    // The thread list is the main list reversed, so ok shows the comparison ignores order; the
    // executable path is compared but never printed, and tab and newline in a name become '?'.
    const auto report = cli::render_running_apps(AppsSnapshot::of(main), AppsSnapshot::of(thread));
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(report.text,
              "-\t-\n"
              "-\tTerminal\n"
              "-\ttab?and?feed\n"
              "\t\n"
              "Zeta\tcapital sorts before lower case\n"
              "com.apple\tPrefix\n"
              "com.apple.dock\t-\n"
              "com.apple.dock\tDock\n"
              "com.apple.finder\tFinder\n"
              "running-apps: ok apps=9 main=thread\n");
}

TEST(RenderRunningApps, ComparesExecutablesAsPaths) {
    struct Case {
        std::optional<std::string> main_exe, thread_exe;
        bool ok;
    };
    // Repeated and trailing separators are ignored, but "." is not removed, a relative path
    // differs from an absolute one, and an absent path differs from a present one.
    const Case cases[] = {
        {"/usr/bin/tool", "/usr/bin/tool", true},
        {"/usr//bin/tool/", "/usr/bin/tool", true},  // separators do not matter
        {"/usr/bin/tool", "/usr/bin/tool2", false},
        {"/usr/bin/tool", "/usr/bin/./tool", false},
        {"/usr/bin/tool", "usr/bin/tool", false},
        {"/usr/bin/tool", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto report = cli::render_running_apps(AppsSnapshot::of({app(std::nullopt, "tool", c.main_exe)}),
                                                     AppsSnapshot::of({app(std::nullopt, "tool", c.thread_exe)}));
        EXPECT_EQ(report.ok, c.ok) << c.main_exe.value_or("-") << " vs " << c.thread_exe.value_or("-");
        // The printed line is the same either way, since the executable does not appear in the
        // text.
        EXPECT_EQ(report.text, c.ok ? "-\ttool\nrunning-apps: ok apps=1 main=thread\n"
                                    : "-\ttool\nrunning-apps: FAILED main=1 thread=1 (목록이 다르다)\n");
    }
}

// On a mismatch only the main list is printed, sorted, followed by both counts.
TEST(RenderRunningApps, DifferentListsPrintTheMainListAndBothCounts) {
    const auto report = cli::render_running_apps(
        AppsSnapshot::of({app("com.apple.finder", "Finder"), app("com.apple.dock", "Dock")}),
        AppsSnapshot::of({app("com.apple.finder", "Finder")}));
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.text,
              "com.apple.dock\tDock\ncom.apple.finder\tFinder\n"
              "running-apps: FAILED main=2 thread=1 (목록이 다르다)\n");

    // Two empty lists match; the report is just the ok line with apps=0.
    const auto empty = cli::render_running_apps(AppsSnapshot::of({}), AppsSnapshot::of({}));
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.text, "running-apps: ok apps=0 main=thread\n");
}

// ---- the command -----------------------------------------------------------

// Answers call n with steps[n] and records the thread of every call.
class ScriptedSource final : public engine::RunningApps {
public:
    // Call n is answered by steps_[n]; at() throws if there are more calls than steps.
    explicit ScriptedSource(std::vector<std::function<AppsSnapshot()>> steps) : steps_(std::move(steps)) {}
    // The call's index and thread are recorded under the lock, and the step runs outside it, so a
    // throwing step still counts as a call.
    AppsSnapshot snapshot() const override {
        std::size_t n = 0;
        {
            std::lock_guard lock(mutex_);
            n = threads_.size();
            threads_.push_back(std::this_thread::get_id());
        }
        return steps_.at(n)();
    }
    // Returns a copy under the lock so it can be read while calls may still arrive from another
    // thread.
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::vector<std::function<AppsSnapshot()>> steps_;
    mutable std::mutex mutex_;
    mutable std::vector<std::thread::id> threads_;
};

std::function<AppsSnapshot()> gives(AppsSnapshot snap) {
    return [snap] { return snap; };
}

std::function<AppsSnapshot()> throws() {
    return []() -> AppsSnapshot { throw std::runtime_error("snapshot broke"); };
}

// The first step answers the other thread and the second the calling thread, so the printed list
// being M's shows the report lists the main snapshot; the lists differ, so status is 1.
TEST(RunRunningApps, TakesTheFirstSnapshotOnAnotherThreadAndPrintsTheMainList) {
    const ScriptedSource source({gives(AppsSnapshot::of({app("com.example.thread", "T")})),
                                 gives(AppsSnapshot::of({app("com.example.main", "M")}))});
    const auto run = capture([&] { return cli::run_running_apps(source); });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "com.example.main\tM\nrunning-apps: FAILED main=1 thread=1 (목록이 다르다)\n");
    const auto threads = source.threads();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], std::this_thread::get_id());
}

// Twelve identical apps on both sides give status 0 and apps=12.
TEST(RunRunningApps, EqualListsPass) {
    std::vector<RunningApp> apps;
    for (int i = 0; i < 12; ++i) apps.push_back(app("com.example.app" + std::to_string(i), "App"));
    const engine::FixedApps source(apps);
    const auto run = capture([&] { return cli::run_running_apps(source); });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.ends_with("\nrunning-apps: ok apps=12 main=thread\n")) << run.out;
}

TEST(RunRunningApps, ASnapshotThatThrowsCountsAsAbsent) {
    const auto list = AppsSnapshot::of({app("com.apple.finder", "Finder")});
    struct Case {
        std::function<AppsSnapshot()> first, second;
        const char* out;
    };
    // The first step is the other thread's snapshot and the second the main one, so a throw in the
    // first leaves thread unknown; an explicitly absent snapshot is reported just like a thrown
    // one.
    const Case cases[] = {
        {throws(), gives(list), "running-apps: FAILED main=known thread=unknown\n"},
        {gives(list), throws(), "running-apps: FAILED main=unknown thread=known\n"},
        {throws(), throws(), "running-apps: FAILED main=unknown thread=unknown\n"},
        {gives(AppsSnapshot::absent()), gives(list), "running-apps: FAILED main=known thread=unknown\n"},
    };
    for (const auto& c : cases) {
        const ScriptedSource source({c.first, c.second});
        const auto run = capture([&] { return cli::run_running_apps(source); });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
    }
}

// Matching lists still fail with 1 when the report cannot be written.
TEST(RunRunningApps, AFailedWriteFailsTheCheck) {
    const engine::FixedApps source({app("com.apple.finder", "Finder")});
    EXPECT_EQ(with_stdout_to("/dev/full", [&] { return cli::run_running_apps(source); }), 1);
}

TEST(WriteStdout, WritesEverythingAndReportsFailure) {
    // Over 100000 bytes ending in multi-byte text must arrive intact, not cut short.
    const std::string text = std::string(100000, 'x').append("\n끝\n");
    const auto run = capture([&] { return cli::write_stdout(text) ? 0 : 1; });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, text);
    // Both a short and a long text must report failure on /dev/full.
    EXPECT_FALSE(with_stdout_to("/dev/full", [] { return cli::write_stdout("report\n"); }));
    EXPECT_FALSE(with_stdout_to("/dev/full", [] { return cli::write_stdout(std::string(100000, 'y')); }));
}

}  // namespace
