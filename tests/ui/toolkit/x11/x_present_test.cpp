// The frames reach the window through shared memory where the server can
// read this process's memory, and with PutImage where it cannot (a
// connection over TCP, a server without the extension, an attach the server
// refuses). In each way and at every screen depth the window, read back from
// the server, shows the canvas and changes only in the rectangles put; a
// segment is never written while the server may still read it; and no
// segment outlives the presenter or the process, however the process ends.
#include "ui/toolkit/x11/x_present.hpp"

#include <signal.h>
#include <sys/shm.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/display.hpp"
#include "support/testutil.hpp"
#include "support/x_client.hpp"
#include "support/x_test_window.hpp"
#include "ui/toolkit/x11/x_errors.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#undef None
#undef Bool
#undef Status

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testutil::canvas_of;
using testutil::Child;
using testutil::paint;
using testutil::TestWindow;
using ui::toolkit::raster::Canvas;
using ui::toolkit::raster::PixelRect;
using ui::toolkit::x11::XPresenter;

// What the inner tests are told by the outer ones.
constexpr const char* EXPECTED_PATH = "VORLIX_TEST_PRESENT_PATH";  // "shared" or "put"
constexpr const char* REFUSE_ATTACH = "VORLIX_TEST_REFUSE_ATTACH";
constexpr const char* EXPECTED_ATTACHES = "VORLIX_TEST_ATTACHES";

constexpr unsigned SHM_MARKED = 01000;  // SHM_DEST as /proc/sysvipc/shm shows it

// The presents a window goes through: the whole canvas; three rectangles
// of a changed canvas (one reaching past its edge) while a fourth change is
// not put; a canvas holding only part of the window; a canvas of another size,
// of which only a rectangle is put.
void put_frames_and_read_them_back(TestWindow& win, XPresenter& presenter) {
    Canvas a = canvas_of(TestWindow::W, TestWindow::H, 0, 0, 1);
    presenter.present(a);
    win.put(a, {PixelRect{0, 0, a.width, a.height}});
    win.expect_shows_what_was_put();

    Canvas b = a;
    const PixelRect r1{20, 30, 90, 70};
    const PixelRect r2{950, 700, 1100, 900};
    const PixelRect r3{100, 300, 900, 760};
    paint(b, r1, 2);
    paint(b, r2, 2);
    paint(b, r3, 2);
    paint(b, PixelRect{0, 0, 10, 10}, 3);
    const PixelRect rects[] = {r1, r2, PixelRect{5, 5, 5, 40}, r3};
    presenter.present(b, rects);
    win.put(b, {r1, r2, r3});
    win.expect_shows_what_was_put();

    const Canvas part = canvas_of(120, 80, 40, 50, 4);
    presenter.present(part);
    win.put(part, {PixelRect{0, 0, part.width, part.height}});
    win.expect_shows_what_was_put();

    const Canvas other = canvas_of(160, 100, 0, 0, 5);
    const PixelRect corner[] = {PixelRect{-10, -10, 40, 30}};
    presenter.present(other, corner);
    win.put(other, {corner[0]});
    win.expect_shows_what_was_put();
}

// Under the display of an outer test: every present shows, by the path the
// outer test expects; a shared segment is 0600 and marked for removal while
// the presenter uses it, and gone with it.
TEST(XPresentInner, DISABLED_TheWindowShowsTheCanvas) {
    ui::toolkit::x11::x_errors::install({});
    TestWindow win;
    ASSERT_NE(win.d, nullptr);
    ui::toolkit::x11::x_errors::watch(win.d, {win.w, 0});
    int attaches = 0;
    const XPresenter::AttachRequest attach = [&attaches, refuse = std::getenv(REFUSE_ATTACH) != nullptr](
                                                 void* d, void* segment) {
        ++attaches;
        auto* info = static_cast<XShmSegmentInfo*>(segment);
        // An id the server cannot attach: it refuses the request.
        if (refuse) info->shmid = -1;
        XShmAttach(static_cast<Display*>(d), info);
    };
    const std::string expected = std::getenv(EXPECTED_PATH) != nullptr ? std::getenv(EXPECTED_PATH) : "";
    {
        XPresenter presenter(win.d, win.w, attach);
        ASSERT_TRUE(presenter.usable());
        put_frames_and_read_them_back(win, presenter);
        EXPECT_EQ(presenter.path(), expected == "shared" ? XPresenter::Path::SharedMemory : XPresenter::Path::PutImage);
        // One attach a canvas size; none where the server cannot read this
        // process's memory; a refused one is not tried again.
        EXPECT_EQ(attaches, std::atoi(std::getenv(EXPECTED_ATTACHES)));
        const auto segments = testutil::segments_made_by(::getpid());
        if (expected == "shared") {
            ASSERT_EQ(segments.size(), 1U);
            EXPECT_EQ(segments[0].mode, SHM_MARKED | 0600U);
            EXPECT_EQ(segments[0].size, std::size_t{160} * 100 * (DefaultDepth(win.d, 0) > 16 ? 4 : 2));
        } else {
            EXPECT_TRUE(segments.empty());
        }
    }
    XSync(win.d, False);
    EXPECT_TRUE(testutil::segments_left_by(::getpid()).empty());
    EXPECT_FALSE(ui::toolkit::x11::x_errors::window_gone());
    ui::toolkit::x11::x_errors::unwatch();
}

