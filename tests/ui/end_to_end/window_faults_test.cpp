// The window's way out when its surroundings fail, each on the real program
// under a virtual display of the test's own: the server killed or dropping
// the client while --demo is idle and while a window self test is cleaning,
// the window destroyed by another client, a termination signal while the
// temporary home is being made, and a run whose home and cache folder are
// empty directories. Each ends with its status and its one line, no
// temporary home and no process left.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/display.hpp"
#include "support/testutil.hpp"
#include "support/x_client.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testutil::Child;

constexpr const char* DISPLAY_LOST_LINE = "vorlix: 화면과의 연결이 끊어졌습니다.\n";
constexpr const char* CLEAN_STOPPED = " 진행 중이던 정리를 멈췄습니다.";
constexpr const char* NONE_LEFT_PARTLY = " 일부만 지워진 채 남은 항목은 없습니다.";
constexpr const char* LEFT_PARTLY = " 일부만 지워진 채 남은 항목: ";

using testutil::names_in;

// Every path under `dir`, relative to it.
std::vector<std::string> tree_of(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    return out;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool wait_for_file(const std::string& path, Child& child, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && child.running()) {
        if (exists(path)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return exists(path);
}

// The process is gone: reaped, and no process of this id exists any more.
void expect_gone(const Child& child) { EXPECT_NE(::kill(child.pid(), 0), 0) << "process " << child.pid() << " still there"; }

// A private display with an X connection of the test's own to it.
struct Screen {
    testutil::VirtualDisplay server;
    Display* d = XOpenDisplay(server.name().c_str());
    ~Screen() {
        if (d != nullptr) XCloseDisplay(d);
    }
    // Once the server is killed the test's own connection is lost too;
    // Xlib would end this process on its next use.
    void kill_server() {
        XSetIOErrorHandler([](Display*) -> int { return 0; });
        server.kill_now();
        d = nullptr;  // never used again (and never closed: Xlib could not)
    }
};

// A window self test whose clean holds its first entry for 2 s; `marker`
// appears when that entry begins.
struct SlowSelfTest {
    Screen screen;
    testutil::TempDir tmp;
    testutil::TempDir out;
    std::string marker = out / "cleaning";
    Child child{{VORLIX_WINDOW_SEAMS, "uitest"},
                {"DISPLAY=" + screen.server.name(), "TMPDIR=" + tmp.path(), "VORLIX_SEAM_SLOW_CLEAN=" + marker},
                out.path()};

    bool wait_until_cleaning() { return wait_for_file(marker, child, 30000ms); }
    std::string log() const { return testutil::read_file(marker + ".log"); }
};

// Tells the test's connection of every window mapped on the screen, so that
// a test can act the moment the window appears.
bool notice_maps(Display* d) {
    if (d == nullptr) return false;
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    return true;
}

// --demo with its window up.
struct Demo {
    Screen screen;
    testutil::TempDir tmp;
    testutil::TempDir out;
    bool noticing = notice_maps(screen.d);
    Child child{{testutil::vorlix_binary(), "--demo"}, {"DISPLAY=" + screen.server.name(), "TMPDIR=" + tmp.path()},
                out.path()};

    std::optional<testutil::XWindowId> wait_for_window() {
        return testutil::wait_for_vorlix_window(screen.d, [this] { return child.running(); }, 15000ms);
    }

    // The window the moment the server maps it: the demo is its only client,
    // and the only window it maps is its own.
    std::optional<testutil::XWindowId> wait_for_map() {
        const auto end = std::chrono::steady_clock::now() + 15000ms;
        while (std::chrono::steady_clock::now() < end && child.running()) {
            while (XPending(screen.d) > 0) {
                XEvent e{};
                XNextEvent(screen.d, &e);
                if (e.type == MapNotify) return e.xmap.window;
            }
            pollfd p{ConnectionNumber(screen.d), POLLIN, 0};
            (void)::poll(&p, 1, 20);
        }
        return std::nullopt;
    }
};

enum class Fault { KillServer, DropClient, DestroyWindow };

// A lost display ends the demo with its line and 1; a window destroyed from
// outside is a close: 0, with a line that says so. Each comes at once after
// the window appears (while the window is still being set up and its
// presenter made), early, and while it is idle after a few frames; no
// temporary home, no process and no shared-memory segment is left.
TEST(WindowFaults, AnIdleDemoThatLosesItsDisplayOrWindowEndsCleanly) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const struct {
        const char* name;
        Fault fault;
        int status;
        const char* err;
    } cases[] = {
        {"server killed", Fault::KillServer, 1, DISPLAY_LOST_LINE},
        {"client dropped", Fault::DropClient, 1, DISPLAY_LOST_LINE},
        {"window destroyed", Fault::DestroyWindow, 0, "vorlix: 창이 바깥에서 없어졌습니다. 창을 닫습니다.\n"},
    };
    // After the window was found viewable; none: the moment it is mapped.
    const std::optional<std::chrono::milliseconds> moments[] = {std::nullopt, 0ms, 50ms, 300ms};
    for (const auto& c : cases) {
        for (const auto moment : moments) {
            SCOPED_TRACE(std::string(c.name) + (moment ? " " + std::to_string(moment->count()) + " ms after it was found"
                                                       : " as it was mapped"));
            Demo demo;
            ASSERT_NE(demo.screen.d, nullptr);
            Child& child = demo.child;
            const std::string tmp = demo.tmp.path();
            const auto w = moment ? demo.wait_for_window() : demo.wait_for_map();
            ASSERT_TRUE(w.has_value()) << child.err();
            ASSERT_EQ(names_in(tmp).size(), 1U);
            if (moment) std::this_thread::sleep_for(*moment);
            switch (c.fault) {
                case Fault::KillServer: demo.screen.kill_server(); break;
                case Fault::DropClient: testutil::kill_client(demo.screen.d, *w); break;
                case Fault::DestroyWindow: testutil::destroy_window(demo.screen.d, *w); break;
            }
            const auto status = child.wait_for(15000ms);
            ASSERT_TRUE(status.has_value()) << "still running";
            EXPECT_EQ(*status, c.status);
            EXPECT_EQ(child.err(), c.err);
            EXPECT_TRUE(names_in(tmp).empty());
            expect_gone(child);
            const auto left = testutil::segments_left_by(child.pid());
            EXPECT_TRUE(left.empty()) << left.size() << " segment(s) left";
            testutil::remove_segments(left);
        }
    }
}

TEST(WindowFaults, SelfTestThatLosesItsDisplayWhileCleaningStopsBetweenEntriesAndFails) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    SlowSelfTest run;
    ASSERT_NE(run.screen.d, nullptr);
    Child& child = run.child;
    // The first entry of the clean takes 2 s: the server goes while it runs.
    ASSERT_TRUE(run.wait_until_cleaning()) << child.out() << child.err();
    const auto lost_at = std::chrono::steady_clock::now();
    run.screen.kill_server();
    const auto status = child.wait_for(20000ms);
    ASSERT_TRUE(status.has_value()) << "still running";
    const auto waited = std::chrono::steady_clock::now() - lost_at;
    EXPECT_EQ(*status, 1);
    // Held as it began, the entry is stopped before anything of it went.
    const std::string what = std::string("화면과의 연결이 끊어졌습니다.") + CLEAN_STOPPED + NONE_LEFT_PARTLY;
    EXPECT_EQ(child.out(), "ui-self-test: FAILED display: " + what + "\n");
    EXPECT_EQ(child.err(), "vorlix: 창 자체 검사 실패: display: " + what + "\n");
    // It waited for the entry it was on (most of the 2 s) and nothing was
    // cut off inside an entry: every item started is done, and none after
    // the held one was removed.
    EXPECT_GT(waited, 1s);
    std::istringstream log(run.log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines.size() % 2, 0U);
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        const std::string item = lines[i].substr(std::string("started ").size());
        EXPECT_EQ(lines[i], "started " + item);
        EXPECT_TRUE(lines[i + 1].starts_with("done " + item + " ")) << lines[i + 1];
        if (i > 0) {
            EXPECT_EQ(lines[i + 1], "done " + item + " skipped");
        }
    }
    EXPECT_TRUE(names_in(run.tmp.path()).empty());
    expect_gone(child);
}

