// Finding the settings window, the screens' frames and the panel's place,
// as tables.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform_panel/geometry.hpp"

namespace {

using platform_panel::Dict;
using platform_panel::DictValue;
using platform_panel::Point;
using platform_panel::Rect;

// NaN and the infinities check how each helper treats values that are not ordinary finite numbers.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// clamp keeps v between lo and hi. A NaN v gives lo, and a NaN bound is ignored so only the other
// bound applies. When hi is below lo the result is lo, so {5, 10, 0} gives 10.
TEST(Geometry, Clamp) {
    struct Case {
        double v, lo, hi, want;
    };
    const std::vector<Case> cases = {
        {5, 0, 10, 5},   {-1, 0, 10, 0},   {11, 0, 10, 10}, {5, 10, 0, 10},  // hi below lo gives lo
        {NaN, 0, 10, 0}, {5, NaN, 10, 5},  {5, 0, NaN, 5},  {-5, 0, NaN, 0}, {20, NaN, 10, 10},
        {INF, 0, 10, 10}, {-INF, 0, 10, 0}, {3, 3, 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform_panel::clamp(c.v, c.lo, c.hi), c.want) << c.v << " " << c.lo << " " << c.hi;
    }
}

// Both conversions truncate toward zero, so 412.9 becomes 412 and -0.7 becomes 0. A pid must fit
// int32 and a layer must fit int64. So 2147483648.0 yields only a layer, 2^63 yields neither, and
// -2^63 is exactly the int64 minimum. NaN or either infinity yields neither.
TEST(Geometry, NumbersAsPidsAndLayers) {
    struct Case {
        double v;
        std::optional<std::int32_t> pid;
        std::optional<std::int64_t> layer;
    };
    const std::vector<Case> cases = {
        {412, 412, 412},
        {412.9, 412, 412},
        {-0.7, 0, 0},
        {-1, -1, -1},
        {2147483647.5, 2147483647, 2147483647},
        {2147483648.0, std::nullopt, 2147483648},
        {-2147483649.0, std::nullopt, -2147483649},
        {9223372036854775808.0, std::nullopt, std::nullopt},
        {-9223372036854775808.0, std::nullopt, std::numeric_limits<std::int64_t>::min()},
        {NaN, std::nullopt, std::nullopt},
        {INF, std::nullopt, std::nullopt},
        {-INF, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform_panel::as_pid(c.v), c.pid) << c.v;
        EXPECT_EQ(platform_panel::as_layer(c.v), c.layer) << c.v;
    }
}

// Builds the nested bounds dictionary in window-list coordinates, held through a shared pointer as
// a DictValue's nested dictionary.
std::shared_ptr<const Dict> bounds(double x, double y, double w, double h) {
    return std::make_shared<const Dict>(Dict{{{"X", x}, {"Y", y}, {"Width", w}, {"Height", h}}});
}

// A qualifying window entry of process 77, changed by `edit`.
Dict window(double x, double y, double w, double h) {
    // Pid 77, layer 0, alpha 1 and on-screen 1 are values every filter accepts, so each case
    // differs from this entry in one field only.
    return Dict{{{"kCGWindowOwnerPID", 77.0},
                 {"kCGWindowBounds", bounds(x, y, w, h)},
                 {"kCGWindowLayer", 0.0},
                 {"kCGWindowAlpha", 1.0},
                 {"kCGWindowIsOnscreen", 1.0}}};
}

// Takes the dictionary by value and returns a copy with key set to v, or with key removed when v
// is empty.
Dict with(Dict d, const std::string& key, std::optional<DictValue> v) {
    if (v) {
        d.entries[key] = *v;
    } else {
        d.entries.erase(key);
    }
    return d;
}

TEST(Geometry, DictNumber) {
    // Only a stored double reads as a number. Another kind of value, a nested dictionary or a
    // missing key each give nullopt.
    const Dict d{{{"n", 2.5}, {"s", platform_panel::OtherValue{}}, {"d", bounds(0, 0, 1, 1)}}};
    EXPECT_EQ(platform_panel::dict_number(d, "n"), 2.5);
    EXPECT_EQ(platform_panel::dict_number(d, "s"), std::nullopt);
    EXPECT_EQ(platform_panel::dict_number(d, "d"), std::nullopt);
    EXPECT_EQ(platform_panel::dict_number(d, "missing"), std::nullopt);
}

TEST(Geometry, FindSettingsWindow) {
    const std::vector<std::int32_t> pids = {12, 77};
    // flip turns window-list rectangles, measured from the top, into bottom-left ones: the new y
    // is flip minus (y plus height). So y 50 with height 600 becomes 900 - 650 = 250.
    const double flip = 900;
    const Rect main{100, 900 - (50 + 600), 800, 600};  // window-list y 50
    struct Case {
        const char* name;
        std::optional<std::vector<Dict>> list;
        std::optional<Rect> want;
    };
    // A window qualifies only if all of these hold: wider than 320 and taller than 240; owned by a
    // listed pid after truncation; on layer 0 after truncation, with a missing layer failing;
    // alpha missing or neither 0 nor NaN; and the on-screen flag present and nonzero.
    const std::vector<Case> cases = {
        {"the window, flipped", std::vector{window(100, 50, 800, 600)}, main},
        {"window-list y 0, height 600 is y 300", std::vector{window(0, 0, 500, 600)}, Rect{0, 300, 500, 600}},
        {"no list", std::nullopt, std::nullopt},
        {"empty list", std::vector<Dict>{}, std::nullopt},
        {"320 wide is too narrow", std::vector{window(0, 0, 320, 600)}, std::nullopt},
        {"240 high is too low", std::vector{window(0, 0, 800, 240)}, std::nullopt},
        {"just larger", std::vector{window(0, 0, 320.5, 240.5)}, Rect{0, 900 - 240.5, 320.5, 240.5}},
        {"another process", std::vector{with(window(0, 0, 800, 600), "kCGWindowOwnerPID", 78.0)}, std::nullopt},
        {"owner as a fraction truncates", std::vector{with(window(100, 50, 800, 600), "kCGWindowOwnerPID", 77.9)},
         main},
        {"owner not finite", std::vector{with(window(0, 0, 800, 600), "kCGWindowOwnerPID", NaN)}, std::nullopt},
        {"owner out of range", std::vector{with(window(0, 0, 800, 600), "kCGWindowOwnerPID", 4294967373.0)},
         std::nullopt},
        {"owner missing", std::vector{with(window(0, 0, 800, 600), "kCGWindowOwnerPID", std::nullopt)},
         std::nullopt},
        {"owner not a number",
         std::vector{with(window(0, 0, 800, 600), "kCGWindowOwnerPID", platform_panel::OtherValue{})}, std::nullopt},
        {"bounds not a dictionary", std::vector{with(window(0, 0, 800, 600), "kCGWindowBounds", 1.0)}, std::nullopt},
        {"bounds missing", std::vector{with(window(0, 0, 800, 600), "kCGWindowBounds", std::nullopt)}, std::nullopt},
        {"layer missing is -1", std::vector{with(window(0, 0, 800, 600), "kCGWindowLayer", std::nullopt)},
         std::nullopt},
        {"layer 25", std::vector{with(window(0, 0, 800, 600), "kCGWindowLayer", 25.0)}, std::nullopt},
        {"layer 0.5 truncates to 0", std::vector{with(window(100, 50, 800, 600), "kCGWindowLayer", 0.5)}, main},
        {"layer not finite", std::vector{with(window(0, 0, 800, 600), "kCGWindowLayer", INF)}, std::nullopt},
        {"layer NaN", std::vector{with(window(0, 0, 800, 600), "kCGWindowLayer", NaN)}, std::nullopt},
        {"alpha missing is 1", std::vector{with(window(100, 50, 800, 600), "kCGWindowAlpha", std::nullopt)}, main},
        {"alpha 0", std::vector{with(window(0, 0, 800, 600), "kCGWindowAlpha", 0.0)}, std::nullopt},
        {"alpha NaN", std::vector{with(window(0, 0, 800, 600), "kCGWindowAlpha", NaN)}, std::nullopt},
        {"off screen", std::vector{with(window(0, 0, 800, 600), "kCGWindowIsOnscreen", 0.0)}, std::nullopt},
        {"on-screen flag missing", std::vector{with(window(0, 0, 800, 600), "kCGWindowIsOnscreen", std::nullopt)},
         std::nullopt},
        {"the larger wins", std::vector{window(0, 0, 400, 300), window(100, 50, 800, 600), window(5, 5, 500, 500)},
         main},
        {"a tie goes to the later", std::vector{window(0, 0, 800, 600), window(100, 50, 600, 800)},
         Rect{100, 900 - 850, 600, 800}},
    };
    // Among qualifying windows the largest area wins, so 800 × 600 (480000) beats 400 × 300 and
    // 500 × 500. An equal area goes to the later entry: 600 × 800 at y 50 flips to 900 - 850 = 50.
    for (const auto& c : cases) {
        EXPECT_EQ(platform_panel::find_settings_window(flip, pids, c.list), c.want) << c.name;
    }
    // With no settings pids nothing can match, even a window that passes every other test.
    EXPECT_EQ(platform_panel::find_settings_window(flip, {}, std::vector{window(0, 0, 800, 600)}), std::nullopt)
        << "nothing running";
    // A bounds dictionary with no fields reads as all zeros, and its 0 × 0 size fails the minimum.
    Dict no_bounds_fields = window(0, 0, 800, 600);
    no_bounds_fields.entries["kCGWindowBounds"] = std::make_shared<const Dict>();
    EXPECT_EQ(platform_panel::find_settings_window(flip, pids, std::vector{no_bounds_fields}), std::nullopt)
        << "missing bounds are 0";

    // The source used without a window list gives no pids and no list, so a search fed from it
    // finds nothing.
    platform_panel::NoSettingsWindow linux_source;
    EXPECT_TRUE(linux_source.settings_pids().empty());
    EXPECT_FALSE(linux_source.window_list());
}

// flip_height is the height of the first screen whose frame starts at the origin. When no screen
// does, it is the first screen's height, and with no screens it is 0. Visible rectangles come
// through in the same order.
TEST(Geometry, ScreenFrames) {
    using platform_panel::Screen;
    const Screen primary{{0, 0, 1440, 900}, {0, 0, 1440, 875}};
    const Screen left{{-1920, -180, 1920, 1080}, {-1920, -180, 1920, 1055}};
    const Screen above{{0, 900, 1280, 1024}, {0, 900, 1280, 1000}};
    struct Case {
        const char* name;
        std::vector<Screen> screens;
        double flip;
    };
    const std::vector<Case> cases = {
        {"none", {}, 0},
        {"primary first", {primary, left}, 900},
        {"primary later", {left, primary}, 900},
        {"no screen at the origin: the first", {left, above}, 1080},
        {"the first at the origin wins", {above, primary, Screen{{0, 0, 800, 600}, {0, 0, 800, 600}}}, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = platform_panel::screen_frames(c.screens);
        EXPECT_EQ(f.flip_height, c.flip);
        ASSERT_EQ(f.visible.size(), c.screens.size());
        for (std::size_t i = 0; i < c.screens.size(); ++i) EXPECT_EQ(f.visible[i], c.screens[i].visible);
    }
}

// The panel is 300 × 224 and sits 12 from the window. It goes right of the window if it fits on
// the chosen screen, else left, else inside the window at its lower-left plus 12. Outside
// placements put its top level with the window's top, and x and y are clamped to the screen.
TEST(Geometry, PlacePanel) {
    const Rect screen{0, 0, 1440, 875};
    const Rect second{1440, 0, 1920, 1055};
    const double pw = 300, ph = 224, gap = 12;
    struct Case {
        const char* name;
        Rect target;
        std::vector<Rect> screens;
        Point want;
    };
    // Room on the right: 100 + 800 + 12 = 912, and 912 + 300 = 1212 fits within 1440. The window's
    // top is 200 + 600 = 800, and 800 - 224 gives y 576.
    const std::vector<Case> cases = {
        {"room on the right", {100, 200, 800, 600}, {screen}, {912, 576}},
        {"exactly room on the right", {100, 200, 1028, 600}, {screen}, {1140, 576}},
        {"touching the right edge: left", {540, 200, 900, 600}, {screen}, {228, 576}},
        {"exactly room on the left", {312, 200, 1128, 600}, {screen}, {0, 576}},
        {"filling the screen: inside, 12 in from the lower-left", {0, 0, 1440, 875}, {screen}, {12, 12}},
        {"inside, kept on the screen", {-50, -50, 1540, 975}, {screen}, {0, 0}},
        {"top level with the window's, clamped below the screen's top", {100, 300, 800, 600}, {screen},
         {912, 651}},
        {"window below the screen: y at the bottom", {100, -500, 800, 600}, {screen}, {912, 0}},
        {"panel taller than the screen: y at its bottom", {100, 0, 800, 100}, {Rect{0, 0, 1440, 200}}, {912, 0}},
        {"on two screens: the one holding more", {1300, 100, 800, 600}, {screen, second}, {2112, 476}},
        {"mostly on the first", {400, 100, 1100, 600}, {screen, second}, {88, 476}},
        {"a tie goes to the later screen", {1040, 100, 800, 600}, {screen, second}, {1852, 476}},
        {"on no screen: the first", {5000, 5000, 800, 600}, {screen, second}, {1140, 651}},
        {"no screens: the window itself", {100, 200, 800, 600}, {}, {112, 212}},
    };
    // The screen chosen is the one overlapping the window most, the later one on a tie, the first
    // when none overlaps, and the window itself when there are none. For example, x 1300 to 2100
    // overlaps the second screen by 660 and gives 2112. On no screen, the inside x of 5012 clamps
    // to 1440 - 300 = 1140 and y clamps to 875 - 224 = 651.
    for (const auto& c : cases) {
        EXPECT_EQ(platform_panel::place_panel(c.target, c.screens, pw, ph, gap), c.want) << c.name;
    }
}

}  // namespace
