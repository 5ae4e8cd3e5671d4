// The GLFW frame loop, drawn on the processor.
#include "ui/toolkit/runner.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// GLFW's native access on X11, declared here: its own header pulls in the
// headers of X extensions this program does not use.
extern "C" {
struct _XDisplay;
GLFWAPI struct _XDisplay* glfwGetX11Display(void);
GLFWAPI unsigned long glfwGetX11Window(GLFWwindow* window);
}
#include <malloc.h>
#include <pthread.h>

#include <backends/imgui_impl_glfw.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ui/toolkit/a11y.hpp"
#include "ui/toolkit/access_bridge.hpp"
#include "ui/toolkit/atlas_builder.hpp"
#include "ui/toolkit/content_scale.hpp"
#include "ui/toolkit/damage.hpp"
#include "ui/toolkit/input_queue.hpp"
#include "ui/toolkit/pointer_zones.hpp"
#include "ui/toolkit/raster.hpp"
#include "ui/toolkit/shown_canvas.hpp"
#include "ui/toolkit/text_snap.hpp"
#include "ui/toolkit/wm_check.hpp"
#include "ui/toolkit/x_faults.hpp"
#include "ui/toolkit/x_present.hpp"
#include "ui/toolkit/x_watch.hpp"

namespace ui::toolkit {

std::optional<double> FramePacer::wait_for(double now, std::optional<double> due) const {
    const double next = earliest_next(now, due);
    if (pending_ > 0 || (due && *due <= now)) return std::max(0.0, next - now);
    if (due) return std::max(*due, next) - now;
    return std::nullopt;
}

bool FramePacer::should_draw(double now, std::optional<double> due) const {
    if (now < earliest_next(now, due)) return false;
    return pending_ > 0 || (due && *due <= now);
}

void FramePacer::drew(double now, bool changed) {
    last_ = now;
    if (pending_ > 0) --pending_;
    if (follow_ > 0) --follow_;
    if ((changed && follow_ > 0) || std::exchange(unsettled_, false)) pending_ = std::max(pending_, 1);
    if (pending_ == 0) pointer_only_ = false;
}

namespace {

using Clock = RepaintHandle::Clock;

// The atlas is rebuilt whenever text brings new characters: the texture and
// ImGui's lookup table of every font (two arrays over every code point up to
// U+FFFD) are freed and made again at the same few sizes. Left to itself the
// allocator hands such blocks back to the system and takes fresh pages for
// them, and faulting those in cost more than the rebuild's own work (about
// 20 ms of a 30 ms rebuild); kept in the heap they are reused as they are
// (the rebuild hands back only what is still free once it is done).
// Blocks as large as a whole window on a dense screen (a canvas or a capture
// of 3840 x 2160 pixels is 33 MB) are mapped on their own instead: freed,
// they go back to the system, where two of them left in the heap could not
// be joined for the next capture.
void keep_freed_blocks() {
    (void)mallopt(M_MMAP_THRESHOLD, 24 << 20);
    (void)mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// Wakes the event wait for repaint requests from any thread. Requests only
// set a flag; this thread alone posts the empty event, so that a worker
// never calls into the window system: after the display is lost a worker
// blocked there could not finish the entry it is on.
class Waker {
public:
    Waker() : thread_([this] { loop(); }) {}
    ~Waker() {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    void wake() {
        {
            std::lock_guard lock(mu_);
            pending_ = true;
        }
        cv_.notify_one();
    }

private:
    void loop() {
        (void)pthread_setname_np(pthread_self(), "vorlix-wake");
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [this] { return pending_ || stop_; });
            if (stop_) return;
            pending_ = false;
            lock.unlock();
            glfwPostEmptyEvent();
            lock.lock();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    bool pending_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// GLFW reports errors through a callback; the last text is the reason shown
// when the window cannot be opened.
std::mutex g_error_mu;
std::string g_last_error;

void on_glfw_error(int code, const char* description) {
    std::lock_guard lock(g_error_mu);
    g_last_error = description != nullptr && *description != '\0' ? description : "GLFW error " + std::to_string(code);
}

std::string last_glfw_error(std::string_view fallback) {
    std::lock_guard lock(g_error_mu);
    return g_last_error.empty() ? std::string(fallback) : g_last_error;
}

// What the window's callbacks saw since the last frame.
struct Events {
    bool any = false;
    // The pointer moved and nothing else came (`any` stays false for it).
    bool moved = false;
    // The window's contents were lost (uncovered, mapped again).
    bool exposed = false;
    // Where the window is on the root window, as its moves report it: asking
    // each frame would cost a round trip to the server.
    bool placed = false;
    int x = 0;
    int y = 0;
    bool button_released = false;
    bool close_requested = false;
    bool quit_key = false;
    bool scale_changed = false;
    // What ImGui's platform backend would ask the server for every frame,
    // as the events report it: each question is a round trip on X, and
    // these values change only by an event. Asked once when the window
    // opens, and again where an event says that one changed without
    // reporting the new value.
    int width = 0;
    int height = 0;
    int fb_width = 0;
    int fb_height = 0;
    bool focused = false;
    bool pointer_inside = false;
    double pointer_x = 0.0;
    double pointer_y = 0.0;
    // Keys, characters and buttons for ImGui, in the order they came.
    InputQueue input;
};

Events& events_of(GLFWwindow* w) { return *static_cast<Events*>(glfwGetWindowUserPointer(w)); }

void install_callbacks(GLFWwindow* w) {
    // ImGui's backend installs none of its own: keys, characters and
    // buttons go through the queue, the rest is passed on to it here.
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double x, double y) {
        auto& e = events_of(win);
        e.moved = true;
        e.pointer_x = x;
        e.pointer_y = y;
    });
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int mods) {
        auto& e = events_of(win);
        e.any = true;
        if (action == GLFW_RELEASE) e.button_released = true;
        e.input.button(button, input_action(action), mods);
    });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double x, double y) {
        events_of(win).any = true;
        ImGui_ImplGlfw_ScrollCallback(win, x, y);
    });
    glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int, int action, int mods) {
        auto& e = events_of(win);
        e.any = true;
        if (key == GLFW_KEY_Q && action == GLFW_PRESS && (mods & GLFW_MOD_CONTROL) != 0) e.quit_key = true;
        e.input.key(key, input_action(action), mods);
    });
    glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int c) {
        auto& e = events_of(win);
        e.any = true;
        e.input.character(c);
    });
    glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int focused) {
        auto& e = events_of(win);
        e.any = true;
        e.focused = focused == GLFW_TRUE;
        // A focused window follows the pointer outside it too, from where it is now.
        if (e.focused && !e.pointer_inside) glfwGetCursorPos(win, &e.pointer_x, &e.pointer_y);
        ImGui_ImplGlfw_WindowFocusCallback(win, focused);
    });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int entered) {
        auto& e = events_of(win);
        e.any = true;
        e.pointer_inside = entered == GLFW_TRUE;
        // Leaving reports no position: the last one inside would still hover.
        if (!e.pointer_inside) glfwGetCursorPos(win, &e.pointer_x, &e.pointer_y);
        ImGui_ImplGlfw_CursorEnterCallback(win, entered);
    });
    glfwSetWindowSizeCallback(w, [](GLFWwindow* win, int width, int height) {
        auto& e = events_of(win);
        e.any = true;
        e.width = width;
        e.height = height;
    });
    glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int width, int height) {
        auto& e = events_of(win);
        e.any = true;
        e.fb_width = width;
        e.fb_height = height;
    });
    glfwSetWindowPosCallback(w, [](GLFWwindow* win, int x, int y) {
        auto& e = events_of(win);
        e.any = true;  // another part of it may be on the screen now
        e.placed = true;
        e.x = x;
        e.y = y;
    });
    glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) {
        auto& e = events_of(win);
        e.any = true;
        e.exposed = true;
    });
    glfwSetWindowCloseCallback(w, [](GLFWwindow* win) {
        // The application's logic decides; the loop closes after the frame
        // unless the frame sent a cancel-close.
        glfwSetWindowShouldClose(win, GLFW_FALSE);
        auto& e = events_of(win);
        e.any = true;
        e.close_requested = true;
    });
}

