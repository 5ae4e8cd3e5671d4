// The stamps key presses are given as they come off the wire: a press is
// never stamped as the press of that key before it, so that GLFW counts
// each, while a press that comes later keeps its own stamp. The scale the
// desktop's resources declare, read as GLFW reads it at the start.
#include "ui/toolkit/x11/x_watch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/display.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using ui::toolkit::x11::x_watch::press_time;

TEST(PressTime, APressIsStampedLaterThanThePressOfItsKeyBefore) {
    constexpr unsigned long HALF = 1UL << 31;
    const struct {
        const char* name;
        unsigned long time;
        unsigned long last;
        unsigned long given;
    } cases[] = {
        {"the first press of a key", 5000, 0, 5000},
        {"a later press", 5003, 5000, 5003},
        {"one millisecond later", 5001, 5000, 5001},
        {"the same millisecond", 5000, 5000, 5001},
        {"after presses moved on past its own stamp", 5001, 5004, 5005},
        {"a stamp as far ahead as a later one can be", 5000 + HALF - 1, 5000, 5000 + HALF - 1},
        {"a stamp too far ahead to be later", 5000 + HALF, 5000, 5001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(press_time(c.time, c.last), c.given);
    }
}

TEST(DeclaredScale, TheDesktopsResourcesDeclareTheScaleAsTheirDensityOver96) {
    if (!std::filesystem::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const auto r = testutil::run_disabled_test_with_display("XvfbDeclaredScale.DISABLED_ReadFromTheRoot");
    EXPECT_TRUE(testutil::passed_alone(r));
}

TEST(XvfbDeclaredScale, DISABLED_ReadFromTheRoot) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const struct {
        const char* resources;  // nullptr: none at all
        std::optional<float> scale;
    } cases[] = {
        {nullptr, std::nullopt},
        {"Xft.dpi:\t192\n", 2.0F},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5F},
        {"Xft.dpi: 96\n", 1.0F},
        {"*dpi:\t120\n", 1.25F},
        {"Xft.antialias:\t1\n", std::nullopt},
        {"Xft.dpi:\tdense\n", std::nullopt},
        {"Xft.dpi:\t0\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resources != nullptr ? c.resources : "(none)");
        if (c.resources == nullptr) {
            XDeleteProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER);
        } else {
            const std::string text = c.resources;
            XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        }
        XSync(d, False);
        EXPECT_EQ(ui::toolkit::x11::x_watch::declared_scale(d), c.scale);
    }
    XCloseDisplay(d);
}

}  // namespace
