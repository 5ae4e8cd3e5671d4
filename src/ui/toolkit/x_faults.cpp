// The process-wide Xlib error handlers of the window.
#include "ui/toolkit/x_faults.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "engine/format.hpp"
#include "fixture/write_all.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace ui::toolkit::x_faults {

namespace {

std::mutex g_lost_mu;
LostHandler g_on_lost;
std::atomic<std::uint64_t> g_window{0};
std::atomic<std::uint64_t> g_drawable{0};
std::atomic<bool> g_watching{false};
std::atomic<bool> g_window_gone{false};
std::atomic<bool> g_reported{false};

// Past stdio, whose lock a thread stuck in Xlib may hold.
void write_now(std::string_view text) { (void)fixture::write_all(STDERR_FILENO, text); }

[[noreturn]] void lost() {
    LostHandler handler;
    {
        std::lock_guard lock(g_lost_mu);
        handler = g_on_lost;
    }
    if (handler) handler();
    // Without a handler (or one that returned) the process still ends here
    // rather than back in Xlib.
    write_now(std::string("vorlix: ") + std::string(DISPLAY_LOST) + "\n");
    std::_Exit(1);
}

int on_io_error(Display*) { lost(); }

void on_io_exit(Display*, void*) { lost(); }

int on_error(Display* display, XErrorEvent* event) {
    switch (judge(event->resourceid, event->error_code, OwnWindow{g_window.load(), g_drawable.load()},
                  g_watching.load())) {
        case Verdict::WindowGone:
            if (!g_window_gone.exchange(true)) write_now(WINDOW_GONE_LINE);
            break;
        case Verdict::Ignore: break;
        case Verdict::Report:
            if (!g_reported.exchange(true)) {
                // Reads Xlib's local error database; sends no request.
                char text[256] = {};
                XGetErrorText(display, event->error_code, text, sizeof text);
                write_now(protocol_error_line(text, event->request_code, event->minor_code));
            }
            break;
    }
    return 0;
}

}  // namespace

Verdict judge(std::uint64_t resource, int error_code, OwnWindow own, bool watching) {
    const bool ours = resource != 0 && (resource == own.window || resource == own.drawable);
    const bool gone_kind =
        error_code == BAD_WINDOW || error_code == BAD_DRAWABLE || error_code >= FIRST_EXTENSION_ERROR;
    if (!ours || !gone_kind) return Verdict::Report;
    return watching ? Verdict::WindowGone : Verdict::Ignore;
}

std::string protocol_error_line(std::string_view text, int major, int minor) {
    std::string line = "vorlix: 화면 서버가 요청을 거절했습니다: ";
    engine::format::push_sanitized(text, line);
    line += " (요청 " + std::to_string(major) + "." + std::to_string(minor) + ")\n";
    return line;
}

void install(LostHandler on_lost) {
    {
        std::lock_guard lock(g_lost_mu);
        g_on_lost = std::move(on_lost);
    }
    XSetIOErrorHandler(on_io_error);
    XSetErrorHandler(on_error);
}

void watch(void* display, OwnWindow own) {
    if (display != nullptr) XSetIOErrorExitHandler(static_cast<Display*>(display), on_io_exit, nullptr);
    g_window.store(own.window);
    g_drawable.store(own.drawable);
    g_watching.store(own.window != 0);
}

void unwatch() { g_watching.store(false); }

bool window_gone() { return g_window_gone.load(); }

}  // namespace ui::toolkit::x_faults
