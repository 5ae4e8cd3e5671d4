// The GLFW and OpenGL frame loop.
#include "ui/toolkit/runner.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// GLFW's native access on X11, declared here: its own header pulls in the
// headers of X extensions this program does not use.
extern "C" {
struct _XDisplay;
GLFWAPI struct _XDisplay* glfwGetX11Display(void);
GLFWAPI unsigned long glfwGetX11Window(GLFWwindow* window);
GLFWAPI unsigned long glfwGetGLXWindow(GLFWwindow* window);
}
#include <GL/gl.h>
#include <pthread.h>

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "ui/toolkit/atlas_builder.hpp"
#include "ui/toolkit/x_faults.hpp"

namespace ui::toolkit {

std::optional<double> FramePacer::wait_for(double now, std::optional<double> due) const {
    const double next = earliest_next();
    if (pending_ > 0 || (due && *due <= now)) return std::max(0.0, next - now);
    if (due) return std::max(*due, next) - now;
    return std::nullopt;
}

bool FramePacer::should_draw(double now, std::optional<double> due) const {
    if (now < earliest_next()) return false;
    return pending_ > 0 || (due && *due <= now);
}

void FramePacer::drew(double now) {
    last_ = now;
    if (pending_ > 0) --pending_;
}

std::vector<std::pair<std::string, std::string>> cache_off_settings(
    const std::function<const char*(const char*)>& getenv) {
    const auto any_set = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (getenv(name) != nullptr) return true;
        }
        return false;
    };
    std::vector<std::pair<std::string, std::string>> out;
    // Mesa keeps its cache under $XDG_CACHE_HOME or ~/.cache; the older
    // releases read the GLSL names.
    if (!any_set({"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE", "MESA_SHADER_CACHE_DIR",
                  "MESA_GLSL_CACHE_DIR"})) {
        out.emplace_back("MESA_SHADER_CACHE_DISABLE", "true");
        out.emplace_back("MESA_GLSL_CACHE_DISABLE", "true");
    }
    if (!any_set({"__GL_SHADER_DISK_CACHE", "__GL_SHADER_DISK_CACHE_PATH"})) {
        out.emplace_back("__GL_SHADER_DISK_CACHE", "0");
    }
    return out;
}

namespace {

using Clock = RepaintHandle::Clock;

// Before the graphics stack reads the environment, on the main thread
// before the window starts its own threads.
void turn_caches_off() {
    for (const auto& [name, value] : cache_off_settings([](const char* n) { return std::getenv(n); })) {
        (void)::setenv(name.c_str(), value.c_str(), 0);
    }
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
    bool button_released = false;
    bool close_requested = false;
    bool quit_key = false;
};

Events& events_of(GLFWwindow* w) { return *static_cast<Events*>(glfwGetWindowUserPointer(w)); }

void install_callbacks(GLFWwindow* w) {
    // Installed before ImGui's backend, which chains to them.
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double, double) { events_of(win).any = true; });
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int, int action, int) {
        auto& e = events_of(win);
        e.any = true;
        if (action == GLFW_RELEASE) e.button_released = true;
    });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double, double) { events_of(win).any = true; });
    glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int, int action, int mods) {
        auto& e = events_of(win);
        e.any = true;
        if (key == GLFW_KEY_Q && action == GLFW_PRESS && (mods & GLFW_MOD_CONTROL) != 0) e.quit_key = true;
    });
    glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int) { events_of(win).any = true; });
    glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int) { events_of(win).any = true; });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int) { events_of(win).any = true; });
    glfwSetWindowSizeCallback(w, [](GLFWwindow* win, int, int) { events_of(win).any = true; });
    glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) { events_of(win).any = true; });
    glfwSetWindowCloseCallback(w, [](GLFWwindow* win) {
        // The application's logic decides; the loop closes after the frame
        // unless the frame sent a cancel-close.
        glfwSetWindowShouldClose(win, GLFW_FALSE);
        auto& e = events_of(win);
        e.any = true;
        e.close_requested = true;
    });
}

bool any_modifier(GLFWwindow* w) {
    for (const int key : {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL,
                          GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT, GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER}) {
        if (glfwGetKey(w, key) == GLFW_PRESS) return true;
    }
    return false;
}

