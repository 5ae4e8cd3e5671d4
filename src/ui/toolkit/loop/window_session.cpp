// The window's session: GLFW, the window, ImGui, the shown canvas and the
// accessibility bridge brought up in order, and down again in reverse.
#include "ui/toolkit/loop/window_session.hpp"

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

#include <backends/imgui_impl_glfw.h>
#include <imgui_internal.h>

#include <system_error>
#include <utility>

#include "ui/toolkit/access/a11y.hpp"
#include "ui/toolkit/text/atlas_builder.hpp"
#include "ui/toolkit/content_scale.hpp"
#include "ui/toolkit/x11/wm_check.hpp"
#include "ui/toolkit/x11/x_errors.hpp"
#include "ui/toolkit/x11/x_present.hpp"
#include "ui/toolkit/x11/x_watch.hpp"

namespace ui::toolkit::loop {

namespace {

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

}  // namespace

WindowSession::~WindowSession() {
    if (bridge != nullptr) bridge->detach();
    app.reset();
    shown.reset();
    if (ctx) ctx->repaint_handle().detach();
    waker_.reset();
    x11::x_errors::unwatch();
    x11::x_watch::stop();
    if (set_current_) set_current(nullptr);
    if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
    if (imgui_ != nullptr) ImGui::DestroyContext(imgui_);
    ctx.reset();
    shapes.reset();
    if (window != nullptr) glfwDestroyWindow(window);
    if (glfw_) glfwTerminate();
}

std::expected<void, std::string> WindowSession::open(const WindowOptions& opts, const RunnerOptions& runner) {
    keep_freed_blocks();
    x11::x_errors::install(runner.on_display_lost);
    x11::HeldDisplay checked = x11::drop_stale_wm_check();
    glfwSetErrorCallback(on_glfw_error);
    forget_glfw_error();
    if (glfwInit() != GLFW_TRUE) return std::unexpected(last_glfw_error("GLFW를 시작하지 못했습니다"));
    glfw_ = true;
    // GLFW's connection is open now: the server keeps a client when the
    // check's goes.
    checked.reset();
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
    x11::x_errors::watch(glfwGetX11Display(), {glfwGetX11Window(window), 0});
    x11::x_watch::start(glfwGetX11Display(), glfwGetX11Window(window));
    install_callbacks(window);
    // The lock keys' state too: a screen reader is told of the keypad's keys
    // as Num Lock makes them, and of Caps Lock in X's modifier mask.
    glfwSetInputMode(window, GLFW_LOCK_KEY_MODS, GLFW_TRUE);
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
    io.Fonts->FontBuilderIO = text::freetype_builder();
    shown = std::make_unique<ShownCanvas>(
        glfwGetX11Display(), glfwGetX11Window(window),
        ShownCanvas::Options{runner.moved_from_pixels, runner.presented_in_parts_from_pixels,
                             runner.refuse_put_image, runner.after_copies});
    // A window destroyed from outside before the presenter could ask
    // about it closes as such, not as a screen that cannot be drawn on.
    if (!shown->usable() && !x11::x_errors::window_gone()) return std::unexpected(std::string(x11::NOT_TRUE_COLOUR));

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
    // frames' records and is offered the keys first; a click it sends, or
    // its verdict on a key, wakes the loop for a frame.
    bridge = access::AccessBridge::connect(runner.app_name);
    if (bridge != nullptr) bridge->attach([handle = ctx->repaint_handle()] { handle.request(); });
    events.bridge = bridge;
    return {};
}

const access::AccessFrame& WindowSession::access_frame() {
    access::AccessFrame& f = access_;
    f.title = options_.title;
    const access::a11y::Record& record = access::a11y::current();
    f.page = record.page();
    f.nodes = record.nodes();
    f.focus = GImGui->NavDisableHighlight ? 0 : GImGui->NavId;
    f.active = events.input.pointer().focused;
    f.x = events.x;
    f.y = events.y;
    f.width = events.fb_width;
    f.height = events.fb_height;
    f.scale = scale;
    return f;
}

void WindowSession::follow_declared_scale() {
    const std::optional<float> declared = x11::x_watch::declared_scale(glfwGetX11Display());
    if (!declared) return;
    declared_scale_ = content_scale(*declared, *declared);
    if (*declared_scale_ == scale) return;
    events.any = true;
    rescale();
}

void WindowSession::rescale() {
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

float WindowSession::screen_scale() {
    float x = 1.0F;
    float y = 1.0F;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (monitor != nullptr) glfwGetMonitorContentScale(monitor, &x, &y);
    return content_scale(x, y);
}

void WindowSession::set_size_limits() {
    glfwSetWindowSizeLimits(window, to_pixels(static_cast<float>(options_.min_width), scale),
                            to_pixels(static_cast<float>(options_.min_height), scale), GLFW_DONT_CARE, GLFW_DONT_CARE);
}

}  // namespace ui::toolkit::loop