// The entries of a test home, one relative path a line, as the seam wrote them.
std::vector<std::string> entries_in(const std::string& listing) {
    std::istringstream in(testutil::read_file(listing));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// How many of `entries` lie below `item` (a path relative to the home).
std::size_t below(const std::vector<std::string>& entries, const std::string& item) {
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [&](const std::string& e) { return e.starts_with(item + "/"); }));
}

// The server killed while the remover is inside an item (held right after
// a removal that left names to come): the engine stops at its next name,
// and the line says so and names that item, which the home shows partly
// removed; every other item is either whole or gone.
TEST(WindowFaults, ADisplayLostInsideAnItemNamesTheItemLeftPartlyRemoved) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    Screen screen;
    ASSERT_NE(screen.d, nullptr);
    testutil::TempDir tmp;
    testutil::TempDir out;
    const std::string marker = out / "held";
    Child child{{VORLIX_WINDOW_SEAMS, "uitest"},
                {"DISPLAY=" + screen.server.name(), "TMPDIR=" + tmp.path(), "VORLIX_SEAM_HOLD_INSIDE=" + marker},
                out.path()};
    ASSERT_TRUE(wait_for_file(marker, child, 30000ms)) << child.out() << child.err();
    screen.kill_server();
    const auto status = child.wait_for(20000ms);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 1);
    const std::string head = std::string("vorlix: 창 자체 검사 실패: display: 화면과의 연결이 끊어졌습니다.") +
                             CLEAN_STOPPED + LEFT_PARTLY + "~/";
    ASSERT_TRUE(child.err().starts_with(head)) << child.err();
    ASSERT_TRUE(child.err().ends_with("\n")) << child.err();
    const std::string named = child.err().substr(head.size(), child.err().size() - head.size() - 1);

    const auto before = entries_in(marker + ".before");
    const auto after = entries_in(marker + ".after");
    ASSERT_FALSE(before.empty());
    // The named item is still there, with some of what was below it gone
    // and some left.
    EXPECT_NE(std::find(after.begin(), after.end(), named), after.end()) << named;
    EXPECT_GT(below(after, named), 0U) << named;
    EXPECT_LT(below(after, named), below(before, named)) << named;
    // The report agrees, and every other item is as its status says: one
    // removed is gone with all below it, one skipped is as it was.
    std::istringstream log(testutil::read_file(marker + ".log"));
    int partly = 0;
    for (std::string line; std::getline(log, line);) {
        const auto blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos) << line;
        const std::string item_status = line.substr(0, blank);
        ASSERT_TRUE(line.compare(blank + 1, 2, "~/") == 0) << line;
        const std::string item = line.substr(blank + 3);
        SCOPED_TRACE(line);
        const bool was = std::find(before.begin(), before.end(), item) != before.end();
        const bool is = std::find(after.begin(), after.end(), item) != after.end();
        if (item == named) {
            EXPECT_EQ(item_status, "partially_removed");
            ++partly;
        } else if (item_status == "removed") {
            EXPECT_FALSE(is);
            EXPECT_EQ(below(after, item), 0U);
        } else {
            EXPECT_NE(item_status, "partially_removed");
            EXPECT_EQ(is, was);
            EXPECT_EQ(below(after, item), below(before, item));
        }
    }
    EXPECT_EQ(partly, 1);
    EXPECT_TRUE(names_in(tmp.path()).empty());
    expect_gone(child);
}