TEST(XPresent, TheWindowShowsTheCanvasThroughSharedMemoryAndEachFallback) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const struct {
        const char* name;
        int depth;
        bool tcp;
        bool no_extension;
        bool refuse;
        const char* path;
        int attaches;
    } cases[] = {
        {"shared memory, 24 bits", 24, false, false, false, "shared", 3},
        {"shared memory, 16 bits", 16, false, false, false, "shared", 3},
        {"shared memory, 15 bits", 15, false, false, false, "shared", 3},
        {"shared memory, 30 bits", 30, false, false, false, "shared", 3},
        {"no extension, 24 bits", 24, false, true, false, "put", 0},
        {"no extension, 16 bits", 16, false, true, false, "put", 0},
        {"no extension, 30 bits", 30, false, true, false, "put", 0},
        {"over TCP", 24, true, false, false, "put", 0},
        {"attach refused, 24 bits", 24, false, false, true, "put", 1},
        {"attach refused, 16 bits", 16, false, false, true, "put", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::DisplayOptions display;
        display.depth = c.depth;
        display.tcp = c.tcp;
        if (c.no_extension) display.extra = {"-extension", "MIT-SHM"};
        std::vector<std::string> env{testutil::env_entry(EXPECTED_PATH, c.path),
                                     testutil::env_entry(EXPECTED_ATTACHES, std::to_string(c.attaches))};
        if (c.refuse) env.push_back(testutil::env_entry(REFUSE_ATTACH, "1"));
        const auto r = testutil::run_disabled_test_with_display("XPresentInner.DISABLED_TheWindowShowsTheCanvas",
                                                                display, env);
        EXPECT_TRUE(testutil::passed_alone(r));
        // A refused attach is the presenter's own business: nothing is reported.
        EXPECT_EQ(r.err, "");
    }
}

// A display of the test's own that it stops: the first put waits in the
// server's queue while the next frame is presented. That present must not
// write the segment before the server has read it; a thread looks at the
// segment while the server is stopped, then lets it go on.
TEST(XPresentInner, DISABLED_TheSegmentIsNotWrittenWhileTheServerMayReadIt) {
    ::signal(SIGPIPE, SIG_IGN);
    ui::toolkit::x11::x_errors::install({});
    testutil::VirtualDisplay server;
    TestWindow win(server.name().c_str());
    ASSERT_NE(win.d, nullptr);
    ui::toolkit::x11::x_errors::watch(win.d, {win.w, 0});
    XPresenter presenter(win.d, win.w);
    ASSERT_EQ(presenter.path(), XPresenter::Path::SharedMemory);
    Canvas a = canvas_of(TestWindow::W, TestWindow::H, 0, 0, 1);
    presenter.present(a);  // the segment is made
    XSync(win.d, False);
    const auto segments = testutil::segments_made_by(::getpid());
    ASSERT_EQ(segments.size(), 1U);
    const auto* seen = static_cast<const std::uint32_t*>(::shmat(segments[0].id, nullptr, SHM_RDONLY));
    ASSERT_NE(seen, reinterpret_cast<const std::uint32_t*>(-1));

    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    paint(a, PixelRect{0, 0, a.width, a.height}, 2);
    presenter.present(a);  // the server has read none of its halves yet
    // Both halves of the segment now wait for the stopped server: nothing
    // of it may change until the server has gone on.
    const std::vector<std::uint32_t> waiting(seen, seen + segments[0].size / sizeof(std::uint32_t));
    Canvas b = a;
    const PixelRect r{30, 40, 60, 70};
    paint(b, r, 3);
    std::atomic<bool> written_early{false};
    std::thread look([&] {
        std::this_thread::sleep_for(300ms);
        written_early = !std::equal(waiting.begin(), waiting.end(), seen);
        ::kill(server.pid(), SIGCONT);
    });
    const PixelRect rects[] = {r};
    presenter.present(b, rects);
    look.join();
    EXPECT_FALSE(written_early) << "the segment was written while the server could still read it";
    win.put(b, {PixelRect{0, 0, b.width, b.height}});
    win.expect_shows_what_was_put();
    (void)::shmdt(seen);
    ui::toolkit::x11::x_errors::unwatch();
}

