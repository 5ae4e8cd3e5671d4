// What the window shows moves on the server as the canvas moved in memory,
// by either path, cut to the canvas; the copies and the puts of a frame
// reach the window in order; and a copy whose source lay under another
// window, where the server keeps no hidden pixels, is reported to the
// presenter whose window it was, whoever reads the events.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "support/display.hpp"
#include "support/testutil.hpp"
#include "support/x_test_window.hpp"
#include "ui/toolkit/x11/x_errors.hpp"
#include "ui/toolkit/x11/x_present.hpp"

// GLFW's native access on X11, declared here: its own header pulls in the
// headers of X extensions the tests do not use.
extern "C" {
GLFWAPI struct _XDisplay* glfwGetX11Display(void);
GLFWAPI unsigned long glfwGetX11Window(GLFWwindow* window);
}

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // the converters of wire events
#undef min
#undef max

namespace {

namespace fs = std::filesystem;
using testutil::canvas_of;
using testutil::TestWindow;
using ui::toolkit::raster::Canvas;
using ui::toolkit::raster::PixelRect;
using ui::toolkit::x11::XPresenter;

constexpr const char* EXPECTED_PATH = "VORLIX_TEST_PRESENT_PATH";  // "shared" or "put"

// Moves the window's pixels and the test's note of them alike.
void move(TestWindow& win, XPresenter& presenter, const Canvas& c, std::initializer_list<PixelRect> rects, int dy) {
    const std::vector<PixelRect> list(rects);
    presenter.move(c, list, dy);
    win.move(c, list, dy);
}

// A document taller than the window, shown from row `offset` down: what a
// scrolled view draws.
void show_from(Canvas& c, int offset) {
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            c.pixels[static_cast<std::size_t>(y * c.width + x)] = testutil::pattern(x, y + offset, 9);
        }
    }
}

// Under the display of an outer test.
TEST(XPresentMoveInner, DISABLED_TheWindowShowsTheCanvasMoved) {
    ui::toolkit::x11::x_errors::install({});
    TestWindow win;
    ASSERT_NE(win.d, nullptr);
    ui::toolkit::x11::x_errors::watch(win.d, {win.w, 0});
    {
        XPresenter presenter(win.d, win.w);
        ASSERT_TRUE(presenter.usable());
        const std::string expected = std::getenv(EXPECTED_PATH) != nullptr ? std::getenv(EXPECTED_PATH) : "";
        EXPECT_EQ(presenter.path(), expected == "shared" ? XPresenter::Path::SharedMemory : XPresenter::Path::PutImage);

        const Canvas a = canvas_of(TestWindow::W, TestWindow::H, 0, 0, 1);
        presenter.present(a);
        win.put(a, {PixelRect{0, 0, a.width, a.height}});
        win.expect_shows_what_was_put();
        {
            SCOPED_TRACE("down and up, the source overlapping the destination");
            move(win, presenter, a, {PixelRect{100, 200, 900, 600}}, 75);
            win.expect_shows_what_was_put();
            move(win, presenter, a, {PixelRect{50, 100, 700, 500}}, -120);
            win.expect_shows_what_was_put();
        }
        {
            SCOPED_TRACE("past every edge: cut where the source or the destination leaves the canvas");
            move(win, presenter, a, {PixelRect{-20, -40, 1100, 900}}, 30);
            win.expect_shows_what_was_put();
            move(win, presenter, a, {PixelRect{-20, -40, 1100, 900}}, -45);
            win.expect_shows_what_was_put();
            // Sources wholly off the canvas: nothing moves.
            move(win, presenter, a, {PixelRect{0, 0, 300, 40}, PixelRect{0, 760, 300, 800}}, -100);
            move(win, presenter, a, {PixelRect{0, 0, 300, 40}}, 900);
            win.expect_shows_what_was_put();
        }
        {
            SCOPED_TRACE("several rectangles in the order the caller gives");
            // Up: each source lies below every destination before it.
            move(win, presenter, a, {PixelRect{0, 100, 400, 300}, PixelRect{0, 300, 400, 500}}, -40);
            // Down: from the bottom up.
            move(win, presenter, a, {PixelRect{500, 400, 1000, 700}, PixelRect{500, 150, 1000, 400}}, 60);
            win.expect_shows_what_was_put();
        }
        {
            SCOPED_TRACE("a canvas holding only part of the window");
            const Canvas part = canvas_of(300, 200, 40, 50, 4);
            presenter.present(part);
            win.put(part, {PixelRect{0, 0, part.width, part.height}});
            // The window's rows above and below the canvas are not the
            // canvas's: nothing is brought in from them.
            move(win, presenter, part, {PixelRect{0, 0, 300, 200}}, 30);
            win.expect_shows_what_was_put();
            move(win, presenter, part, {PixelRect{20, -10, 280, 210}}, -25);
            win.expect_shows_what_was_put();
        }
        // Each step a move and a present of what it uncovers, none waited
        // for: in two calls, or in one that sends them together.
        for (const bool together : {false, true}) {
            SCOPED_TRACE(together ? "scroll steps, each presented with its move" : "scroll steps");
            Canvas c = canvas_of(TestWindow::W, TestWindow::H, 0, 0, 1);
            int offset = 0;
            show_from(c, offset);
            presenter.present(c);
            // 600 rows take more than one half of the segment.
            for (const int step : {75, 600, 10, 300, -75, -600, 40}) {
                offset += step;
                show_from(c, offset);
                const PixelRect view[] = {PixelRect{0, 0, c.width, c.height}};
                const PixelRect uncovered[] = {step > 0 ? PixelRect{0, c.height - step, c.width, c.height}
                                                        : PixelRect{0, 0, c.width, -step}};
                if (together) {
                    presenter.present_moved(c, view, -step, uncovered);
                } else {
                    presenter.move(c, view, -step);
                    presenter.present(c, uncovered);
                }
            }
            win.put(c, {PixelRect{0, 0, c.width, c.height}});
            win.expect_shows_what_was_put();
        }
        XSync(win.d, False);
        EXPECT_FALSE(presenter.take_lost_copies()) << "nothing lay over the window";
    }
    EXPECT_FALSE(ui::toolkit::x11::x_errors::window_gone());
    ui::toolkit::x11::x_errors::unwatch();
}

