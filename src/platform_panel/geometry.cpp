/*
 * Reads window-list dictionaries into WindowInfo values, picks the settings window from them, and
 * computes where the panel goes, all without touching the system. find_settings_window runs
 * window_info over each entry and keeps the largest window that passes its filters, then flips it
 * from top-left into bottom-left coordinates using the flip height that screen_frames derives.
 * place_panel picks the screen sharing the most area with that window and tries the right side,
 * then the left, then a clamped fallback. as_pid and as_layer range-check list numbers before
 * converting them.
 */
#include "platform_panel/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace platform_panel {
namespace {

// Only windows larger than this are the settings window (not its sheets
// or popovers).
constexpr double MIN_WIDTH = 320;
constexpr double MIN_HEIGHT = 240;

// The width and height of the intersection, each floored at 0, so disjoint or edge-touching rects
// give 0. For {0,0,10,10} and {5,5,10,10}: w = min(10,15) − max(0,5) = 5, h = 5, area 25.
double overlap_area(const Rect& a, const Rect& b) {
    const double w = std::fmax(0.0, std::fmin(a.right(), b.right()) - std::fmax(a.x, b.x));
    const double h = std::fmax(0.0, std::fmin(a.top(), b.top()) - std::fmax(a.y, b.y));
    return w * h;
}

// Nothing when the owner pid is missing, not a number, out of int32 range or not among `pids`, or
// when the bounds are missing, not a dictionary or null. Other missing fields keep the WindowInfo
// defaults, so an entry without an on-screen number is rejected later.
std::optional<WindowInfo> window_info(const Dict& entry, const std::vector<std::int32_t>& pids) {
    const auto owner_number = dict_number(entry, OWNER_PID_KEY);
    const auto owner = owner_number ? as_pid(*owner_number) : std::nullopt;
    if (!owner || std::find(pids.begin(), pids.end(), *owner) == pids.end()) return std::nullopt;
    const auto bounds_it = entry.entries.find(BOUNDS_KEY);
    if (bounds_it == entry.entries.end()) return std::nullopt;
    const auto* bounds_ptr = std::get_if<std::shared_ptr<const Dict>>(&bounds_it->second);
    if (!bounds_ptr || !*bounds_ptr) return std::nullopt;
    const Dict& bounds = **bounds_ptr;

    WindowInfo w;
    const auto layer_number = dict_number(entry, LAYER_KEY);
    // A missing or out-of-range layer becomes −1, which find_settings_window rejects because it
    // wants layer 0.
    w.layer = (layer_number ? as_layer(*layer_number) : std::nullopt).value_or(-1);
    w.alpha = dict_number(entry, ALPHA_KEY).value_or(1.0);
    const auto on_screen = dict_number(entry, ON_SCREEN_KEY);
    // Any nonzero number counts as on screen.
    w.on_screen = on_screen && *on_screen != 0;
    w.x = dict_number(bounds, "X").value_or(0);
    w.y = dict_number(bounds, "Y").value_or(0);
    w.width = dict_number(bounds, "Width").value_or(0);
    w.height = dict_number(bounds, "Height").value_or(0);
    return w;
}

}  // namespace

double clamp(double v, double lo, double hi) {
    if (hi < lo) return lo;
    return std::fmin(hi, std::fmax(v, lo));
}

std::optional<double> dict_number(const Dict& dict, std::string_view key) {
    const auto it = dict.entries.find(key);
    if (it == dict.entries.end()) return std::nullopt;
    if (const auto* d = std::get_if<double>(&it->second)) return *d;
    return std::nullopt;
}

std::optional<std::int32_t> as_pid(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double t = std::trunc(v);
    // Both ends are inclusive after truncation, so 2147483647.9 converts to 2147483647 and −0.7 to
    // 0.
    if (t < -2147483648.0 || t > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(t);
}

std::optional<std::int64_t> as_layer(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double t = std::trunc(v);
    // 2^63 is exactly representable; every double below it converts.
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

ScreenFrames screen_frames(const std::vector<Screen>& screens) {
    ScreenFrames out;
    bool found = false;
    for (const auto& s : screens) {
        out.visible.push_back(s.visible);
        // Only the first screen whose frame sits at the origin sets the flip height.
        if (!found && s.frame.x == 0 && s.frame.y == 0) {
            out.flip_height = s.frame.height;
            found = true;
        }
    }
    if (!found && !screens.empty()) out.flip_height = screens.front().frame.height;
    return out;
}

std::optional<Rect> find_settings_window(double flip_height, const std::vector<std::int32_t>& pids,
                                         const std::optional<std::vector<Dict>>& window_list) {
    if (pids.empty() || !window_list) return std::nullopt;
    std::optional<WindowInfo> best;
    double best_area = 0;
    for (const auto& entry : *window_list) {
        const auto w = window_info(entry, pids);
        if (!w) continue;
        // Written as negated comparisons so that a NaN alpha, width or height also fails.
        if (w->layer != 0 || !(w->alpha > 0) || !w->on_screen || !(w->width > MIN_WIDTH) ||
            !(w->height > MIN_HEIGHT)) {
            continue;
        }
        const double area = w->width * w->height;
        // The >= lets a later window of equal area replace an earlier one.
        if (!best || area >= best_area) {
            best = w;
            best_area = area;
        }
    }
    if (!best) return std::nullopt;
    // With a flip height of 1000, a window at y 100 with height 400 gets bottom-left y = 1000 −
    // 500 = 500.
    return Rect{best->x, flip_height - (best->y + best->height), best->width, best->height};
}

// With no screens the target itself bounds the panel. Otherwise the first screen is the default,
// replaced by the screen with the largest positive overlap, a later one winning a tie.
Point place_panel(const Rect& t, const std::vector<Rect>& screens, double pw, double ph, double gap) {
    Rect s = t;
    if (!screens.empty()) {
        s = screens.front();
        double best = 0;
        for (const auto& candidate : screens) {
            const double area = overlap_area(candidate, t);
            if (area > 0 && area >= best) {
                s = candidate;
                best = area;
            }
        }
    }
    // Aligns the panel's top with the target's top, then keeps the panel inside the screen
    // vertically.
    const double y = clamp(t.top() - ph, s.y, s.top() - ph);
    const auto fits = [&](double x) { return x >= s.x && x + pw <= s.right(); };
    // For target {100,100,600,400}, screen {0,0,1440,900}, panel 300×196 and gap 12: right = 712,
    // and 712 + 300 ≤ 1440 fits. y = 500 − 196 = 304, so the result is {712, 304}.
    if (const double right = t.right() + gap; fits(right)) return {right, y};
    if (const double left = t.x - gap - pw; fits(left)) return {left, y};
    // Neither side fits: the origin is the gap in from the target's lower-left corner, clamped
    // onto the screen on both axes.
    return {clamp(t.x + gap, s.x, s.right() - pw), clamp(t.y + gap, s.y, s.top() - ph)};
}

}  // namespace platform_panel