Screenshot capture(int width, int height) {
    Screenshot shot;
    if (width <= 0 || height <= 0) return shot;
    shot.width = static_cast<std::uint32_t>(width);
    shot.height = static_cast<std::uint32_t>(height);
    const std::size_t row = shot.width * 4;
    std::vector<std::uint8_t> bottom_up(row * shot.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    shot.rgba.resize(bottom_up.size());
    for (std::uint32_t y = 0; y < shot.height; ++y) {
        std::copy_n(bottom_up.begin() + static_cast<std::ptrdiff_t>((shot.height - 1 - y) * row), row,
                    shot.rgba.begin() + static_cast<std::ptrdiff_t>(y * row));
    }
    return shot;
}

// Once uploaded, the atlas's pixels live in the texture; the copies in
// memory (8-bit and the RGBA one the upload made) are dropped. ImGui keeps
// the glyph records apart from them.
void release_font_pixels() { ImGui::GetIO().Fonts->ClearTexData(); }

// Whether the context reads one-channel textures through a swizzle
// (OpenGL 3.3 or later).
bool has_texture_swizzle() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    int minor = 0;
    if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2) return false;
    return major > 3 || (major == 3 && minor >= 3);
}

// The atlas as a texture of one byte a pixel that the toolkit's shader
// reads as white with the glyph's coverage as alpha: a quarter of the RGBA
// texture the toolkit's own upload makes, and no RGBA copy in memory.
// Without swizzles the toolkit's own upload is used. Returns the texture
// made here (0 when the toolkit's upload was used).
GLuint upload_font_texture(bool swizzle) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    if (!swizzle) {
        ImGui_ImplOpenGL3_CreateFontsTexture();
        return 0;
    }
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
    GLint last = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    const GLint white_with_alpha[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
    atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)));
    return texture;
}

// Everything with a lifetime, torn down in reverse order by its destructor
// whatever way the run ends.
class Session {
public:
    ~Session() {
        app.reset();
        if (font_texture != 0) {
            glDeleteTextures(1, &font_texture);
            ImGui::GetIO().Fonts->SetTexID(nullptr);
        }
        if (ctx) ctx->repaint_handle().detach();
        waker_.reset();
        x_faults::unwatch();
        if (set_current_) set_current(nullptr);
        if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
        if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
        if (imgui_ != nullptr) ImGui::DestroyContext(imgui_);
        ctx.reset();
        if (window != nullptr) glfwDestroyWindow(window);
        if (glfw_) glfwTerminate();
    }

    std::expected<void, std::string> open(const WindowOptions& opts, const RunnerOptions& runner) {
        turn_caches_off();
        x_faults::install(runner.on_display_lost);
        glfwSetErrorCallback(on_glfw_error);
        {
            std::lock_guard lock(g_error_mu);
            g_last_error.clear();
        }
        if (glfwInit() != GLFW_TRUE) return std::unexpected(last_glfw_error("GLFW를 시작하지 못했습니다"));
        glfw_ = true;
        glfwWindowHintString(GLFW_X11_CLASS_NAME, runner.app_name.c_str());
        glfwWindowHintString(GLFW_X11_INSTANCE_NAME, runner.app_name.c_str());
        const char* glsl = "#version 150";
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        window = glfwCreateWindow(opts.width, opts.height, opts.title.c_str(), nullptr, nullptr);
        if (window == nullptr) {
            // A driver without core profiles still offers OpenGL 3.0.
            glfwDefaultWindowHints();
            glfwWindowHintString(GLFW_X11_CLASS_NAME, runner.app_name.c_str());
            glfwWindowHintString(GLFW_X11_INSTANCE_NAME, runner.app_name.c_str());
            glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
            glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
            glsl = "#version 130";
            window = glfwCreateWindow(opts.width, opts.height, opts.title.c_str(), nullptr, nullptr);
        }
        if (window == nullptr) return std::unexpected(last_glfw_error("창을 만들지 못했습니다"));
        glfwSetWindowUserPointer(window, &events);
        glfwSetWindowSizeLimits(window, opts.min_width, opts.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
        glfwMakeContextCurrent(window);
        // The GLX drawable exists once the context has been made current.
        x_faults::watch(glfwGetX11Display(), {glfwGetX11Window(window), glfwGetGLXWindow(window)});
        glfwSwapInterval(1);
        install_callbacks(window);

        IMGUI_CHECKVERSION();
        imgui_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Nothing is written between runs.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        glfw_backend_ = ImGui_ImplGlfw_InitForOpenGL(window, true);
        if (!glfw_backend_) return std::unexpected(std::string("ImGui GLFW backend failed"));
        gl_backend_ = ImGui_ImplOpenGL3_Init(glsl);
        if (!gl_backend_) return std::unexpected(std::string("ImGui OpenGL backend failed"));
        // The backend makes its objects at its first frame, and its font
        // texture from the atlas's pixels, which are dropped once uploaded:
        // made now, before the window's fonts exist, they never ask the
        // atlas to build itself again.
        io.Fonts->FontBuilderIO = freetype_builder();
        ImGui_ImplOpenGL3_CreateDeviceObjects();

        ctx = std::make_unique<Context>();
        set_current(ctx.get());
        set_current_ = true;
        try {
            waker_ = std::make_unique<Waker>();
        } catch (const std::system_error& e) {
            return std::unexpected(std::string(e.what()));
        }
        ctx->repaint_handle().attach([w = waker_.get()] { w->wake(); });
        return {};
    }

    GLFWwindow* window = nullptr;
    GLuint font_texture = 0;  // the atlas's one-channel texture, when made here
    Events events;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<App> app;

private:
    bool glfw_ = false;
    bool glfw_backend_ = false;
    bool gl_backend_ = false;
    bool set_current_ = false;
    ImGuiContext* imgui_ = nullptr;
    std::unique_ptr<Waker> waker_;
};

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

