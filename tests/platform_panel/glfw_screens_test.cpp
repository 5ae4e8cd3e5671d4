// Screens from the toolkit's monitors: the conversion to bottom-left
// coordinates, no screens without a display, and real monitors under Xvfb.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform_panel/geometry.hpp"
#include "platform_panel/glfw_screens.hpp"
#include "support/display.hpp"

namespace {

using platform_panel::MonitorArea;
using platform_panel::Rect;
using platform_panel::Screen;

// Monitor areas use the toolkit's top-left coordinates, with the frame first and then the work
// area. The first monitor is the primary: its top-left becomes the origin and its height flips y.
// A rectangle's new y is that height minus (its top relative to the primary plus its height).
TEST(GlfwScreens, MonitorsBecomeBottomLeftScreensAroundThePrimary) {
    // A 1440 × 900 primary with a 25-point panel at its top; a 1920 × 1080
    // monitor to its left whose top is 180 higher; one below the primary.
    const MonitorArea primary{0, 0, 1440, 900, 0, 25, 1440, 875};
    // Its top at -180 plus height 1080 reaches 900, so it flips to y 0. Its work area ends at 860,
    // so that flips to 40.
    const MonitorArea left{-1920, -180, 1920, 1080, -1920, -180, 1920, 1040};
    const MonitorArea below{200, 900, 1280, 1024, 200, 900, 1280, 1024};
    // The primary's own offset of 100, 50 is taken off first. Its frame lands on the origin, and
    // its work area gets y 900 - 860 = 40.
    const MonitorArea offset_primary{100, 50, 1440, 900, 100, 50, 1440, 860};
    struct Case {
        const char* name;
        std::vector<MonitorArea> monitors;
        std::vector<Screen> want;
    };
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"primary alone", {primary}, {{{0, 0, 1440, 900}, {0, 0, 1440, 875}}}},
        {"with others",
         {primary, left, below},
         {{{0, 0, 1440, 900}, {0, 0, 1440, 875}},
          {{-1920, 0, 1920, 1080}, {-1920, 40, 1920, 1040}},
          {{200, -1024, 1280, 1024}, {200, -1024, 1280, 1024}}}},
        {"a primary away from the toolkit's origin is still at the origin",
         {offset_primary},
         {{{0, 0, 1440, 900}, {0, 40, 1440, 860}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = platform_panel::screens_from_monitors(c.monitors);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].frame, c.want[i].frame) << i;
            EXPECT_EQ(got[i].visible, c.want[i].visible) << i;
        }
        // The flip height must equal the first monitor's height, or 0 when there are none.
        EXPECT_EQ(platform_panel::screen_frames(got).flip_height, c.monitors.empty() ? 0 : c.monitors[0].height);
    }
}

TEST(GlfwScreens, NoDisplayNoScreens) {
    // The child run under Xvfb has a display, so this check belongs only to the parent run.
    if (std::getenv("VORLIX_SCREENS_UNDER_XVFB")) GTEST_SKIP() << "runs without a display";
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // With both display variables unset the toolkit sees no monitor, and the result is an empty
    // list rather than a failure.
    EXPECT_TRUE(platform_panel::GlfwScreens().screens().empty());
    if (display) ::setenv("DISPLAY", saved.c_str(), 1);
}

// Run by the test below inside Xvfb's 1280 × 1024 screen.
TEST(GlfwScreensInner, DISABLED_UnderXvfb) {
    // Being disabled keeps it out of plain runs, and the guard also keeps it out when disabled
    // tests are run without the variable.
    if (!std::getenv("VORLIX_SCREENS_UNDER_XVFB")) GTEST_SKIP() << "started by XvfbShowsItsScreen";
    const auto screens = platform_panel::GlfwScreens().screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1280, 1024}));
    EXPECT_EQ(screens[0].visible, (Rect{0, 0, 1280, 1024}));
    // A second reading starts the toolkit again after the first stopped it.
    EXPECT_EQ(platform_panel::GlfwScreens().screens().size(), 1u);
}

TEST(GlfwScreens, XvfbShowsItsScreen) {
    if (std::getenv("VORLIX_SCREENS_UNDER_XVFB")) GTEST_SKIP();
    if (::access(testutil::XVFB, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    // readlink writes no terminator, so one byte is left free for the '\0' added below.
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    testutil::RunOptions opts;
    // The variable makes the child run take the inner test and skip the display-free ones.
    opts.env = {"VORLIX_SCREENS_UNDER_XVFB=1"};
    const auto r = testutil::run_with_display(
        {self, "--gtest_filter=GlfwScreensInner.DISABLED_UnderXvfb", "--gtest_also_run_disabled_tests"}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // A skipped test still gives exit code 0, so the output must also show one passed test and no
    // skip.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SKIPPED"), std::string::npos) << r.out;
}

}  // namespace