// Asked once, when the window opens: from then on the events report them.
void ask_window_state(GLFWwindow* w, Events& e) {
    glfwGetWindowSize(w, &e.width, &e.height);
    glfwGetFramebufferSize(w, &e.fb_width, &e.fb_height);
    e.focused = glfwGetWindowAttrib(w, GLFW_FOCUSED) == GLFW_TRUE;
    e.pointer_inside = glfwGetWindowAttrib(w, GLFW_HOVERED) == GLFW_TRUE;
    glfwGetCursorPos(w, &e.pointer_x, &e.pointer_y);
}

// Where the events put the pointer, in the window's pixels; a pointer
// outside an unfocused window is none (ImGui's -FLT_MAX).
ImVec2 pointer_pixels(const Events& e) {
    if (!e.pointer_inside && !e.focused) return ImVec2(-FLT_MAX, -FLT_MAX);
    return ImVec2(static_cast<float>(e.pointer_x), static_cast<float>(e.pointer_y));
}

// The same in points, as a frame built now would have it.
ImVec2 pointer_points(const Events& e, float scale) {
    const ImVec2 p = pointer_pixels(e);
    if (scale == 1.0F || !ImGui::IsMousePosValid(&p)) return p;
    return ImVec2(p.x / scale, p.y / scale);
}