TEST(XPresentMove, TheWindowShowsTheCanvasMovedThroughSharedMemoryAndPutImage) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const struct {
        const char* name;
        int depth;
        bool no_extension;
        const char* path;
    } cases[] = {
        {"shared memory, 24 bits", 24, false, "shared"},
        {"shared memory, 16 bits", 16, false, "shared"},
        {"no extension, 24 bits", 24, true, "put"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::DisplayOptions display;
        display.depth = c.depth;
        if (c.no_extension) display.extra = {"-extension", "MIT-SHM"};
        const auto r = testutil::run_disabled_test_with_display("XPresentMoveInner.DISABLED_TheWindowShowsTheCanvasMoved",
                                                                display, {testutil::env_entry(EXPECTED_PATH, c.path)});
        EXPECT_TRUE(testutil::passed_alone(r));
        EXPECT_EQ(r.err, "");
    }
}

// A window of a second client laid over part of the screen, mapped once
// the server has done so.
struct Cover {
    Display* d = XOpenDisplay(nullptr);
    Window w = 0;
    explicit Cover(PixelRect r) {
        if (d != nullptr) w = testutil::map_window(d, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    }
    ~Cover() {
        if (d == nullptr) return;
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;
};

// What the events of the display's copies that reach Xlib's queue are.
struct Queued {
    int graphics_expose = 0;
    int no_expose = 0;
};
Queued take_copy_events(Display* d, Window w) {
    Queued q;
    XEvent e{};
    while (XCheckTypedWindowEvent(d, w, GraphicsExpose, &e)) ++q.graphics_expose;
    while (XCheckTypedWindowEvent(d, w, NoExpose, &e)) ++q.no_expose;
    return q;
}

// Under a display of the outer test's, without backing store.
TEST(XPresentMoveInner, DISABLED_ACopyFromUnderAnotherWindowIsReported) {
    ui::toolkit::x11::x_errors::install({});
    TestWindow win;
    ASSERT_NE(win.d, nullptr);
    ASSERT_EQ(DoesBackingStore(DefaultScreenOfDisplay(win.d)), NotUseful) << "the server keeps hidden pixels";
    ui::toolkit::x11::x_errors::watch(win.d, {win.w, 0});
    {
        XPresenter presenter(win.d, win.w);
        ASSERT_TRUE(presenter.usable());
        int woken = 0;
        presenter.on_lost_copies([&woken] { ++woken; });
        const Canvas a = canvas_of(TestWindow::W, TestWindow::H, 0, 0, 1);
        presenter.present(a);
        win.put(a, {PixelRect{0, 0, a.width, a.height}});

        move(win, presenter, a, {PixelRect{150, 350, 550, 500}}, 200);
        move(win, presenter, a, {PixelRect{150, 100, 550, 250}}, -200);
        win.expect_shows_what_was_put();
        EXPECT_FALSE(presenter.take_lost_copies()) << "nothing lay over the window";
        EXPECT_EQ(woken, 0);
        // The reports that all was read are kept from the queue: nothing
        // waiting on the connection wakes for them.
        EXPECT_EQ(take_copy_events(win.d, win.w).no_expose, 0);

        const PixelRect over{200, 100, 500, 300};
        const Cover cover(over);
        ASSERT_NE(cover.d, nullptr);
        // Its source, rows 150 to 300, lies partly under the other window.
        move(win, presenter, a, {PixelRect{150, 350, 550, 500}}, 200);
        XSync(win.d, False);
        EXPECT_TRUE(presenter.take_lost_copies());
        EXPECT_FALSE(presenter.take_lost_copies()) << "told once";
        EXPECT_GE(woken, 1);
        // The report stays in the queue for whoever waits on the connection.
        EXPECT_GE(take_copy_events(win.d, win.w).graphics_expose, 1);
        std::string first;
        EXPECT_GT(win.wrong_pixels(PixelRect{150, 350, 550, 500}, &first), 0)
            << "the copy read everything: the test shows nothing";

        // The canvas as it was moved in memory, presented whole, mends it.
        Canvas moved = a;
        moved.pixels.assign(win.shown.begin(), win.shown.end());
        presenter.present(moved);
        const PixelRect visible[] = {PixelRect{0, 0, TestWindow::W, over.y0},
                                     PixelRect{0, over.y1, TestWindow::W, TestWindow::H},
                                     PixelRect{0, over.y0, over.x0, over.y1},
                                     PixelRect{over.x1, over.y0, TestWindow::W, over.y1}};
        for (const PixelRect& part : visible) win.expect_shows_what_was_put(part);
        XSync(win.d, False);
        EXPECT_FALSE(presenter.take_lost_copies()) << "puts are never reported";
    }
    ui::toolkit::x11::x_errors::unwatch();
}

TEST(XPresentMove, ACopyFromUnderAnotherWindowIsReported) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared memory" : "no extension");
        const testutil::DisplayOptions display = testutil::without_backing_store(shared);
        const auto r = testutil::run_disabled_test_with_display(
            "XPresentMoveInner.DISABLED_ACopyFromUnderAnotherWindowIsReported", display);
        EXPECT_TRUE(testutil::passed_alone(r));
        EXPECT_EQ(r.err, "");
    }
}

