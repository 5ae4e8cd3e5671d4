// A display that a window manager has left (its check on the root window
// still names a window that is gone, or one that is not its check) opens
// the window as any other display does; a running window manager's check
// is left as it is.
#include <sched.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/display.hpp"
#include "support/testutil.hpp"
#include "ui/toolkit/loop/runner.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace {

namespace fs = std::filesystem;

constexpr const char* LEFT_BY = "VORLIX_TEST_WM_CHECK";  // "gone", "not_its_own" or "running"

struct Empty final : ui::toolkit::loop::App {
    void ui(ui::toolkit::Context& ctx) override { (void)ctx; }
};

void point_at(Display* d, Window on, Atom check, Window to) {
    const auto id = static_cast<unsigned long>(to);
    XChangeProperty(d, on, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
}

Window root_check(Display* d, Atom check) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        count == 1 && data != nullptr) {
        named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return named;
}

TEST(WmCheckInner, DISABLED_TheWindowOpensOnADisplayItsWindowManagerLeft) {
    const std::string left_by = std::getenv(LEFT_BY) != nullptr ? std::getenv(LEFT_BY) : "";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    // The window manager's check window, as one makes it.
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    if (left_by != "not_its_own") point_at(d, w, check, w);
    point_at(d, DefaultRootWindow(d), check, w);
    if (left_by == "gone") XDestroyWindow(d, w);
    XSync(d, False);

    std::uint64_t frames = 0;
    ui::toolkit::loop::RunnerOptions options;
    options.after_frame = [&](std::uint64_t frame, ui::toolkit::Context& ctx) {
        frames = frame;
        if (frame >= 3) ctx.send_viewport_cmd(ui::toolkit::ViewportCommand::Close);
        ctx.request_repaint();
    };
    const auto ran = ui::toolkit::loop::run_window(
        ui::toolkit::loop::WindowOptions{"Vorlix"}, options,
        [](ui::toolkit::Context&) { return std::unique_ptr<ui::toolkit::loop::App>(std::make_unique<Empty>()); });
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_GE(frames, 3U);
    // A running window manager's check stays; one that names no check goes.
    EXPECT_EQ(root_check(d, check), left_by == "running" ? w : 0);
    XCloseDisplay(d);
}

TEST(WmCheck, TheWindowOpensOnADisplayItsWindowManagerLeft) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    for (const char* left_by : {"gone", "not_its_own", "running"}) {
        SCOPED_TRACE(left_by);
        const auto r = testutil::run_disabled_test_with_display(
            "WmCheckInner.DISABLED_TheWindowOpensOnADisplayItsWindowManagerLeft", testutil::DisplayOptions{},
            {testutil::env_entry(LEFT_BY, left_by)});
        EXPECT_TRUE(testutil::passed_alone(r));
        EXPECT_EQ(r.signal, 0) << "the window aborted";
        EXPECT_EQ(r.err, "");
    }
}

// A server that resets when its last client goes, with the window its only
// client: the check's own connection must not be that last client while
// GLFW's is still to come, or GLFW's lands in the reset and is refused.
// Each start is on a fresh server, the window and the server on one
// processor that a busy loop shares, so that the reset has time to begin.
TEST(WmCheckInner, DISABLED_TheWindowOpensAsTheOnlyClientOfAServerThatResets) {
    constexpr int STARTS = 50;
    testutil::DisplayOptions options;
    options.resets = true;
    int opened = 0;
    for (int i = 0; i < STARTS; ++i) {
        SCOPED_TRACE("start " + std::to_string(i));
        const testutil::VirtualDisplay display(options);
        ASSERT_EQ(::setenv("DISPLAY", display.name().c_str(), 1), 0);
        ui::toolkit::loop::RunnerOptions runner;
        runner.after_frame = [](std::uint64_t, ui::toolkit::Context& ctx) {
            ctx.send_viewport_cmd(ui::toolkit::ViewportCommand::Close);
        };
        const auto ran = ui::toolkit::loop::run_window(
            ui::toolkit::loop::WindowOptions{"Vorlix"}, runner,
            [](ui::toolkit::Context&) { return std::unique_ptr<ui::toolkit::loop::App>(std::make_unique<Empty>()); });
        EXPECT_TRUE(ran.has_value()) << ran.error();
        opened += ran.has_value() ? 1 : 0;
    }
    EXPECT_EQ(opened, STARTS);
}

TEST(WmCheck, TheWindowOpensAsTheOnlyClientOfAServerThatResets) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &before)) ++cpu;
    ASSERT_LT(cpu, CPU_SETSIZE);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // The busy loop and the child (with the servers it starts) on one
    // processor; the child takes this thread's mask.
    std::atomic<bool> done{false};
    std::thread busy([&done, one] {
        (void)::sched_setaffinity(0, sizeof one, &one);
        volatile unsigned long spins = 0;
        while (!done.load(std::memory_order_relaxed)) spins = spins + 1;
    });
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const auto r =
        testutil::run(testutil::disabled_test_argv("WmCheckInner.DISABLED_TheWindowOpensAsTheOnlyClientOfAServerThatResets"),
                      testutil::RunOptions{std::nullopt, {"WAYLAND_DISPLAY"}});
    ::sched_setaffinity(0, sizeof before, &before);
    done.store(true);
    busy.join();
    EXPECT_TRUE(testutil::passed_alone(r));
}

}  // namespace
