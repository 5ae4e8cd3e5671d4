// The permission-helper panel: a small floating panel beside the settings
// window with the application's icon to drag into the permission list.
// Twice a second it follows the window; when the window has been gone for
// four ticks after a sighting it hides, and it comes back with the window.
// Everything runs on the main thread.
//
// The controller is the main thread's cell: it keeps at most one panel and
// records whether that state is in use, so that a nested call is refused
// and a tick that finds it in use is skipped.
// This build is never an application bundle, so the panel is refused
// before it is made; Linux could not make that panel anyway.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mac_services.hpp"
#include "platform_panel/description.hpp"
#include "platform_panel/geometry.hpp"
#include "platform_panel/timers.hpp"
#include "ports/services.hpp"

namespace platform_panel {

inline constexpr std::string_view NOT_ABSOLUTE = "앱 번들 경로가 절대 경로가 아닙니다";
inline constexpr std::string_view NOT_UTF8 = "앱 번들 경로가 UTF-8 이 아닙니다";
inline constexpr std::string_view IN_USE = "도우미 창을 고치는 중입니다";
inline constexpr std::string_view CANNOT_BUILD = "도우미 창을 만들지 못했습니다";

// The built panel with its icon view.
class PanelWindow {
public:
    virtual ~PanelWindow() = default;
    virtual Rect frame() const = 0;
    virtual void set_frame_origin(Point origin) = 0;
    virtual bool is_visible() const = 0;
    virtual void order_out() = 0;
    // To the front without activating the application.
    virtual void order_front_regardless() = 0;
    virtual bool ignores_mouse_events() const = 0;
    virtual void set_ignores_mouse_events(bool ignores) = 0;
    virtual bool icon_dragging() const = 0;
};

class PanelFactory {
public:
    virtual ~PanelFactory() = default;
    // The panel as described, its icon for the bundle; null when it cannot be made.
    virtual std::unique_ptr<PanelWindow> build(const PanelDescription& description, std::string_view bundle_path,
                                               const ports::HelperTexts& texts) = 0;
};

// Linux has no such panel to make: no drag source for a bundle, no
// pass-through of the mouse, no permission list to drop onto.
class LinuxPanelFactory final : public PanelFactory {
public:
    std::unique_ptr<PanelWindow> build(const PanelDescription&, std::string_view, const ports::HelperTexts&) override {
        return nullptr;
    }
};

struct PanelState {
    std::string bundle_path;
    std::unique_ptr<PanelWindow> panel;
    std::optional<TimerId> timer;  // absent while not active
    std::uint32_t misses = 0;      // ticks in a row without the window; saturating
    bool active = false;           // in use, driven by the timer
    bool hidden = false;           // ordered out because the window was lost
    bool seen = false;             // the window was found since the last show
};

class PanelController {
public:
    struct Ports {
        PanelFactory& factory;
        Timers& timers;
        SettingsWindowSource& windows;
        ScreenSource& screens;
        std::function<bool()> on_main_thread;
    };
    explicit PanelController(Ports ports) : p_(std::move(ports)) {}
    PanelController(const PanelController&) = delete;
    PanelController& operator=(const PanelController&) = delete;
    ~PanelController();

    std::expected<void, std::string> show(std::string_view bundle_path, const ports::HelperTexts& texts);
    void hide();

    const PanelState* state() const { return state_ ? &*state_ : nullptr; }
    bool in_use() const { return in_use_; }

private:
    void discard();
    void stop_timer(PanelState& s);
    void on_timer();
    void tick(PanelState& s);
    void reposition(PanelState& s);
    std::optional<Rect> settings_window(const ScreenFrames& frames);

    Ports p_;
    std::optional<PanelState> state_;
    bool in_use_ = false;
};

// The process's panel, on the main thread's cell over the Linux ports.
std::expected<void, std::string> show(std::string_view bundle_path, const ports::HelperTexts& texts);
void hide();

// The panel as the services see it, forwarding to show and hide above.
std::unique_ptr<platform::HelperPanel> system_helper_panel();

}  // namespace platform_panel
