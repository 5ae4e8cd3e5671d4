// What an X protocol error means to the window: one about its own window
// (the X window or a drawable of it) is the window destroyed from outside
// while the window is watched and expected noise while it is being torn
// down; any other is reported, with untrusted bytes made harmless.
#include "ui/toolkit/x11/x_errors.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/display.hpp"
#include "support/testutil.hpp"
#include "ui/toolkit/x11/x_present.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace {

using ui::toolkit::x11::x_errors::Error;
using ui::toolkit::x11::x_errors::judge;
using ui::toolkit::x11::x_errors::OwnWindow;
using ui::toolkit::x11::x_errors::Verdict;
using ui::toolkit::x11::x_errors::Watch;

TEST(XErrors, AnErrorCountsAsTheWindowGoneOnlyWhenItSaysTheWatchedWindowIsGone) {
    constexpr int BAD_WINDOW = ui::toolkit::x11::x_errors::BAD_WINDOW;
    constexpr int BAD_DRAWABLE = ui::toolkit::x11::x_errors::BAD_DRAWABLE;
    constexpr int EXTENSION_BAD_WINDOW = 170;  // an extension's error: its base plus its number
    constexpr int BAD_MATCH = 8;
    const OwnWindow own{0x400007, 0x400009};
    const struct {
        std::uint64_t resource;
        int code;
        OwnWindow own;
        bool watching;
        Verdict want;
    } cases[] = {
        {0x400007, BAD_WINDOW, own, true, Verdict::WindowGone},
        {0x400007, BAD_DRAWABLE, own, true, Verdict::WindowGone},
        {0x400009, EXTENSION_BAD_WINDOW, own, true, Verdict::WindowGone},
        {0x400009, BAD_DRAWABLE, own, true, Verdict::WindowGone},
        {0x400007, BAD_WINDOW, own, false, Verdict::Ignore},
        {0x400009, EXTENSION_BAD_WINDOW, own, false, Verdict::Ignore},
        {0x400007, BAD_MATCH, own, true, Verdict::Report},
        {0x400008, BAD_WINDOW, own, true, Verdict::Report},
        {0x200001, BAD_WINDOW, own, false, Verdict::Report},
        {0, BAD_WINDOW, own, true, Verdict::Report},
        {0, BAD_WINDOW, OwnWindow{0x400007, 0}, true, Verdict::Report},
        {0x400007, BAD_WINDOW, OwnWindow{}, false, Verdict::Report},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge(Error{c.resource, c.code, 100}, Watch{.own = c.own, .watching = c.watching, .gone = false, .made = {}, .trapped_from = 0}), c.want)
            << std::hex << c.resource << std::dec << " " << c.code << " " << c.watching;
    }
}

// What the presenter made for the window (its GC, its segment) fails once
// the window is gone: a GC asked for on a window destroyed meanwhile was
// never made, and freeing it is refused too. That is the window's going.
TEST(XErrors, AnErrorAboutAResourceMadeForTheWindowIsPartOfItsGoing) {
    constexpr int BAD_WINDOW = ui::toolkit::x11::x_errors::BAD_WINDOW;
    constexpr int BAD_GC = 13;
    constexpr int BAD_SHM_SEG = 150;  // the extension's first error
    constexpr int BAD_MATCH = 8;
    constexpr std::uint64_t GC = 0x40000a;
    constexpr std::uint64_t SEGMENT = 0x40000b;
    const OwnWindow own{0x400007, 0};
    const std::uint64_t made[] = {GC, SEGMENT};
    const struct {
        const char* name;
        std::uint64_t resource;
        int code;
        bool watching;
        bool gone;
        Verdict want;
    } cases[] = {
        {"GC freed after the window went", GC, BAD_GC, true, true, Verdict::Ignore},
        {"segment after the window went", SEGMENT, BAD_SHM_SEG, true, true, Verdict::Ignore},
        {"any error about them after the window went", GC, BAD_MATCH, true, true, Verdict::Ignore},
        {"while the window is torn down", GC, BAD_GC, false, false, Verdict::Ignore},
        {"while the window is there", GC, BAD_GC, true, false, Verdict::Report},
        {"segment while the window is there", SEGMENT, BAD_SHM_SEG, true, false, Verdict::Report},
        {"another GC after the window went", 0x40000c, BAD_GC, true, true, Verdict::Report},
        {"the window itself, gone again", 0x400007, BAD_WINDOW, true, true, Verdict::WindowGone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge(Error{c.resource, c.code, 100}, Watch{.own = own, .watching = c.watching, .gone = c.gone, .made = made, .trapped_from = 0}), c.want) << c.name;
    }
}

// A trapped request's error is its caller's whatever it names; one of a
// request sent before the trap is judged as any other.
TEST(XErrors, AnErrorOfATrappedRequestIsCaughtForItsCaller) {
    constexpr int BAD_ACCESS = 10;
    constexpr int BAD_WINDOW = ui::toolkit::x11::x_errors::BAD_WINDOW;
    const OwnWindow own{0x400007, 0};
    const std::uint64_t made[] = {0x40000b};
    const struct {
        std::uint64_t resource;
        int code;
        unsigned long serial;
        unsigned long trapped_from;
        Verdict want;
    } cases[] = {
        {0x40000b, BAD_ACCESS, 200, 200, Verdict::Caught},
        {0x40000b, BAD_ACCESS, 201, 200, Verdict::Caught},
        {0x400007, BAD_WINDOW, 201, 200, Verdict::Caught},
        {0x40000b, BAD_ACCESS, 199, 200, Verdict::Report},
        {0x400007, BAD_WINDOW, 199, 200, Verdict::WindowGone},
        {0x40000b, BAD_ACCESS, 200, 0, Verdict::Report},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge(Error{c.resource, c.code, c.serial}, Watch{.own = own, .watching = true, .gone = false, .made = made, .trapped_from = c.trapped_from}), c.want)
            << c.serial << " " << c.trapped_from;
    }
}

