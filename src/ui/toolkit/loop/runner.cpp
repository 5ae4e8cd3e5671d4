// The window's frame loop: events in, a frame built by ImGui and the
// application, and shown on the processor-drawn canvas.
#include "ui/toolkit/loop/runner.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "ui/toolkit/access/a11y.hpp"
#include "ui/toolkit/content_scale.hpp"
#include "ui/toolkit/damage/damage.hpp"
#include "ui/toolkit/loop/input_queue.hpp"
#include "ui/toolkit/loop/platform_frame.hpp"
#include "ui/toolkit/raster/draw_lists.hpp"
#include "ui/toolkit/loop/shown_canvas.hpp"
#include "ui/toolkit/raster/text_snap.hpp"
#include "ui/toolkit/loop/window_session.hpp"
#include "ui/toolkit/x11/x_errors.hpp"
#include "ui/toolkit/x11/x_watch.hpp"

namespace ui::toolkit::loop {

namespace {

using Clock = RepaintHandle::Clock;

// What ImGui hovers and holds, after a frame: when it differs from the
// frame before, ImGui acts on it in the next.
struct Pointed {
    ImGuiID hovered = 0;
    ImGuiID active = 0;
    const ImGuiWindow* window = nullptr;
    bool operator==(const Pointed&) const = default;
};

Pointed pointed_now() { return Pointed{GImGui->HoveredId, GImGui->ActiveId, GImGui->HoveredWindow}; }

// The canvas as shown, top row first.
Screenshot capture(const raster::Canvas& canvas) {
    if (canvas.width <= 0 || canvas.height <= 0) return {};
    return Screenshot{static_cast<std::uint32_t>(canvas.width), static_cast<std::uint32_t>(canvas.height),
                      canvas.pixels};
}

// The atlas as the rasteriser reads it: the builder's one-byte coverage.
raster::AlphaTexture atlas_texture() {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    return raster::AlphaTexture{atlas->TexPixelsAlpha8, atlas->TexWidth, atlas->TexHeight};
}

// Whether a window ImGui measures on this frame shows only on the next.
bool window_unsettled() {
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && (w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0)) return true;
    }
    return false;
}

// Shows the rendered frame as far as the window is on the screen; whether
// it showed anything other than the frame before.
bool show_frame(WindowSession& s, Context& ctx) {
    const ImDrawData& data = *ImGui::GetDrawData();
    // The frame's size in pixels as ImGui's backend read it for this frame.
    const int fb_w = frame_pixels(data.DisplaySize.x, data.FramebufferScale.x);
    const int fb_h = frame_pixels(data.DisplaySize.y, data.FramebufferScale.y);
    if (!s.events.placed) {
        glfwGetWindowPos(s.window, &s.events.x, &s.events.y);
        s.events.placed = true;
    }
    // No more of the window can be seen at once than the screen holds now.
    const x11::x_watch::ScreenSize screen = x11::x_watch::screen_size();
    ShownCanvas::Frame frame;
    frame.texture = atlas_texture();
    frame.atlas_generation = s.atlas_generation;
    frame.background = raster::rgb_of(ImGui::ColorConvertFloat4ToU32(to_vec4(ctx.style().visuals.panel_fill)));
    frame.visible = damage::visible_part(s.events.x, s.events.y, fb_w, fb_h, screen.width, screen.height);
    frame.pixel_scale = ctx.pixel_scale();
    if (ctx.screenshot_requested()) {
        frame.drawn = [&ctx](const raster::Canvas& canvas) {
            const Screenshot shot = capture(canvas);
            for (const ScreenshotCallback& callback : ctx.take_screenshot_requests()) callback(shot);
        };
    }
    const ShownCanvas::Outcome shown = s.shown->show(data, frame);
    if (shown.owed) ctx.request_repaint();
    return shown.changed;
}

// What the loop carries from one frame to the next.
struct Loop {
    Clock::time_point start;
    FramePacer pacer;
    bool close_pending = false;
    bool quit_pending = false;
    double last_frame_time = 0.0;
    double platform_time = 0.0;
    Pointed pointed;
    ImVec2 last_display_size{0.0F, 0.0F};
    std::uint64_t frame = 0;

    double seconds(Clock::time_point t) const { return std::chrono::duration<double>(t - start).count(); }
    std::optional<double> seconds(const std::optional<Clock::time_point>& t) const {
        return t ? std::optional<double>(seconds(*t)) : std::nullopt;
    }
};

