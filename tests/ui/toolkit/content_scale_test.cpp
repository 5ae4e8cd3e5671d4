// Pixels per point: the rule for the scale the window system reports, sizes
// in pixels, the frame's input in points, and the real window opened on
// screens of several densities.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cfloat>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "support/child.hpp"
#include "support/display.hpp"
#include "support/testutil.hpp"
#include "support/x_client.hpp"
#include "ui/toolkit/content_scale.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::toolkit::content_scale;

TEST(ContentScale, TheScreensScaleIsTakenWithinOneToFour) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float x;
        float y;
        float scale;
    } cases[] = {
        {1.0F, 1.0F, 1.0F},   {2.0F, 2.0F, 2.0F},  {1.25F, 1.25F, 1.25F}, {1.5F, 1.5F, 1.5F},
        {4.0F, 4.0F, 4.0F},   {5.0F, 5.0F, 4.0F},  {0.5F, 0.5F, 1.0F},    {0.0F, 0.0F, 1.0F},
        {-2.0F, -2.0F, 1.0F}, {nan, nan, 1.0F},    {inf, inf, 1.0F},      {-inf, -inf, 1.0F},
        // One axis unreadable: the other; two that differ: the larger.
        {nan, 2.0F, 2.0F},    {2.0F, 0.0F, 2.0F},  {1.0F, 2.0F, 2.0F},    {1.5F, 1.25F, 1.5F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y);
        EXPECT_EQ(content_scale(c.x, c.y), c.scale);
    }
}

TEST(ContentScale, SizesInPointsBecomeWholePixelsNeverFewer) {
    const struct {
        float points;
        float scale;
        int pixels;
    } cases[] = {
        {960, 1.0F, 960},  {960, 2.0F, 1920}, {640, 1.5F, 960}, {760, 1.25F, 950},
        {520, 1.25F, 650}, {1, 1.5F, 2},      {333, 1.5F, 500}, {0, 2.0F, 0},
        // A size in points from pixels at another scale: 1001 px at 1.5.
        {1001.0F / 1.5F, 1.5F, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " pt at " << c.scale);
        EXPECT_EQ(ui::toolkit::to_pixels(c.points, c.scale), c.pixels);
    }
}

TEST(ContentScale, AWindowKeepsItsPointsWhenTheScaleChanges) {
    const struct {
        int pixels;
        float from;
        float to;
        int rescaled;
    } cases[] = {
        {960, 1.0F, 2.0F, 1920}, {1920, 2.0F, 1.0F, 960}, {1001, 1.0F, 1.5F, 1502},
        {1502, 1.5F, 1.0F, 1002}, {1200, 1.25F, 1.5F, 1440}, {777, 2.0F, 2.0F, 777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels << " px from " << c.from << " to " << c.to);
        EXPECT_EQ(ui::toolkit::rescaled(c.pixels, c.from, c.to), c.rescaled);
    }
}

class InputToPoints : public testing::Test {
protected:
    void SetUp() override {
        imgui_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(imgui_);
    }
    void TearDown() override { ImGui::DestroyContext(imgui_); }
    ImGuiContext* imgui_ = nullptr;
};

TEST_F(InputToPoints, TheDisplayAndThePointerAreMeasuredInPoints) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1920.0F, 1281.0F);
    io.MousePos = ImVec2(301.0F, 40.0F);
    ui::toolkit::input_to_points(io, 1.5F);
    EXPECT_FLOAT_EQ(io.DisplaySize.x, 1280.0F);
    EXPECT_FLOAT_EQ(io.DisplaySize.y, 854.0F);
    EXPECT_FLOAT_EQ(io.MousePos.x, 301.0F / 1.5F);
    EXPECT_FLOAT_EQ(io.MousePos.y, 40.0F / 1.5F);
    EXPECT_EQ(io.DisplayFramebufferScale.x, 1.5F);
    EXPECT_EQ(io.DisplayFramebufferScale.y, 1.5F);
}

TEST_F(InputToPoints, APointerOutsideTheWindowStaysOutside) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1920.0F, 1280.0F);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    ui::toolkit::input_to_points(io, 2.0F);
    EXPECT_EQ(io.MousePos.x, -FLT_MAX);
    EXPECT_EQ(io.MousePos.y, -FLT_MAX);
    EXPECT_FALSE(ImGui::IsMousePosValid(&io.MousePos));
}

TEST_F(InputToPoints, AtOnePixelAPointNothingMoves) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(961.0F, 641.0F);
    io.MousePos = ImVec2(10.5F, 7.25F);
    io.DisplayFramebufferScale = ImVec2(2.0F, 2.0F);  // left from a denser screen
    ui::toolkit::input_to_points(io, 1.0F);
    EXPECT_EQ(io.DisplaySize.x, 961.0F);
    EXPECT_EQ(io.DisplaySize.y, 641.0F);
    EXPECT_EQ(io.MousePos.x, 10.5F);
    EXPECT_EQ(io.MousePos.y, 7.25F);
    EXPECT_EQ(io.DisplayFramebufferScale.x, 1.0F);
}