TEST(XErrors, TheReportedLineNamesTheErrorAndTheRequestWithControlsReplaced) {
    EXPECT_EQ(
        ui::toolkit::x11::x_errors::protocol_error_line("BadAccess (attempt to access private resource denied)", 2, 0),
        "vorlix: 화면 서버가 요청을 거절했습니다: BadAccess (attempt to access private resource denied) (요청 2.0)\n");
    EXPECT_EQ(ui::toolkit::x11::x_errors::protocol_error_line("Bad\nMatch\x1b[31m", 150, 32),
              "vorlix: 화면 서버가 요청을 거절했습니다: Bad?Match?[31m (요청 150.32)\n");
}

TEST(XErrors, AProtocolErrorIsReportedOnceAndTheProgramGoesOn) {
    if (!std::filesystem::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const auto r = testutil::run_disabled_test_with_display("XErrorsInner.DISABLED_ProtocolErrors");
    EXPECT_TRUE(testutil::passed_alone(r));
    EXPECT_EQ(r.err, "vorlix: 화면 서버가 요청을 거절했습니다: BadWindow (invalid Window parameter) (요청 4.0)\n");
}

// Under the display of the test above: two requests about a window that
// does not exist, each answered with an error.
TEST(XErrorsInner, DISABLED_ProtocolErrors) {
    ui::toolkit::x11::x_errors::install([] {});
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ui::toolkit::x11::x_errors::watch(d, OwnWindow{DefaultRootWindow(d), 0});
    XDestroyWindow(d, 0x1fffff1);
    XSync(d, False);
    XDestroyWindow(d, 0x1fffff2);
    XSync(d, False);
    EXPECT_FALSE(ui::toolkit::x11::x_errors::window_gone());
    ui::toolkit::x11::x_errors::unwatch();
    XCloseDisplay(d);
}

constexpr const char* MOMENT = "VORLIX_TEST_MOMENT";

// The program's window destroyed by another client at one moment of its
// presenter's life: once it is gone, each request about it and about what
// was made for it fails. Only the window's going is said, once.
TEST(XErrors, AWindowGoneAtAnyMomentOfItsPresenterIsOnlyTheWindowsGoing) {
    if (!std::filesystem::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const char* moments[] = {"before it is watched", "before the presenter is made", "while its GC is made", "before its first present",
                             "between two presents"};
    for (const bool shared : {true, false}) {
        for (const char* moment : moments) {
            SCOPED_TRACE(std::string(moment) + (shared ? ", shared memory" : ", PutImage"));
            testutil::DisplayOptions display;
            if (!shared) display.extra = {"-extension", "MIT-SHM"};
            const auto r = testutil::run_disabled_test_with_display("XErrorsInner.DISABLED_AWindowGoneAtAMoment",
                                                                    display, {testutil::env_entry(MOMENT, moment)});
            EXPECT_TRUE(testutil::passed_alone(r));
            EXPECT_EQ(r.err, ui::toolkit::x11::x_errors::WINDOW_GONE_LINE);
        }
    }
}

TEST(XErrorsInner, DISABLED_AWindowGoneAtAMoment) {
    namespace x_errors = ui::toolkit::x11::x_errors;
    const std::string moment = std::getenv(MOMENT) != nullptr ? std::getenv(MOMENT) : "";
    x_errors::install([] {});
    Display* d = XOpenDisplay(nullptr);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(other, nullptr);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 48, 0, 0, 0);
    XMapWindow(d, w);
    XSync(d, False);
    const auto destroy = [&] {
        XDestroyWindow(other, w);
        XSync(other, False);
    };
    if (moment == "before it is watched") {
        // Still being made (the toolkit raises it once shown): its id is not
        // known to the handler yet when the error comes.
        destroy();
        XRaiseWindow(d, w);
        XSync(d, False);
    }
    x_errors::watch(d, OwnWindow{w, 0});
    ui::toolkit::raster::Canvas canvas;
    canvas.resize(64, 48);
    canvas.clear(0x336699);
    if (moment == "before the presenter is made") destroy();
    if (moment == "while its GC is made") {
        // The presenter's first steps, the window going between them: the GC
        // asked for is never made, so freeing it fails too.
        XWindowAttributes attrs{};
        ASSERT_NE(XGetWindowAttributes(d, w, &attrs), 0);
        destroy();
        GC gc = XCreateGC(d, w, 0, nullptr);
        x_errors::own(XGContextFromGC(gc));
        XFreeGC(d, gc);
        XSync(d, False);
        x_errors::disown(XGContextFromGC(gc));
    } else {
        ui::toolkit::x11::XPresenter presenter(d, w);
        EXPECT_EQ(presenter.usable(), moment != "before it is watched" && moment != "before the presenter is made");
        if (moment == "before its first present") destroy();
        presenter.present(canvas);
        if (moment == "between two presents") destroy();
        presenter.present(canvas);
        XSync(d, False);
    }
    XSync(d, False);
    EXPECT_TRUE(x_errors::window_gone());
    x_errors::unwatch();
    XCloseDisplay(other);
    XCloseDisplay(d);
}

}  // namespace