// Waits for events, or for the frame the pacer or a repaint request makes
// due, and notes what came; the time of the frame to build now, if one is
// due.
std::optional<Clock::time_point> wait_for_frame(WindowSession& s, Context& ctx, Loop& loop) {
    const std::optional<double> due = loop.seconds(ctx.repaint_handle().due());
    const double now = loop.seconds(Clock::now());
    if (const auto wait = loop.pacer.wait_for(now, due); !wait) {
        glfwWaitEvents();
    } else if (*wait > 0.0) {
        glfwWaitEventsTimeout(*wait);
    } else {
        glfwPollEvents();
    }
    // A window destroyed from outside keeps asking to close: a running
    // clean refuses, is stopped, and the window closes once it has ended.
    if (x11::x_errors::window_gone()) s.events.close_requested = true;
    if (std::exchange(s.events.scale_changed, false) && !x11::x_errors::window_gone()) s.rescale();
    if (x11::x_watch::take_resources_changed() && !x11::x_errors::window_gone()) s.follow_declared_scale();
    // A pointer that moved without entering or leaving anything the last
    // frame tested it against would build that frame again: it is left
    // for the next frame that something else brings.
    if (s.events.any) {
        loop.pacer.note_event();
    } else if (s.events.moved && !s.zones.same_frame_at(pointer_points(s.events.pointer, ctx.pixel_scale()))) {
        loop.pacer.note_pointer_moved();
    }
    s.events.any = false;
    s.events.moved = false;
    // What the window lost of the canvas is shown again whole by the
    // next frame shown (a frame that waits for glyphs shows nothing).
    // A move whose source the server could not read (under another
    // window) left stale pixels.
    if (s.shown->take_lost_copies()) loop.pacer.note_event();
    // A screen that grew may show more of the window, which was drawn
    // only as far as the screen reached.
    if (x11::x_watch::take_screen_changed()) {
        s.shown->invalidate();
        loop.pacer.note_event();
    }
    if (std::exchange(s.events.exposed, false)) s.shown->invalidate();
    if (s.events.close_requested) loop.close_pending = true;
    if (ctx.repaint_handle().take_quit_request()) loop.quit_pending = true;

    const Clock::time_point frame_tp = Clock::now();
    const std::optional<double> due_now = loop.seconds(ctx.repaint_handle().due());
    if (!loop.close_pending && !loop.quit_pending && !loop.pacer.should_draw(loop.seconds(frame_tp), due_now)) {
        return std::nullopt;
    }
    return frame_tp;
}

// Builds the frame of `frame_tp`: the atlas brought up to date, the input
// handed to ImGui, the application's logic and views run and rendered.
// Whether the window is gone (the frame then reads and draws nothing).
bool build_frame(WindowSession& s, Context& ctx, Loop& loop, Clock::time_point frame_tp) {
    if ((!x11::x_errors::window_gone() || !ImGui::GetIO().Fonts->IsBuilt()) &&
        (ctx.fonts_dirty() || ctx.glyphs_pending())) {
        // Between frames: the atlas takes the characters the last frame
        // noted. Without a window nothing is drawn, so it waits; but a
        // frame needs an atlas, so a window destroyed before the first
        // still gets one.
        ctx.build_fonts();
        ++s.atlas_generation;
    }
    ctx.repaint_handle().satisfy(frame_tp);
    FrameInput input;
    input.time = loop.seconds(frame_tp);
    // Whether the frame has the window focused is the input queue's say
    // (a focus that changed behind a key held for a screen reader changes
    // after it); a window gone is not focused.
    input.focused = !x11::x_errors::window_gone();
    input.any_modifier = any_modifier(s.window);
    input.button_released = std::exchange(s.events.button_released, false);
    input.close_requested = std::exchange(s.events.close_requested, false);
    ctx.set_input(input);

    // Without its window the frames still run the application's logic
    // (a running clean must be stopped and waited for) but read nothing
    // from the window and draw nothing.
    bool gone = x11::x_errors::window_gone();
    ImGuiIO& io = ImGui::GetIO();
    if (!gone) new_platform_frame(s.window, s.events, loop.platform_time);
    // The user's input in the order it came (keys, characters, buttons, the
    // wheel, the pointer, the focus), one change of each a frame, none that
    // a screen reader consumed; while more waits, the next frame follows at
    // once.
    if (s.bridge != nullptr) {
        for (const access::KeyVerdict& v : s.bridge->take_key_verdicts()) s.events.input.verdict(v.ticket, v.consumed);
    }
    const FedInput fed = feed_next_frame(s.events.input, io, ctx, frame_tp);
    if (fed.more) ctx.request_repaint();
    if (fed.quit_key) loop.quit_pending = true;
    if (!gone) {
        input_to_points(io, ctx.pixel_scale());
        // A size the window system reported as undefined (a window
        // destroyed while it was asked) would stop the frame: the last
        // good size stands in.
        if (x11::x_errors::window_gone() || !(io.DisplaySize.x >= 0.0F && io.DisplaySize.y >= 0.0F)) {
            io.DisplaySize = loop.last_display_size;
        }
    } else {
        io.DisplaySize = loop.last_display_size;
        io.DeltaTime = static_cast<float>(std::max(input.time - loop.last_frame_time, 1.0 / 120.0));
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);  // no window, no pointer
    }
    gone = gone || x11::x_errors::window_gone();
    loop.last_display_size = io.DisplaySize;
    loop.last_frame_time = input.time;
    // A click through accessibility reaches its widget in this frame.
    if (s.bridge != nullptr) access::a11y::current().deliver(s.bridge->take_click());
    to_imgui(ctx.style(), ImGui::GetStyle());
    scale_tessellation(ImGui::GetStyle(), ctx.pixel_scale());
    s.zones.begin_frame();
    ImGui::NewFrame();
    s.app->logic(ctx);
    s.app->ui(ctx);
    ImGui::Render();
    s.zones.end_frame(io.MousePos);
    // Before anything reads the frame's geometry: the text as drawn.
    raster::snap_glyphs_to_pixels(*ImGui::GetDrawData(), atlas_texture().width, atlas_texture().height);
    // The dimmed backdrop of a modal fades in over a few frames; keep
    // drawing until it is done, or it would stay half dimmed until the
    // next input.
    if (const float dim = GImGui->DimBgRatio; dim > 0.0F && dim < 1.0F) ctx.request_repaint();
    if (window_unsettled()) loop.pacer.note_unsettled();
    if (const Pointed now_pointed = pointed_now(); !(now_pointed == std::exchange(loop.pointed, now_pointed))) {
        loop.pacer.note_unsettled();
    }
    if (!gone && !x11::x_errors::window_gone()) s.shapes->follow(s.window);
    return gone;
}

