// The frames reach the window through shared memory where the server can
// read this process's memory, and with PutImage where it cannot (a
// connection over TCP, a server without the extension, an attach the server
// refuses). In each way and at every screen depth the window, read back from
// the server, shows the canvas and changes only in the rectangles put; a
// segment is never written while the server may still read it; and no
// segment outlives the presenter or the process, however the process ends.
#include "ui/toolkit/x_present.hpp"

#include <signal.h>
#include <sys/shm.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/display.hpp"
#include "support/testutil.hpp"
#include "support/x_client.hpp"
#include "ui/toolkit/x_faults.hpp"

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
using testutil::Child;
using ui::toolkit::Canvas;
using ui::toolkit::PixelRect;
using ui::toolkit::XPresenter;

// What the inner tests are told by the outer ones.
constexpr const char* EXPECTED_PATH = "VORLIX_TEST_PRESENT_PATH";  // "shared" or "put"
constexpr const char* REFUSE_ATTACH = "VORLIX_TEST_REFUSE_ATTACH";
constexpr const char* EXPECTED_ATTACHES = "VORLIX_TEST_ATTACHES";

constexpr unsigned SHM_MARKED = 01000;  // SHM_DEST as /proc/sysvipc/shm shows it

// Colours every screen here shows exactly: five bits a channel.
std::uint32_t pattern(int x, int y, int seed) {
    const auto c = [](int v) { return static_cast<std::uint32_t>(v * 8) & 0xF8U; };
    return c(x + seed * 5) << 16 | c(y * 3 + seed) << 8 | c(x + y + seed * 7);
}

void paint(Canvas& canvas, PixelRect r, int seed) {
    for (int y = std::max(r.y0, 0); y < std::min(r.y1, canvas.height); ++y) {
        for (int x = std::max(r.x0, 0); x < std::min(r.x1, canvas.width); ++x) {
            canvas.pixels[static_cast<std::size_t>(y * canvas.width + x)] = pattern(x, y, seed);
        }
    }
}

Canvas canvas_of(int width, int height, int left, int top, int seed) {
    Canvas c;
    c.resize(width, height);
    c.left = left;
    c.top = top;
    paint(c, PixelRect{0, 0, width, height}, seed);
    return c;
}