    const bool swizzle = has_texture_swizzle();
    FramePacer pacer;
    bool close_pending = false;
    bool quit_pending = false;
    double last_frame_time = 0.0;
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
        if (s.events.any) pacer.note_event();
        s.events.any = false;
        if (s.events.close_requested) close_pending = true;
        if (std::exchange(s.events.quit_key, false) || ctx.repaint_handle().take_quit_request()) quit_pending = true;

        const Clock::time_point frame_tp = Clock::now();
        const auto due_now = ctx.repaint_handle().due();
        const std::optional<double> due2 = due_now ? std::optional<double>(seconds(*due_now)) : std::nullopt;
        if (!close_pending && !quit_pending && !pacer.should_draw(seconds(frame_tp), due2)) continue;

        if (!x_faults::window_gone() && (ctx.fonts_dirty() || ctx.glyphs_pending())) {
            // Between frames: the atlas takes the characters the last frame
            // noted, and its new texture replaces the old one. Without a
            // window nothing is drawn, so nothing is uploaded either.
            ctx.build_fonts();
            if (s.font_texture != 0) glDeleteTextures(1, &s.font_texture);
            s.font_texture = upload_font_texture(swizzle);
            release_font_pixels();
        }
        ctx.repaint_handle().satisfy(frame_tp);
        FrameInput input;
        input.time = seconds(frame_tp);
        input.focused = !x_faults::window_gone() && glfwGetWindowAttrib(s.window, GLFW_FOCUSED) == GLFW_TRUE;
        input.any_modifier = any_modifier(s.window);
        input.button_released = std::exchange(s.events.button_released, false);
        input.close_requested = std::exchange(s.events.close_requested, false);
        ctx.set_input(input);

        // Without its window the frames still run the application's logic
        // (a running clean must be stopped and waited for) but read nothing
        // from the window and draw nothing.
        bool gone = x_faults::window_gone();
        ImGui_ImplOpenGL3_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        if (!gone) {
            ImGui_ImplGlfw_NewFrame();
            // The window may be destroyed while the toolkit asks for its
            // size: the failed request leaves the size undefined, and a
            // negative one would stop the frame. The last good size stands in.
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
        to_imgui(ctx.style(), ImGui::GetStyle());
        ImGui::NewFrame();
        s.app->logic(ctx);
        s.app->ui(ctx);
        ImGui::Render();
        // The dimmed backdrop of a modal fades in over a few frames; keep
        // drawing until it is done, or it would stay half dimmed until the
        // next input.
        if (const float dim = GImGui->DimBgRatio; dim > 0.0F && dim < 1.0F) ctx.request_repaint();

        // A frame that drew characters the atlas lacked is not shown: the
        // atlas takes them and the frame is drawn again at once, so no text
        // appears with stand-ins first. Each character is noted once, so this
        // ends. A screenshot asked for waits for the shown frame.
        if (!gone && ctx.glyphs_pending()) {
            ctx.request_repaint();
        } else if (!gone) {
            int fb_w = 0;
            int fb_h = 0;
            glfwGetFramebufferSize(s.window, &fb_w, &fb_h);
            glViewport(0, 0, fb_w, fb_h);
            const ImVec4 clear = to_vec4(ctx.style().visuals.panel_fill);
            glClearColor(clear.x, clear.y, clear.z, 1.0F);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            if (ctx.screenshot_requested()) {
                const Screenshot shot = capture(fb_w, fb_h);
                for (auto& callback : ctx.take_screenshot_requests()) callback(shot);
            }
            glfwSwapBuffers(s.window);
        }
        if (gone || !ctx.glyphs_pending()) {
            pacer.drew(seconds(frame_tp));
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