TEST(ContentScale, CurvesAreTessellatedFinerByTheScaleAndNotMoreEachFrame) {
    const ImGuiStyle defaults;
    ImGuiStyle style;
    for (int frame = 0; frame < 3; ++frame) ui::toolkit::scale_tessellation(style, 2.0F);
    EXPECT_FLOAT_EQ(style.CircleTessellationMaxError, defaults.CircleTessellationMaxError / 2.0F);
    EXPECT_FLOAT_EQ(style.CurveTessellationTol, defaults.CurveTessellationTol / 2.0F);
    ui::toolkit::scale_tessellation(style, 1.0F);
    EXPECT_EQ(style.CircleTessellationMaxError, defaults.CircleTessellationMaxError);
    EXPECT_EQ(style.CurveTessellationTol, defaults.CurveTessellationTol);
}

// The demo window's inner size and its least size are its points at
// `scale`; a window still taking a new scale is given a while for it.
void expect_sized_in_points(Display* d, testutil::XWindowId w, float scale) {
    const std::pair expected{static_cast<int>(960 * scale), static_cast<int>(640 * scale)};
    const auto inner_size = [&] {
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(d, w, &attrs) == 0) return std::pair{0, 0};
        return std::pair{attrs.width, attrs.height};
    };
    for (int attempt = 0; attempt < 100 && inner_size() != expected; ++attempt) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(inner_size(), expected);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(d, w, &hints, &supplied), 0);
    ASSERT_NE(hints.flags & PMinSize, 0);
    EXPECT_EQ(hints.min_width, static_cast<int>(760 * scale));
    EXPECT_EQ(hints.min_height, static_cast<int>(520 * scale));
}

// Opens the demo on the test's display, gives it a few frames, hands its
// window to `body`, and closes it: it ends with 0.
void with_demo_window(const std::function<void(Display*, testutil::XWindowId)>& body) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    testutil::TempDir tmp;
    testutil::Child child({testutil::vorlix_binary(), "--demo"}, {"TMPDIR=" + tmp.path()},
                          testutil::ChildOutput::ShownOnFailure);
    const auto w = testutil::wait_for_vorlix_window(d, [&child] { return child.running(); }, 15000ms);
    ASSERT_TRUE(w.has_value()) << "the window did not appear";
    std::this_thread::sleep_for(300ms);  // a few frames
    body(d, *w);
    testutil::request_close(d, *w);
    EXPECT_EQ(child.wait_for(15000ms), std::optional<int>(0));
    XCloseDisplay(d);
}

// The demo window on a screen whose desktop declares a density: its inner
// size and its least size are the window's points at the scale that
// density means.
void expect_window_in_points(float scale) {
    with_demo_window([scale](Display* d, testutil::XWindowId w) { expect_sized_in_points(d, w, scale); });
}

TEST(XvfbScale, DISABLED_WindowAtScale1) { expect_window_in_points(1.0F); }
TEST(XvfbScale, DISABLED_WindowAtScale1_5) { expect_window_in_points(1.5F); }
TEST(XvfbScale, DISABLED_WindowAtScale2) { expect_window_in_points(2.0F); }

TEST(WindowUnderXvfb, TheWindowIsSizedInPointsAtTheDensityTheDesktopDeclares) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const struct {
        int dpi;  // 0: none declared
        const char* test;
    } cases[] = {
        {0, "XvfbScale.DISABLED_WindowAtScale1"},
        {96, "XvfbScale.DISABLED_WindowAtScale1"},
        {144, "XvfbScale.DISABLED_WindowAtScale1_5"},
        {testutil::DOUBLE_DENSITY_DPI, "XvfbScale.DISABLED_WindowAtScale2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const auto r = testutil::run_disabled_test_with_display(c.test, 24, c.dpi);
        EXPECT_TRUE(testutil::passed_alone(r));
    }
}

// A density the desktop declares anew while the window runs, as it does
// when the user picks another scale (its resources merged into the root's
// RESOURCE_MANAGER): the window takes it at once, and keeps its size and
// its least size in points.
TEST(WindowUnderXvfb, TheWindowFollowsADensityTheDesktopDeclaresWhileItRuns) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const auto r = testutil::run_disabled_test_with_display("XvfbScale.DISABLED_DensityChanges");
    EXPECT_TRUE(testutil::passed_alone(r));
}

TEST(XvfbScale, DISABLED_DensityChanges) {
    with_demo_window([](Display* d, testutil::XWindowId w) {
        expect_sized_in_points(d, w, 1.0F);
        for (const auto& [dpi, scale] : {std::pair{testutil::DOUBLE_DENSITY_DPI, 2.0F}, {144, 1.5F}, {96, 1.0F}}) {
            SCOPED_TRACE(dpi);
            testutil::declare_dpi(std::getenv("DISPLAY"), dpi);
            expect_sized_in_points(d, w, scale);
        }
    });
}

}  // namespace