TEST(WindowFaults, AWindowDestroyedFromOutsideWhileTheSelfTestCleansIsAStopThenAClose) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    {
        // While cleaning the close is refused and becomes a stop: the clean
        // ends between two entries, then the window closes and the self test
        // fails on what was not removed.
        SCOPED_TRACE("self test, cleaning");
        SlowSelfTest run;
        ASSERT_NE(run.screen.d, nullptr);
        Child& child = run.child;
        ASSERT_TRUE(run.wait_until_cleaning()) << child.out() << child.err();
        const auto w = testutil::find_vorlix_window(run.screen.d);
        ASSERT_TRUE(w.has_value());
        testutil::destroy_window(run.screen.d, *w);
        const auto status = child.wait_for(20000ms);
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_EQ(*status, 1);
        EXPECT_TRUE(child.out().starts_with("ui-self-test: FAILED removed: ")) << child.out();
        EXPECT_TRUE(child.err().starts_with("vorlix: 창이 바깥에서 없어졌습니다. 창을 닫습니다.\n"
                                            "vorlix: 창 자체 검사 실패: removed: "))
            << child.err();
        const std::string log = run.log();
        EXPECT_TRUE(log.ends_with(" skipped\n")) << log;
        EXPECT_TRUE(names_in(run.tmp.path()).empty());
        expect_gone(child);
    }
}

