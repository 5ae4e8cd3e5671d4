// Everything the window's run holds, from GLFW and the window to ImGui's
// context, the shown canvas and the accessibility bridge.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "ui/toolkit/access/access_bridge.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/loop/pointer_shapes.hpp"
#include "ui/toolkit/pointer_zones.hpp"
#include "ui/toolkit/loop/runner.hpp"
#include "ui/toolkit/loop/shown_canvas.hpp"
#include "ui/toolkit/loop/waker.hpp"
#include "ui/toolkit/loop/window_events.hpp"

struct GLFWwindow;

namespace ui::toolkit::loop {

// Everything with a lifetime, torn down in reverse order by its destructor
// whatever way the run ends.
class WindowSession {
public:
    WindowSession() = default;
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;
    ~WindowSession();

    // Brings everything up; the error is GLFW's own text, or why the
    // screen cannot be drawn on.
    std::expected<void, std::string> open(const WindowOptions& opts, const RunnerOptions& runner);

    // What the frame just shown publishes on the accessibility bus, into
    // the frame kept for it: most frames publish what the last one did, and
    // refilling reuses its storage.
    const access::AccessFrame& access_frame();
    access::AccessFrame access_;

    // The desktop's resources changed: a density declared anew there (GLFW
    // reads it only at the start, and reports no change) is taken as a new
    // content scale would be, and stays in force over GLFW's.
    void follow_declared_scale();

    // Takes the window's content scale when it differs from the one in
    // force: the window keeps its size in points, and the atlas is made
    // again for the new pixel size.
    void rescale();

    float scale = 1.0F;
    GLFWwindow* window = nullptr;
    // What the window shows, kept between frames.
    std::unique_ptr<ShownCanvas> shown;
    std::uint64_t atlas_generation = 0;
    Events events;
    // What the pointer was tested against in the last frame built.
    PointerZones zones;
    std::optional<PointerShapes> shapes;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<App> app;
    access::AccessBridge* bridge = nullptr;

private:
    // Before the window exists its screen is not known: the primary one's
    // scale stands in (on X every screen has the one of the desktop).
    static float screen_scale();

    void set_size_limits();

    WindowOptions options_;
    // The scale the desktop declared since the window opened, if it did.
    std::optional<float> declared_scale_;
    bool glfw_ = false;
    bool glfw_backend_ = false;
    bool set_current_ = false;
    ImGuiContext* imgui_ = nullptr;
    std::unique_ptr<Waker> waker_;
};

}  // namespace ui::toolkit::loop
