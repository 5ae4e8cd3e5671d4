// Where the permission-helper panel goes: finding the system settings
// window among the windows on screen, the screens' usable areas, and the
// panel's place beside the window (right if it fits on the window's
// screen, else left, else over the window's lower-left corner, always kept
// on the screen). Pure computations over the entries the ports hand in.
//
// Coordinates are the global screen coordinates of the panel: origin at the
// bottom left of the primary screen, y growing upwards. The window list
// uses top-left coordinates, y growing downwards; the flip height (the
// primary screen's height) converts between the two.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform_panel {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double top() const { return y + height; }
    bool operator==(const Rect&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// One entry of the window list, with the defaults of missing fields.
struct WindowInfo {
    std::int64_t layer = -1;
    double alpha = 1.0;
    double x = 0;  // the bounds, in the window list's top-left coordinates
    double y = 0;
    double width = 0;
    double height = 0;
    bool on_screen = false;
    bool operator==(const WindowInfo&) const = default;
};

// A window-list entry as the system describes it: keys mapped to numbers,
// nested dictionaries (the bounds) or values of some other kind.
struct Dict;
struct OtherValue {};
using DictValue = std::variant<OtherValue, double, std::shared_ptr<const Dict>>;
struct Dict {
    std::map<std::string, DictValue, std::less<>> entries;
};

// One screen: its whole frame and its visible frame (without the menu bar
// and the dock), both in global bottom-left coordinates.
struct Screen {
    Rect frame;
    Rect visible;
};

struct ScreenFrames {
    double flip_height = 0;
    std::vector<Rect> visible;  // in the screens' order
};

// lo when hi < lo; otherwise the smaller of hi and the larger of v and lo,
// where the smaller and the larger ignore an operand that is not a number.
double clamp(double v, double lo, double hi);

// The entry's number under `key`; absent when missing or not a number.
std::optional<double> dict_number(const Dict& dict, std::string_view key);

// A number of the list as a process id or a layer: truncated towards zero;
// absent when it is not finite or the truncated value is out of range
// (converting it would be undefined).
std::optional<std::int32_t> as_pid(double v);
std::optional<std::int64_t> as_layer(double v);

// The visible frames in order; the flip height is the frame height of the
// first screen whose frame has the origin (0, 0), else of the first screen,
// else 0.
ScreenFrames screen_frames(const std::vector<Screen>& screens);

// The largest on-screen, fully opaque-enough, normal-layer window of one of
// `pids` that is wider than 320 and taller than 240 points (a later one in
// the list wins a tie), converted to global coordinates. Absent without
// processes, without a list, or without such a window.
std::optional<Rect> find_settings_window(double flip_height, const std::vector<std::int32_t>& pids,
                                         const std::optional<std::vector<Dict>>& window_list);

// The panel's origin beside `target` on the screen holding most of it.
Point place_panel(const Rect& target, const std::vector<Rect>& screens, double panel_width, double panel_height,
                  double gap);

// The system's side of the above: the running settings processes, the
// on-screen window list and the screens.
class SettingsWindowSource {
public:
    virtual ~SettingsWindowSource() = default;
    virtual std::vector<std::int32_t> settings_pids() = 0;
    virtual std::optional<std::vector<Dict>> window_list() = 0;
};

class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    virtual std::vector<Screen> screens() = 0;
};

// Linux has no system settings process: nothing runs and there is no list.
class NoSettingsWindow final : public SettingsWindowSource {
public:
    std::vector<std::int32_t> settings_pids() override { return {}; }
    std::optional<std::vector<Dict>> window_list() override { return std::nullopt; }
};

// The window-list keys read above.
inline constexpr std::string_view OWNER_PID_KEY = "kCGWindowOwnerPID";
inline constexpr std::string_view BOUNDS_KEY = "kCGWindowBounds";
inline constexpr std::string_view LAYER_KEY = "kCGWindowLayer";
inline constexpr std::string_view ALPHA_KEY = "kCGWindowAlpha";
inline constexpr std::string_view ON_SCREEN_KEY = "kCGWindowIsOnscreen";
// The settings application's identifier, whose processes are looked for.
inline constexpr std::string_view SETTINGS_BUNDLE_ID = "com.apple.systempreferences";

}  // namespace platform_panel