TEST(WindowFaults, ASignalWhileTheTemporaryHomeIsMadeRemovesWhatWasMade) {
    const struct {
        const char* command;
        int signal;
        int status;
        const char* out;
    } cases[] = {
        {"demo", SIGTERM, 0, ""},
        {"demo", SIGINT, 0, ""},
        {"demo", SIGHUP, 0, ""},
        {"uitest", SIGTERM, 1, "ui-self-test: FAILED fixture: 시험용 홈을 만드는 중에 종료 신호를 받았습니다\n"},
        {"uitest", SIGINT, 1, "ui-self-test: FAILED fixture: 시험용 홈을 만드는 중에 종료 신호를 받았습니다\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.signal));
        testutil::TempDir tmp;
        testutil::TempDir out;
        const std::string held = out / "held";
        // No display: the window never opens.
        Child child({VORLIX_WINDOW_SEAMS, c.command},
                    {"DISPLAY=", "TMPDIR=" + tmp.path(), "VORLIX_SEAM_HOLD_MARKER=" + held}, out.path());
        ASSERT_TRUE(wait_for_file(held, child, 10000ms)) << child.err();
        const auto during = names_in(tmp.path());
        ASSERT_EQ(during.size(), 1U);
        EXPECT_TRUE(during[0].starts_with(std::string("vorlix-") + c.command)) << during[0];
        ::kill(child.pid(), c.signal);
        const auto status = child.wait_for(10000ms);
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_EQ(*status, c.status);
        EXPECT_EQ(child.out(), c.out);
        EXPECT_EQ(child.err(), "");
        EXPECT_TRUE(names_in(tmp.path()).empty());
        expect_gone(child);
    }
}

TEST(WindowFaults, ASelfTestWithAnEmptyHomeAndCacheFolderLeavesThemEmpty) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    testutil::TempDir tmp;
    testutil::TempDir home;
    testutil::TempDir cache;
    testutil::TempDir out;
    const auto r = testutil::run_with_display(
        {testutil::vorlix_binary(), "--ui-self-test", "--out", out.path()},
        testutil::RunOptions{std::nullopt, {"TMPDIR=" + tmp.path(), "HOME=" + home.path(), "XDG_CACHE_HOME=" + cache.path()}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with("ui-self-test: ok ")) << r.out;
    EXPECT_EQ(tree_of(home.path()), std::vector<std::string>{});
    EXPECT_EQ(tree_of(cache.path()), std::vector<std::string>{});
    EXPECT_TRUE(names_in(tmp.path()).empty());
}

}  // namespace