// Under a display of the outer test's, without backing store: a loop that
// waits in GLFW, as the window's does, reads the report and wakes for it,
// though GLFW knows nothing of such events.
TEST(XPresentMoveInner, DISABLED_AWaitingLoopWakesForALostCopy) {
    using namespace std::chrono_literals;
    ui::toolkit::x11::x_errors::install({});
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(400, 300, "move", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Display* d = glfwGetX11Display();
    const Window w = glfwGetX11Window(window);
    XWindowAttributes attrs{};
    for (int i = 0; i < 100 && (XGetWindowAttributes(d, w, &attrs) == 0 || attrs.map_state != IsViewable); ++i) {
        glfwWaitEventsTimeout(0.05);
    }
    ASSERT_EQ(attrs.map_state, IsViewable);
    {
        XPresenter presenter(d, w);
        const Canvas a = canvas_of(400, 300, 0, 0, 1);
        presenter.present(a);
        const Cover cover(PixelRect{attrs.x, attrs.y, attrs.x + 400, attrs.y + 100});
        ASSERT_NE(cover.d, nullptr);
        XSync(d, False);
        glfwPollEvents();  // what the other window's coming brought
        const PixelRect down[] = {PixelRect{0, 150, 400, 300}};
        presenter.move(a, down, 120);
        // A wait that did not wake for the report would sleep out its time.
        constexpr double WAIT_S = 5.0;
        const auto start = std::chrono::steady_clock::now();
        bool lost = false;
        while (!lost && std::chrono::steady_clock::now() - start < 4s) {
            glfwWaitEventsTimeout(WAIT_S);
            lost = presenter.take_lost_copies();
        }
        EXPECT_TRUE(lost);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the wait did not wake for the report";
    }
    glfwDestroyWindow(window);
    glfwTerminate();
}

TEST(XPresentMove, AWaitingLoopWakesForALostCopy) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    testutil::DisplayOptions display;
    display.extra = {"-bs"};
    const auto r =
        testutil::run_disabled_test_with_display("XPresentMoveInner.DISABLED_AWaitingLoopWakesForALostCopy", display);
    EXPECT_TRUE(testutil::passed_alone(r));
    EXPECT_EQ(r.err, "");
}