TEST(XPresent, TheSegmentIsNotWrittenWhileTheServerMayReadIt) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const auto r = testutil::run(testutil::disabled_test_argv("XPresentInner.DISABLED_TheSegmentIsNotWrittenWhileTheServerMayReadIt"));
    EXPECT_TRUE(testutil::passed_alone(r));
}

constexpr int LOST_STATUS = 3;

// A display of the test's own that goes away in the round trip that
// attaches the first segment: the lost display's path must remove the
// segment, which nothing has marked yet, before the process ends.
TEST(XPresentInner, DISABLED_TheServerGoesWhileTheSegmentIsAttached) {
    ::signal(SIGPIPE, SIG_IGN);
    testutil::VirtualDisplay server;
    ui::toolkit::x11::x_errors::install([] { std::_Exit(LOST_STATUS); });
    TestWindow win(server.name().c_str());
    ASSERT_NE(win.d, nullptr);
    ui::toolkit::x11::x_errors::watch(win.d, {win.w, 0});
    XPresenter presenter(win.d, win.w, [&server](void* d, void* segment) {
        server.kill_now();
        XShmAttach(static_cast<Display*>(d), static_cast<XShmSegmentInfo*>(segment));
    });
    ASSERT_EQ(presenter.path(), XPresenter::Path::SharedMemory);
    presenter.present(canvas_of(TestWindow::W, TestWindow::H, 0, 0, 1));
    ADD_FAILURE() << "the lost display did not end the process";
    win.d = nullptr;
}

TEST(XPresent, AServerLostWhileTheSegmentIsAttachedLeavesNoSegment) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    testutil::TempDir out;
    Child child(testutil::disabled_test_argv("XPresentInner.DISABLED_TheServerGoesWhileTheSegmentIsAttached"), {},
                out.path());
    const auto status = child.wait_for(30000ms);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, LOST_STATUS) << child.out() << child.err();
    const auto left = testutil::segments_left_by(child.pid());
    EXPECT_TRUE(left.empty()) << left.size() << " segment(s) left";
    testutil::remove_segments(left);
}

// --demo presents through shared memory: its one segment is 0600 and marked
// for removal while it runs, and gone once the demo has ended, the ordinary
// way (a close, the termination signals) or killed outright.
TEST(XPresent, TheDemosSegmentIsMarkedWhileItRunsAndGoneHoweverItEnds) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const testutil::VirtualDisplay display;
    Display* d = XOpenDisplay(display.name().c_str());
    ASSERT_NE(d, nullptr);
    const struct {
        const char* name;
        int signal;  // 0: the window manager's close
        int status;  // -1: ended by the signal
    } ways[] = {
        {"close", 0, 0}, {"SIGTERM", SIGTERM, 0}, {"SIGINT", SIGINT, 0}, {"SIGHUP", SIGHUP, 0}, {"SIGKILL", SIGKILL, -1},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        testutil::TempDir tmp;
        testutil::TempDir out;
        Child child({testutil::vorlix_binary(), "--demo"}, {"DISPLAY=" + display.name(), "TMPDIR=" + tmp.path()},
                    out.path());
        const auto w = testutil::wait_for_vorlix_window(d, [&child] { return child.running(); }, 15000ms);
        ASSERT_TRUE(w.has_value()) << child.err();
        // The segment exists a moment before it is marked: between its
        // creation and the attach's round trip. Wait for the first frame and
        // that round trip, then it must stay marked.
        std::vector<testutil::SharedSegment> during;
        const auto marked = [&during] { return during.size() == 1 && (during[0].mode & SHM_MARKED) != 0; };
        for (int i = 0; i < 150 && !marked(); ++i) {
            std::this_thread::sleep_for(100ms);
            during = testutil::segments_made_by(child.pid());
        }
        ASSERT_EQ(during.size(), 1U);
        EXPECT_EQ(during[0].mode, SHM_MARKED | 0600U);
        if (way.signal == 0) {
            testutil::request_close(d, *w);
        } else {
            ::kill(child.pid(), way.signal);
        }
        EXPECT_EQ(child.wait_for(15000ms), std::optional<int>(way.status)) << child.err();
        EXPECT_EQ(child.err(), "");
        const auto left = testutil::segments_left_by(child.pid());
        EXPECT_TRUE(left.empty()) << left.size() << " segment(s) left";
        testutil::remove_segments(left);
    }
    XCloseDisplay(d);
}

// A 3840 x 2160 screen, with or without the extension, and a window as
// large at its corner.
struct BenchWindow {
    static constexpr int W = 3840;
    static constexpr int H = 2160;
    testutil::VirtualDisplay server;
    Display* d = nullptr;
    Window w = 0;

