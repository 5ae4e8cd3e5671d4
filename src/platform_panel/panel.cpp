/*
 * Drives one helper panel per controller. show checks its input, builds or reuses the panel for a
 * bundle path, places it and starts a repeating timer. Each tick follows the settings window,
 * re-shows the panel when the window returns, and hides it after MISSES_TO_HIDE misses. hide stops
 * the timer and orders the panel out but keeps it for reuse. in_use_, set through CellUse, makes a
 * nested show fail and a nested hide or tick do nothing. main_cell holds a thread_local controller
 * wired to the Linux ports, and the free functions and SystemHelperPanel forward to it.
 */
#include "platform_panel/panel.hpp"

#include <cmath>
#include <limits>

#include "ports/launch_classification.hpp"
#include "engine/format.hpp"
#include "platform/main_thread.hpp"
#include "platform_panel/glfw_screens.hpp"

namespace platform_panel {
namespace {

// Marks the cell in use for one call.
class CellUse {
public:
    // Sets the flag for the scope and clears it on every exit, early returns included.
    explicit CellUse(bool& flag) : flag_(flag) { flag_ = true; }
    ~CellUse() { flag_ = false; }
    CellUse(const CellUse&) = delete;
    CellUse& operator=(const CellUse&) = delete;

private:
    bool& flag_;
};

bool same_path(std::string_view a, std::string_view b) {
    // When the strings differ, comparing their path_components results lets paths with matching
    // components reuse the same panel.
    return a == b || ports::path_components(a) == ports::path_components(b);
}

void move_if_off(PanelWindow& panel, Point origin) {
    const Rect f = panel.frame();
    // A frame at x 100.3 against an origin at 100 differs by 0.3 and is left where it is.
    if (std::fabs(f.x - origin.x) > MOVE_TOLERANCE || std::fabs(f.y - origin.y) > MOVE_TOLERANCE) {
        panel.set_frame_origin(origin);
    }
}

}  // namespace

PanelController::~PanelController() {
    // Invalidates the timer, whose callback captures this.
    if (state_) stop_timer(*state_);
}

std::optional<Rect> PanelController::settings_window(const ScreenFrames& frames) {
    const auto pids = p_.windows.settings_pids();
    if (pids.empty()) return std::nullopt;
    return find_settings_window(frames.flip_height, pids, p_.windows.window_list());
}

void PanelController::stop_timer(PanelState& s) {
    // The exchange empties s.timer before invalidating, so a second stop finds nothing to
    // invalidate.
    if (const auto timer = std::exchange(s.timer, std::nullopt)) p_.timers.invalidate(*timer);
}

// Requires state_ to be set.
void PanelController::discard() {
    stop_timer(*state_);
    state_->panel->order_out();
    state_.reset();
}

std::expected<void, std::string> PanelController::show(std::string_view bundle_path, const ports::HelperTexts& texts) {
    if (!p_.on_main_thread()) return std::unexpected(std::string(platform::OFF_MAIN_THREAD));
    if (bundle_path.empty() || bundle_path.front() != '/') return std::unexpected(std::string(NOT_ABSOLUTE));
    if (!engine::format::is_valid_utf8(bundle_path)) return std::unexpected(std::string(NOT_UTF8));
    if (in_use_) return std::unexpected(std::string(IN_USE));
    CellUse use(in_use_);

    // A different bundle path throws away the old panel; the same path reuses it.
    if (state_ && !same_path(state_->bundle_path, bundle_path)) discard();
    if (!state_) {
        auto panel = p_.factory.build(PANEL, bundle_path, texts);
        if (!panel) return std::unexpected(std::string(CANNOT_BUILD));
        state_.emplace();
        state_->bundle_path = std::string(bundle_path);
        state_->panel = std::move(panel);
    }
    PanelState& s = *state_;
    // Resets the follow state, so each show starts as unseen with no misses.
    s.active = true;
    s.hidden = false;
    s.seen = false;
    s.misses = 0;
    // Gives back mouse events left ignored, unless a drag is still under way.
    if (!s.panel->icon_dragging() && s.panel->ignores_mouse_events()) s.panel->set_ignores_mouse_events(false);
    reposition(s);
    s.panel->order_front_regardless();
    // A repeated show keeps the timer that is already running.
    if (!s.timer) s.timer = p_.timers.start(TICK_SECONDS, [this] { on_timer(); });
    return {};
}

void PanelController::hide() {
    if (!p_.on_main_thread() || in_use_ || !state_) return;
    CellUse use(in_use_);
    state_->active = false;
    stop_timer(*state_);
    state_->panel->order_out();
}

void PanelController::on_timer() {
    if (!p_.on_main_thread() || in_use_ || !state_) return;
    CellUse use(in_use_);
    tick(*state_);
}

void PanelController::tick(PanelState& s) {
    if (!s.active) return;
    if (s.panel->icon_dragging()) return;  // stay still under the drag
    if (s.panel->ignores_mouse_events()) s.panel->set_ignores_mouse_events(false);
    // The panel is invisible while not hidden by the controller, so the user closed it: following
    // stops until the next show.
    if (!s.hidden && !s.panel->is_visible()) {  // closed by the user
        s.active = false;
        stop_timer(s);
        return;
    }
    const ScreenFrames frames = screen_frames(p_.screens.screens());
    if (const auto window = settings_window(frames)) {
        s.seen = true;
        s.misses = 0;
        const Rect f = s.panel->frame();
        move_if_off(*s.panel, place_panel(*window, frames.visible, f.width, f.height, PANEL_GAP));
        if (s.hidden) {
            s.hidden = false;
            s.panel->order_front_regardless();
        }
        return;
    }
    // The increment saturates, so the count never wraps back to 0.
    if (s.misses < std::numeric_limits<std::uint32_t>::max()) ++s.misses;
    // The panel hides only after the window has been seen once. At 0.5-second ticks, the fourth
    // miss in a row hides it.
    if (s.misses >= MISSES_TO_HIDE && s.seen && !s.hidden) {
        s.hidden = true;
        s.panel->order_out();
    }
}

void PanelController::reposition(PanelState& s) {
    const Rect f = s.panel->frame();
    const double pw = f.width, ph = f.height;
    const ScreenFrames frames = screen_frames(p_.screens.screens());
    Point origin;
    if (const auto window = settings_window(frames)) {
        origin = place_panel(*window, frames.visible, pw, ph, PANEL_GAP);
    } else if (!frames.visible.empty()) {
        // With no window, the panel goes to the first visible frame's top-right corner, inset and
        // clamped. For {0,0,1440,875} and a 300×196 panel, the origin is x = 1116, y = 655.
        const Rect& v = frames.visible.front();
        origin = {clamp(v.x + v.width - pw - CORNER_INSET, v.x, v.x + v.width - pw),
                  clamp(v.y + v.height - ph - CORNER_INSET, v.y, v.y + v.height - ph)};
    }
    // With no window and no screens, the target stays at (0,0).
    move_if_off(*s.panel, origin);
}

namespace {

PanelController& main_cell() {
    // One per thread; only the main thread's is ever given a panel.
    thread_local LinuxPanelFactory factory;
    thread_local SteppedTimers timers;
    thread_local NoSettingsWindow windows;
    thread_local GlfwScreens screens;
    thread_local PanelController cell({factory, timers, windows, screens, platform::on_main_thread});
    return cell;
}

class SystemHelperPanel final : public platform::HelperPanel {
public:
    std::expected<void, std::string> show(std::string_view bundle_path, const ports::HelperTexts& texts) override {
        return platform_panel::show(bundle_path, texts);
    }
    void hide() override { platform_panel::hide(); }
};

}  // namespace

std::expected<void, std::string> show(std::string_view bundle_path, const ports::HelperTexts& texts) {
    return main_cell().show(bundle_path, texts);
}

void hide() { main_cell().hide(); }

std::unique_ptr<platform::HelperPanel> system_helper_panel() { return std::make_unique<SystemHelperPanel>(); }

}  // namespace platform_panel