// What ImGui's GLFW backend does at the start of a frame, from the values
// the events keep instead of questions to the server.
void new_platform_frame(GLFWwindow* w, const Events& e, double& last_time) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(e.width), static_cast<float>(e.height));
    if (e.width > 0 && e.height > 0) {
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(e.fb_width) / static_cast<float>(e.width),
                                            static_cast<float>(e.fb_height) / static_cast<float>(e.height));
    }
    const double now = glfwGetTime();
    io.DeltaTime = last_time > 0.0 ? static_cast<float>(now - last_time) : 1.0F / 60.0F;
    last_time = now;
    const ImVec2 previous = io.MousePos;
    if (io.WantSetMousePos && e.focused) glfwSetCursorPos(w, previous.x, previous.y);
    io.MousePos = pointer_pixels(e);
    // No gamepad: the navigation inputs come from the keys alone, each frame anew.
    std::fill(std::begin(io.NavInputs), std::end(io.NavInputs), 0.0F);
}

// The pointer's shape as ImGui asks for it, set when that changes: setting
// it is a request and a flush to the server.
class PointerShapes {
public:
    PointerShapes() = default;
    PointerShapes(const PointerShapes&) = delete;
    PointerShapes& operator=(const PointerShapes&) = delete;
    ~PointerShapes() {
        for (GLFWcursor* c : shapes_) {
            if (c != nullptr) glfwDestroyCursor(c);
        }
    }