    explicit BenchWindow(bool shared) : server(options(shared)), d(XOpenDisplay(server.name().c_str())) {
        if (d != nullptr) w = testutil::map_window(d, 0, 0, W, H);
    }
    ~BenchWindow() {
        if (d == nullptr) return;
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    static testutil::DisplayOptions options(bool shared) {
        testutil::DisplayOptions o;
        o.width = W;
        o.height = H;
        if (!shared) o.extra = {"-extension", "MIT-SHM"};
        return o;
    }
};

// The median in milliseconds of `runs` calls of `step`, after two that are
// not counted (the first make the segment).
template <class Step>
double median_ms(int runs, const Step& step) {
    std::vector<double> ms;
    for (int i = 0; i < runs + 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (i >= 2) ms.push_back(took.count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Runs `bench` with a presenter of a 3840 x 2160 window, through shared
// memory ("shm") and then with PutImage ("putimage").
void on_each_path(const std::function<void(const BenchWindow&, XPresenter&, const std::string& path)>& bench) {
    ui::toolkit::x11::x_errors::install({});
    for (const bool shared : {true, false}) {
        const BenchWindow window(shared);
        ASSERT_NE(window.d, nullptr);
        XPresenter presenter(window.d, window.w);
        ASSERT_EQ(presenter.path(), shared ? XPresenter::Path::SharedMemory : XPresenter::Path::PutImage);
        bench(window, presenter, shared ? "shm" : "putimage");
    }
}

// The cost of a present, measured under displays of a 3840 x 2160 screen
// with and without the extension: a whole frame and a small rectangle
// (960 x 30), each until the server has carried it out (the put and a round
// trip), and whole frames back to back, where each present first waits for
// the server to have read the one before. Medians in milliseconds, one
// "NAME: VALUE" line each.
//   ui_tests --gtest_filter=XPresentBench.DISABLED_Present --gtest_also_run_disabled_tests
TEST(XPresentBench, DISABLED_Present) {
    on_each_path([](const BenchWindow& bench, XPresenter& presenter, const std::string& path) {
        const Canvas canvas = canvas_of(BenchWindow::W, BenchWindow::H, 0, 0, 1);
        const PixelRect small[] = {PixelRect{1000, 600, 1960, 630}};
        std::printf("present-full-%s-ms: %.2f\n", path.c_str(), median_ms(30, [&] {
            presenter.present(canvas);
            XSync(bench.d, False);
        }));
        std::printf("present-small-%s-ms: %.3f\n", path.c_str(), median_ms(200, [&] {
            presenter.present(canvas, small);
            XSync(bench.d, False);
        }));
        std::printf("present-full-back-to-back-%s-ms: %.2f\n", path.c_str(),
                    median_ms(30, [&] { presenter.present(canvas); }));
        XSync(bench.d, False);
    });
}

// What a move on the server saves a wheel step at 3840 x 2160: a 3840 x 1800
// part of the window moved 75 rows, against the same part presented again,
// and a whole step (the move, then the 75 rows it uncovers presented); each
// until the server has carried it out (the requests and a round trip), with
// and without the extension. Medians in milliseconds, one "NAME: VALUE"
// line each.
//   ui_tests --gtest_filter=XPresentBench.DISABLED_MoveAgainstPresent --gtest_also_run_disabled_tests
TEST(XPresentBench, DISABLED_MoveAgainstPresent) {
    constexpr int DY = 75;
    on_each_path([](const BenchWindow& bench, XPresenter& presenter, const std::string& path) {
        const Canvas canvas = canvas_of(BenchWindow::W, BenchWindow::H, 0, 0, 1);
        presenter.present(canvas);
        const PixelRect part[] = {PixelRect{0, 300, BenchWindow::W, 2100}};
        const PixelRect uncovered[] = {PixelRect{0, 300, BenchWindow::W, 300 + DY}};
        const double moved = median_ms(60, [&] {
            presenter.move(canvas, part, DY);
            XSync(bench.d, False);
        });
        const double put = median_ms(30, [&] {
            presenter.present(canvas, part);
            XSync(bench.d, False);
        });
        const double step = median_ms(60, [&] {
            presenter.move(canvas, part, DY);
            presenter.present(canvas, uncovered);
            XSync(bench.d, False);
        });
        std::printf("move-3840x1800-by-75-%s-ms: %.3f\n", path.c_str(), moved);
        std::printf("present-3840x1800-%s-ms: %.3f\n", path.c_str(), put);
        std::printf("move-and-present-75-rows-%s-ms: %.3f\n", path.c_str(), step);
        EXPECT_FALSE(presenter.take_lost_copies());
    });
}

}  // namespace