// An 8-bit channel read back from the bits of `mask`.
std::uint32_t eight_bits(unsigned long pixel, unsigned long mask) {
    const int bits = std::popcount(mask);
    const unsigned long v = (pixel & mask) >> std::countr_zero(mask);
    return static_cast<std::uint32_t>(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
}

// A window of the test's own at the screen's corner, nothing over it, and
// what it should show (0x00RRGGBB), starting black.
struct TestWindow {
    // Large enough for a whole frame to go through shared memory in more
    // than one band.
    static constexpr int W = 1000;
    static constexpr int H = 800;
    Display* d = nullptr;
    Window w = 0;
    std::vector<std::uint32_t> shown = std::vector<std::uint32_t>(W * H, 0);

    explicit TestWindow(const char* display = nullptr) : d(XOpenDisplay(display)) {
        if (d == nullptr) return;
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, W, H, 0, 0, 0);
        XSelectInput(d, w, StructureNotifyMask);
        XMapWindow(d, w);
        for (XEvent e{}; e.type != MapNotify;) XNextEvent(d, &e);
    }
    ~TestWindow() {
        if (d == nullptr) return;
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }

    // Notes what a present of these rectangles of the canvas puts.
    void put(const Canvas& c, std::initializer_list<PixelRect> rects) {
        for (const PixelRect& r : rects) {
            for (int y = std::max(r.y0, 0); y < std::min(r.y1, c.height); ++y) {
                for (int x = std::max(r.x0, 0); x < std::min(r.x1, c.width); ++x) {
                    const int wx = c.left + x;
                    const int wy = c.top + y;
                    if (wx < W && wy < H) shown[static_cast<std::size_t>(wy * W + wx)] = c.at(x, y);
                }
            }
        }
    }

    // The window's pixels as the server holds them equal what was put.
    void expect_shows_what_was_put() const {
        XSync(d, False);
        XWindowAttributes attrs{};
        ASSERT_NE(XGetWindowAttributes(d, w, &attrs), 0);
        const Visual* v = attrs.visual;
        XImage* image = XGetImage(d, w, 0, 0, W, H, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        int wrong = 0;
        std::string first;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const std::uint32_t got = eight_bits(p, v->red_mask) << 16 | eight_bits(p, v->green_mask) << 8 |
                                          eight_bits(p, v->blue_mask);
                const std::uint32_t want = shown[static_cast<std::size_t>(y * W + x)];
                if (got != want && wrong++ == 0) {
                    first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got) +
                            " instead of " + std::to_string(want);
                }
            }
        }
        XDestroyImage(image);
        EXPECT_EQ(wrong, 0) << "first at " << first;
    }
};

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
    ui::toolkit::x_faults::install({});
    TestWindow win;
    ASSERT_NE(win.d, nullptr);
    ui::toolkit::x_faults::watch(win.d, {win.w, 0});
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
    EXPECT_FALSE(ui::toolkit::x_faults::window_gone());
    ui::toolkit::x_faults::unwatch();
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
        std::vector<std::string> env{std::string(EXPECTED_PATH) + "=" + c.path,
                                     std::string(EXPECTED_ATTACHES) + "=" + std::to_string(c.attaches)};
        if (c.refuse) env.push_back(std::string(REFUSE_ATTACH) + "=1");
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
    ui::toolkit::x_faults::install({});
    testutil::VirtualDisplay server;
    TestWindow win(server.name().c_str());
    ASSERT_NE(win.d, nullptr);
    ui::toolkit::x_faults::watch(win.d, {win.w, 0});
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
    presenter.present(a);  // the server has read none of its bands yet
    // Every band of the segment now waits for the stopped server: nothing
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
    ui::toolkit::x_faults::unwatch();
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
    ui::toolkit::x_faults::install([] { std::_Exit(LOST_STATUS); });
    TestWindow win(server.name().c_str());
    ASSERT_NE(win.d, nullptr);
    ui::toolkit::x_faults::watch(win.d, {win.w, 0});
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
        std::vector<testutil::SharedSegment> during;
        for (int i = 0; i < 150 && during.empty(); ++i) {
            std::this_thread::sleep_for(100ms);  // the first frame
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

// The cost of a present, measured under displays of a 3840 x 2160 screen
// with and without the extension: a whole frame and a small rectangle
// (960 x 30), each until the server has carried it out (the put and a round
// trip), and whole frames back to back, where each present first waits for
// the server to have read the one before. Medians in milliseconds, one
// "NAME: VALUE" line each.
//   ui_tests --gtest_filter=XPresentBench.DISABLED_Present --gtest_also_run_disabled_tests
TEST(XPresentBench, DISABLED_Present) {
    constexpr int W = 3840;
    constexpr int H = 2160;
    ui::toolkit::x_faults::install({});
    const auto median_ms = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (const bool shared : {true, false}) {
        testutil::DisplayOptions options;
        options.width = W;
        options.height = H;
        if (!shared) options.extra = {"-extension", "MIT-SHM"};
        const testutil::VirtualDisplay server(options);
        Display* d = XOpenDisplay(server.name().c_str());
        ASSERT_NE(d, nullptr);
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, W, H, 0, 0, 0);
        XSelectInput(d, w, StructureNotifyMask);
        XMapWindow(d, w);
        for (XEvent e{}; e.type != MapNotify;) XNextEvent(d, &e);
        {
            XPresenter presenter(d, w);
            ASSERT_EQ(presenter.path(), shared ? XPresenter::Path::SharedMemory : XPresenter::Path::PutImage);
            Canvas canvas = canvas_of(W, H, 0, 0, 1);
            const PixelRect small[] = {PixelRect{1000, 600, 1960, 630}};
            const auto time = [&](int runs, const auto& present) {
                std::vector<double> ms;
                for (int i = 0; i < runs + 2; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    present();
                    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
                    if (i >= 2) ms.push_back(took.count());  // the first make the segment
                }
                return median_ms(ms);
            };
            const std::string path = shared ? "shm" : "putimage";
            std::printf("present-full-%s-ms: %.2f\n", path.c_str(), time(30, [&] {
                presenter.present(canvas);
                XSync(d, False);
            }));
            std::printf("present-small-%s-ms: %.3f\n", path.c_str(), time(200, [&] {
                presenter.present(canvas, small);
                XSync(d, False);
            }));
            std::printf("present-full-back-to-back-%s-ms: %.2f\n", path.c_str(),
                        time(30, [&] { presenter.present(canvas); }));
            XSync(d, False);
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }
}

}  // namespace