// Shows the built frame and publishes its accessibility record, unless it
// waits for glyphs; counts it once it is done.
void show_built_frame(WindowSession& s, Context& ctx, Loop& loop, const RunnerOptions& options, bool gone,
                      Clock::time_point frame_tp) {
    // A frame that drew characters the atlas lacked is not shown: the
    // atlas takes them and the frame is drawn again at once, so no text
    // appears with stand-ins first. Each character is noted once, so this
    // ends. A screenshot asked for waits for the shown frame.
    bool changed = false;
    if (!gone && ctx.glyphs_pending()) {
        ctx.request_repaint();
    } else if (!gone) {
        changed = show_frame(s, ctx);
    }
    access::a11y::current().deliver(std::nullopt);
    if (s.bridge != nullptr && !gone && !ctx.glyphs_pending()) s.bridge->publish(s.access_frame());
    if (gone || !ctx.glyphs_pending()) {
        loop.pacer.drew(loop.seconds(frame_tp), changed);
        ++loop.frame;
        if (options.after_frame) options.after_frame(loop.frame, ctx);
    }
}

// Carries out what the frame asked of the window; whether the loop ends.
bool frame_ends_loop(WindowSession& s, Context& ctx, Loop& loop, const RunnerOptions& options, bool gone) {
    if (auto text = ctx.take_copied_text(); text && !gone) glfwSetClipboardString(s.window, text->c_str());
    bool close_now = false;
    for (const ViewportCommand cmd : ctx.take_viewport_cmds()) {
        if (cmd == ViewportCommand::CancelClose) loop.close_pending = false;
        if (cmd == ViewportCommand::Close) close_now = true;
    }
    if (close_now || loop.close_pending) return true;
    if (loop.quit_pending) {
        loop.quit_pending = false;
        if (!options.may_quit || options.may_quit()) return true;
    }
    return false;
}

}  // namespace

std::expected<void, std::string> run_window(const WindowOptions& window, const RunnerOptions& options,
                                            const CreateApp& create) {
    WindowSession s;
    if (auto opened = s.open(window, options); !opened) return opened;
    Context& ctx = *s.ctx;
    Loop loop;
    loop.start = Clock::now();

    s.app = create(ctx);
    if (!s.app) return std::unexpected(std::string("no application"));

    const GLFWvidmode* mode = glfwGetPrimaryMonitor() != nullptr ? glfwGetVideoMode(glfwGetPrimaryMonitor()) : nullptr;
    loop.pacer.set_refresh_rate(mode != nullptr ? mode->refreshRate : 0.0);
    for (;;) {
        const std::optional<Clock::time_point> frame_tp = wait_for_frame(s, ctx, loop);
        if (!frame_tp) continue;
        const bool gone = build_frame(s, ctx, loop, *frame_tp);
        show_built_frame(s, ctx, loop, options, gone, *frame_tp);
        if (frame_ends_loop(s, ctx, loop, options, gone)) break;
    }
    return {};
}

}  // namespace ui::toolkit::loop