    void make() {
        shapes_[ImGuiMouseCursor_Arrow] = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
        shapes_[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
        shapes_[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
        shapes_[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
        shapes_[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
    }

    void follow(GLFWwindow* w) {
        const ImGuiIO& io = ImGui::GetIO();
        if ((io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) != 0) return;
        const ImGuiMouseCursor next = io.MouseDrawCursor ? ImGuiMouseCursor_None : ImGui::GetMouseCursor();
        if (next == shown_) return;
        shown_ = next;
        if (next == ImGuiMouseCursor_None || next < 0 || next >= ImGuiMouseCursor_COUNT) {
            glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
            return;
        }
        GLFWcursor* shape = shapes_[next] != nullptr ? shapes_[next] : shapes_[ImGuiMouseCursor_Arrow];
        glfwSetCursor(w, shape);
        glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    }

private:
    GLFWcursor* shapes_[ImGuiMouseCursor_COUNT] = {};
    // Before the first frame: none set yet, so the first sets it.
    ImGuiMouseCursor shown_ = ImGuiMouseCursor_COUNT;
};

// What ImGui hovers and holds, after a frame: when it differs from the
// frame before, ImGui acts on it in the next.
struct Pointed {
    ImGuiID hovered = 0;
    ImGuiID active = 0;
    const ImGuiWindow* window = nullptr;
    bool operator==(const Pointed&) const = default;
};

Pointed pointed_now() { return Pointed{GImGui->HoveredId, GImGui->ActiveId, GImGui->HoveredWindow}; }

bool any_modifier(GLFWwindow* w) {
    for (const int key : {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL,
                          GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT, GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER}) {
        if (glfwGetKey(w, key) == GLFW_PRESS) return true;
    }
    return false;
}

// The canvas as shown, top row first.
Screenshot capture(const Canvas& canvas) {
    if (canvas.width <= 0 || canvas.height <= 0) return {};
    return Screenshot{static_cast<std::uint32_t>(canvas.width), static_cast<std::uint32_t>(canvas.height),
                      canvas.pixels};
}

// The atlas as the rasteriser reads it: the builder's one-byte coverage.
AlphaTexture atlas_texture() {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    return AlphaTexture{atlas->TexPixelsAlpha8, atlas->TexWidth, atlas->TexHeight};
}

// Everything with a lifetime, torn down in reverse order by its destructor
// whatever way the run ends.
class Session {
public:
    ~Session() {
        if (bridge != nullptr) bridge->detach();
        app.reset();
        shown.reset();
        if (ctx) ctx->repaint_handle().detach();
        waker_.reset();
        x_faults::unwatch();
        x_watch::stop();
        if (set_current_) set_current(nullptr);
        if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
        if (imgui_ != nullptr) ImGui::DestroyContext(imgui_);
        ctx.reset();
        shapes.reset();
        if (window != nullptr) glfwDestroyWindow(window);
        if (glfw_) glfwTerminate();
    }

    std::expected<void, std::string> open(const WindowOptions& opts, const RunnerOptions& runner) {
        keep_freed_blocks();
        x_faults::install(runner.on_display_lost);
        drop_stale_wm_check();
        glfwSetErrorCallback(on_glfw_error);
        {
            std::lock_guard lock(g_error_mu);
            g_last_error.clear();
        }
        if (glfwInit() != GLFW_TRUE) return std::unexpected(last_glfw_error("GLFW를 시작하지 못했습니다"));
        glfw_ = true;
        glfwWindowHintString(GLFW_X11_CLASS_NAME, runner.app_name.c_str());
        glfwWindowHintString(GLFW_X11_INSTANCE_NAME, runner.app_name.c_str());
        // No graphics context: the frames are drawn on the processor and
        // put into the window, so no driver is loaded and nothing of one
        // writes caches into the home.
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        // The options are in points; the screen the window opens on says
        // how many pixels a point takes.
        options_ = opts;
        scale = screen_scale();
        window = glfwCreateWindow(to_pixels(static_cast<float>(opts.width), scale),
                                  to_pixels(static_cast<float>(opts.height), scale), opts.title.c_str(), nullptr, nullptr);
        if (window == nullptr) return std::unexpected(last_glfw_error("창을 만들지 못했습니다"));
        glfwSetWindowUserPointer(window, &events);
        set_size_limits();
        glfwSetWindowContentScaleCallback(window, [](GLFWwindow* win, float, float) {
            auto& e = events_of(win);
            e.any = true;
            e.scale_changed = true;
        });
        x_faults::watch(glfwGetX11Display(), {glfwGetX11Window(window), 0});
        x_watch::start(glfwGetX11Display(), glfwGetX11Window(window));
        install_callbacks(window);
        ask_window_state(window, events);
        shapes.emplace();
        shapes->make();

        IMGUI_CHECKVERSION();
        imgui_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Nothing is written between runs.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        glfw_backend_ = ImGui_ImplGlfw_InitForOther(window, false);
        if (!glfw_backend_) return std::unexpected(std::string("ImGui GLFW backend failed"));
        io.BackendRendererName = "vorlix_raster";
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        io.Fonts->FontBuilderIO = freetype_builder();
        shown = std::make_unique<ShownCanvas>(
            glfwGetX11Display(), glfwGetX11Window(window),
            ShownCanvas::Options{runner.moved_from_pixels, runner.presented_in_parts_from_pixels,
                                 runner.refuse_put_image, runner.after_copies});
        // A window destroyed from outside before the presenter could ask
        // about it closes as such, not as a screen that cannot be drawn on.
        if (!shown->usable() && !x_faults::window_gone()) return std::unexpected(std::string(NOT_TRUE_COLOUR));

        ctx = std::make_unique<Context>();
        set_current(ctx.get());
        set_current_ = true;
        ctx->set_pixel_scale(scale);
        rescale();
        try {
            waker_ = std::make_unique<Waker>();
        } catch (const std::system_error& e) {
            return std::unexpected(std::string(e.what()));
        }
        ctx->repaint_handle().attach([w = waker_.get()] { w->wake(); });
        // On a desktop with an accessibility bus a screen reader reads the
        // frames' records; a click it sends wakes the loop for a frame.
        bridge = AccessBridge::connect(runner.app_name);
        if (bridge != nullptr) bridge->attach([handle = ctx->repaint_handle()] { handle.request(); });
        return {};
    }

    // What the frame just shown publishes on the accessibility bus, into
    // the frame kept for it: most frames publish what the last one did, and
    // refilling reuses its storage.
    const AccessFrame& access_frame() {
        AccessFrame& f = access_;
        f.title = options_.title;
        const a11y::Record& record = a11y::current();
        f.page = record.page();
        f.nodes = record.nodes();
        f.focus = GImGui->NavDisableHighlight ? 0 : GImGui->NavId;
        f.active = events.focused;
        f.x = events.x;
        f.y = events.y;
        f.width = events.fb_width;
        f.height = events.fb_height;
        f.scale = scale;
        return f;
    }
    AccessFrame access_;

    // The desktop's resources changed: a density declared anew there (GLFW
    // reads it only at the start, and reports no change) is taken as a new
    // content scale would be, and stays in force over GLFW's.
    void follow_declared_scale() {
        const std::optional<float> declared = x_watch::declared_scale(glfwGetX11Display());
        if (!declared) return;
        declared_scale_ = content_scale(*declared, *declared);
        if (*declared_scale_ == scale) return;
        events.any = true;
        rescale();
    }

    // Takes the window's content scale when it differs from the one in
    // force: the window keeps its size in points, and the atlas is made
    // again for the new pixel size.
    void rescale() {
        float x = 1.0F;
        float y = 1.0F;
        glfwGetWindowContentScale(window, &x, &y);
        const float next = declared_scale_.value_or(content_scale(x, y));
        if (next == scale) return;
        int w = 0;
        int h = 0;
        glfwGetWindowSize(window, &w, &h);
        const float prev = scale;
        scale = next;
        set_size_limits();
        glfwSetWindowSize(window, rescaled(w, prev, scale), rescaled(h, prev, scale));
        ctx->set_pixel_scale(scale);
    }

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
    AccessBridge* bridge = nullptr;

private:
    // Before the window exists its screen is not known: the primary one's
    // scale stands in (on X every screen has the one of the desktop).
    static float screen_scale() {
        float x = 1.0F;
        float y = 1.0F;
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        if (monitor != nullptr) glfwGetMonitorContentScale(monitor, &x, &y);
        return content_scale(x, y);
    }

    void set_size_limits() {
        glfwSetWindowSizeLimits(window, to_pixels(static_cast<float>(options_.min_width), scale),
                                to_pixels(static_cast<float>(options_.min_height), scale), GLFW_DONT_CARE, GLFW_DONT_CARE);
    }

    WindowOptions options_;
    // The scale the desktop declared since the window opened, if it did.
    std::optional<float> declared_scale_;
    bool glfw_ = false;
    bool glfw_backend_ = false;
    bool set_current_ = false;
    ImGuiContext* imgui_ = nullptr;
    std::unique_ptr<Waker> waker_;
};

// Whether a window ImGui measures on this frame shows only on the next.
bool window_unsettled() {
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && (w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0)) return true;
    }
    return false;
}

// Shows the rendered frame as far as the window is on the screen; whether
// it showed anything other than the frame before.
bool show_frame(Session& s, Context& ctx) {
    const ImDrawData& data = *ImGui::GetDrawData();
    // The frame's size in pixels as ImGui's backend read it for this frame.
    const int fb_w = frame_pixels(data.DisplaySize.x, data.FramebufferScale.x);
    const int fb_h = frame_pixels(data.DisplaySize.y, data.FramebufferScale.y);
    if (!s.events.placed) {
        glfwGetWindowPos(s.window, &s.events.x, &s.events.y);
        s.events.placed = true;
    }
    // No more of the window can be seen at once than the screen holds now.
    const x_watch::ScreenSize screen = x_watch::screen_size();
    ShownCanvas::Frame frame;
    frame.texture = atlas_texture();
    frame.atlas_generation = s.atlas_generation;
    frame.background = rgb_of(ImGui::ColorConvertFloat4ToU32(to_vec4(ctx.style().visuals.panel_fill)));
    frame.visible = visible_part(s.events.x, s.events.y, fb_w, fb_h, screen.width, screen.height);
    frame.pixel_scale = ctx.pixel_scale();
    if (ctx.screenshot_requested()) {
        frame.drawn = [&ctx](const Canvas& canvas) {
            const Screenshot shot = capture(canvas);
            for (const ScreenshotCallback& callback : ctx.take_screenshot_requests()) callback(shot);
        };
    }
    const ShownCanvas::Outcome shown = s.shown->show(data, frame);
    if (shown.owed) ctx.request_repaint();
    return shown.changed;
}

}  // namespace

std::expected<void, std::string> run_window(const WindowOptions& window, const RunnerOptions& options,
                                            const CreateApp& create) {
    Session s;
    if (auto opened = s.open(window, options); !opened) return opened;
    Context& ctx = *s.ctx;
    const Clock::time_point start = Clock::now();
    const auto seconds = [&](Clock::time_point t) { return std::chrono::duration<double>(t - start).count(); };

    s.app = create(ctx);
    if (!s.app) return std::unexpected(std::string("no application"));

    FramePacer pacer;
    const GLFWvidmode* mode = glfwGetPrimaryMonitor() != nullptr ? glfwGetVideoMode(glfwGetPrimaryMonitor()) : nullptr;
    pacer.set_refresh_rate(mode != nullptr ? mode->refreshRate : 0.0);
    bool close_pending = false;
    bool quit_pending = false;
    double last_frame_time = 0.0;
    double platform_time = 0.0;
    Pointed pointed;
    ImVec2 last_display_size(0.0F, 0.0F);
    std::uint64_t frame = 0;
    for (;;) {
        const auto due_tp = ctx.repaint_handle().due();
        const std::optional<double> due = due_tp ? std::optional<double>(seconds(*due_tp)) : std::nullopt;
        const double now = seconds(Clock::now());
        if (const auto wait = pacer.wait_for(now, due); !wait) {
            glfwWaitEvents();
        } else if (*wait > 0.0) {
            glfwWaitEventsTimeout(*wait);
        } else {
            glfwPollEvents();
        }
        // A window destroyed from outside keeps asking to close: a running
        // clean refuses, is stopped, and the window closes once it has ended.
        if (x_faults::window_gone()) s.events.close_requested = true;
        if (std::exchange(s.events.scale_changed, false) && !x_faults::window_gone()) s.rescale();
        if (x_watch::take_resources_changed() && !x_faults::window_gone()) s.follow_declared_scale();
        // A pointer that moved without entering or leaving anything the last
        // frame tested it against would build that frame again: it is left
        // for the next frame that something else brings.
        if (s.events.any) {
            pacer.note_event();
        } else if (s.events.moved && !s.zones.same_frame_at(pointer_points(s.events, ctx.pixel_scale()))) {
            pacer.note_pointer_moved();
        }
        s.events.any = false;
        s.events.moved = false;
        // What the window lost of the canvas is shown again whole by the
        // next frame shown (a frame that waits for glyphs shows nothing).
        // A move whose source the server could not read (under another
        // window) left stale pixels.
        if (s.shown->take_lost_copies()) pacer.note_event();
        // A screen that grew may show more of the window, which was drawn
        // only as far as the screen reached.
        if (x_watch::take_screen_changed()) {
            s.shown->invalidate();
            pacer.note_event();
        }
        if (std::exchange(s.events.exposed, false)) s.shown->invalidate();
        if (s.events.close_requested) close_pending = true;
        if (std::exchange(s.events.quit_key, false) || ctx.repaint_handle().take_quit_request()) quit_pending = true;

        const Clock::time_point frame_tp = Clock::now();
        const auto due_now = ctx.repaint_handle().due();
        const std::optional<double> due2 = due_now ? std::optional<double>(seconds(*due_now)) : std::nullopt;
        if (!close_pending && !quit_pending && !pacer.should_draw(seconds(frame_tp), due2)) continue;

        if ((!x_faults::window_gone() || !ImGui::GetIO().Fonts->IsBuilt()) &&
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
        input.time = seconds(frame_tp);
        input.focused = !x_faults::window_gone() && s.events.focused;
        input.any_modifier = any_modifier(s.window);
        input.button_released = std::exchange(s.events.button_released, false);
        input.close_requested = std::exchange(s.events.close_requested, false);
        ctx.set_input(input);

        // Without its window the frames still run the application's logic
        // (a running clean must be stopped and waited for) but read nothing
        // from the window and draw nothing.
        bool gone = x_faults::window_gone();
        ImGuiIO& io = ImGui::GetIO();
        if (!gone) {
            new_platform_frame(s.window, s.events, platform_time);
            input_to_points(io, ctx.pixel_scale());
            // A size the window system reported as undefined (a window
            // destroyed while it was asked) would stop the frame: the last
            // good size stands in.
            if (x_faults::window_gone() || !(io.DisplaySize.x >= 0.0F && io.DisplaySize.y >= 0.0F)) {
                io.DisplaySize = last_display_size;
            }
        } else {
            io.DisplaySize = last_display_size;
            io.DeltaTime = static_cast<float>(std::max(input.time - last_frame_time, 1.0 / 120.0));
        }
        gone = gone || x_faults::window_gone();
        last_display_size = io.DisplaySize;
        last_frame_time = input.time;
        // Keys, characters and buttons in the order they came, one change of
        // each a frame; while more wait, the next frame follows at once.
        if (feed_next_frame(s.events.input, io, ctx)) ctx.request_repaint();
        // A click through accessibility reaches its widget in this frame.
        if (s.bridge != nullptr) a11y::current().deliver(s.bridge->take_click());
        to_imgui(ctx.style(), ImGui::GetStyle());
        scale_tessellation(ImGui::GetStyle(), ctx.pixel_scale());
        s.zones.begin_frame();
        ImGui::NewFrame();
        s.app->logic(ctx);
        s.app->ui(ctx);
        ImGui::Render();
        s.zones.end_frame(io.MousePos);
        // Before anything reads the frame's geometry: the text as drawn.
        snap_glyphs_to_pixels(*ImGui::GetDrawData(), atlas_texture().width, atlas_texture().height);
        // The dimmed backdrop of a modal fades in over a few frames; keep
        // drawing until it is done, or it would stay half dimmed until the
        // next input.
        if (const float dim = GImGui->DimBgRatio; dim > 0.0F && dim < 1.0F) ctx.request_repaint();
        if (window_unsettled()) pacer.note_unsettled();
        if (const Pointed now_pointed = pointed_now(); !(now_pointed == std::exchange(pointed, now_pointed))) {
            pacer.note_unsettled();
        }
        if (!gone && !x_faults::window_gone()) s.shapes->follow(s.window);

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
        a11y::current().deliver(std::nullopt);
        if (s.bridge != nullptr && !gone && !ctx.glyphs_pending()) s.bridge->publish(s.access_frame());
        if (gone || !ctx.glyphs_pending()) {
            pacer.drew(seconds(frame_tp), changed);
            ++frame;
            if (options.after_frame) options.after_frame(frame, ctx);
        }

        if (auto text = ctx.take_copied_text(); text && !gone) glfwSetClipboardString(s.window, text->c_str());
        bool close_now = false;
        for (const ViewportCommand cmd : ctx.take_viewport_cmds()) {
            if (cmd == ViewportCommand::CancelClose) close_pending = false;
            if (cmd == ViewportCommand::Close) close_now = true;
        }
        if (close_now || close_pending) break;
        if (quit_pending) {
            quit_pending = false;
            if (!options.may_quit || options.may_quit()) break;
        }
    }
    return {};
}

}  // namespace ui::toolkit
