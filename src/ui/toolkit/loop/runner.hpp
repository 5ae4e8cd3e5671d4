// The window runner: one GLFW window, ImGui over it drawn on the processor
// (raster, x_present), and an event-driven frame loop. It sleeps until an
// input event, a repaint request from any thread, or the nearest requested repaint time;
// immediate repaints are capped near 120 a second so that a frame that asks
// for a repaint every time cannot spin a core.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/toolkit/context.hpp"
#include "ui/toolkit/loop/frame_pacer.hpp"
#include "ui/toolkit/damage/scroll_watch.hpp"

namespace ui::toolkit::loop {

struct WindowOptions {
    std::string title;
    int width = 960;  // inner size in points
    int height = 640;
    int min_width = 760;
    int min_height = 520;
    bool operator==(const WindowOptions&) const = default;
};

// The application the runner drives: logic, then drawing, once per frame.
class App {
public:
    virtual ~App() = default;
    virtual void logic(Context& ctx) { (void)ctx; }
    virtual void ui(Context& ctx) = 0;
};

using CreateApp = std::function<std::unique_ptr<App>(Context& ctx)>;

struct RunnerOptions {
    // The window class name (the application's name for the window manager).
    std::string app_name = "Vorlix";
    // Asked on the main thread when the user asks to quit (Ctrl+Q) or a
    // quit was requested through the repaint handle; true ends the loop.
    // Absent: quitting is always allowed.
    std::function<bool()> may_quit;
    // Called after every drawn frame, with its number counted from 1 (for
    // measurements and tests; the window itself never needs it).
    std::function<void(std::uint64_t frame, Context& ctx)> after_frame;
    // Called on whichever thread found the connection to the display lost;
    // must end the process from there, since nothing may return into the
    // window system afterwards. Absent: a line on standard error and _Exit(1).
    std::function<void()> on_display_lost;
    // A scrolled window of fewer pixels is drawn again rather than moved
    // (ScrollWatch::MIN_MOVED_PIXELS; tests of the move lower it).
    float moved_from_pixels = damage::ScrollWatch::MIN_MOVED_PIXELS;
    // A frame that draws this many pixels again or more is drawn and sent
    // in parts of rows, each sent while the next is drawn (tests lower it).
    static constexpr long long PRESENTED_IN_PARTS_FROM_PIXELS = 2'000'000;
    long long presented_in_parts_from_pixels = PRESENTED_IN_PARTS_FROM_PIXELS;
    // Asked before each image a plain put makes; true: it cannot be made
    // (XPresenter::ImageRefusal, the tests' fault). Absent: none is refused.
    std::function<bool()> refuse_put_image;
    // Called once a frame's copies are sent, before its puts
    // (XPresenter::AfterCopies): the tests look at the window there.
    std::function<void()> after_copies;
};

// Opens the window, runs the loop until the window is closed, and tears
// everything down again. The error is GLFW's own text.
std::expected<void, std::string> run_window(const WindowOptions& window, const RunnerOptions& options,
                                            const CreateApp& create);

}  // namespace ui::toolkit::loop