// A converter of the test's own, set before any presenter: the one the
// presenters chain to, and the one the display has again when they are gone.
int converted_reports = 0;
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
WireToEvent xlib_graphics_expose = nullptr;
WireToEvent xlib_no_expose = nullptr;
Bool count_reports(Display* d, XEvent* re, xEvent* event) {
    if ((event->u.u.type & 0x7F) == GraphicsExpose) {
        ++converted_reports;
        return xlib_graphics_expose(d, re, event);
    }
    return xlib_no_expose(d, re, event);
}

// Under a display of the outer test's, without backing store: two
// presenters of two windows on one display.
TEST(XPresentMoveInner, DISABLED_PresentersOnOneDisplayAreEachToldOfTheirOwn) {
    ui::toolkit::x11::x_errors::install({});
    TestWindow win;
    ASSERT_NE(win.d, nullptr);
    Display* d = win.d;
    xlib_graphics_expose = XESetWireToEvent(d, GraphicsExpose, count_reports);
    xlib_no_expose = XESetWireToEvent(d, NoExpose, count_reports);
    // The second window beside the first.
    const Window beside = testutil::map_window(d, TestWindow::W + 10, 0, 250, 300);
    const Canvas big = canvas_of(TestWindow::W, TestWindow::H, 0, 0, 1);
    const Canvas small = canvas_of(250, 300, 0, 0, 2);
    const PixelRect down[] = {PixelRect{0, 150, 250, 300}};
    {
        auto first = std::make_unique<XPresenter>(d, win.w);
        XPresenter second(d, beside);
        first->present(big);
        second.present(small);
        {
            const Cover cover(PixelRect{0, 0, 250, 100});
            first->move(big, down, 120);
            second.move(small, down, 120);
            XSync(d, False);
            EXPECT_TRUE(first->take_lost_copies());
            EXPECT_FALSE(second.take_lost_copies()) << "the other window's copy read all its source";
        }
        EXPECT_GE(converted_reports, 1) << "the converter set before was not called";
        // The first made goes first: the second still hears of its own.
        first.reset();
        const Cover cover(PixelRect{TestWindow::W + 10, 0, TestWindow::W + 260, 100});
        second.move(small, down, 120);
        XSync(d, False);
        EXPECT_TRUE(second.take_lost_copies());
    }
    // Both gone: the display converts with the test's converter again.
    EXPECT_EQ(XESetWireToEvent(d, GraphicsExpose, xlib_graphics_expose), &count_reports);
    EXPECT_EQ(XESetWireToEvent(d, NoExpose, xlib_no_expose), &count_reports);
    XDestroyWindow(d, beside);
}

TEST(XPresentMove, PresentersOnOneDisplayAreEachToldOfTheirOwn) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    testutil::DisplayOptions display;
    display.width = 1400;
    display.extra = {"-bs"};
    const auto r = testutil::run_disabled_test_with_display(
        "XPresentMoveInner.DISABLED_PresentersOnOneDisplayAreEachToldOfTheirOwn", display);
    EXPECT_TRUE(testutil::passed_alone(r));
    EXPECT_EQ(r.err, "");
}

}  // namespace
