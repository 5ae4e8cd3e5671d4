// The process-wide Xlib error handlers of the window.
#include "ui/toolkit/x11/x_errors.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/base/utf8.hpp"
#include "engine/base/write_all.hpp"
#include "ui/toolkit/x11/shm_segments.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace ui::toolkit::x11::x_errors {

namespace {

std::mutex g_lost_mu;
LostHandler g_on_lost;
std::atomic<std::uint64_t> g_window{0};
std::atomic<std::uint64_t> g_drawable{0};
std::atomic<bool> g_watching{false};
std::atomic<bool> g_window_gone{false};
std::atomic<bool> g_reported{false};
std::atomic<unsigned long> g_trapped_from{0};
std::atomic<bool> g_trap_refused{false};

// The resources made for the window and the errors held until the window
// is known. Never held around a call into Xlib: the error handler takes it
// on whichever thread Xlib calls it.
std::mutex g_made_mu;
std::vector<std::uint64_t> g_made;
// An error as the handler keeps it until the window it may be about is
// known.
struct Held {
    Error error;
    int request = 0;
    int minor = 0;
};
std::vector<Held> g_held;

// Past stdio, whose lock a thread stuck in Xlib may hold.
void write_now(std::string_view text) { (void)engine::base::write_all(STDERR_FILENO, text); }

[[noreturn]] void lost() {
    shm_segments::remove_unmarked();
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

void act(Display* display, Verdict verdict, const Held& e) {
    switch (verdict) {
        case Verdict::WindowGone:
            if (!g_window_gone.exchange(true)) write_now(WINDOW_GONE_LINE);
            break;
        case Verdict::Ignore: break;
        case Verdict::Caught: g_trap_refused.store(true); break;
        case Verdict::Report:
            if (!g_reported.exchange(true)) {
                // Reads Xlib's local error database; sends no request.
                char text[256] = {};
                if (display != nullptr) XGetErrorText(display, e.error.code, text, sizeof text);
                write_now(protocol_error_line(text, e.request, e.minor));
            }
            break;
    }
}

Watch watch_now(std::span<const std::uint64_t> made) {
    return Watch{OwnWindow{g_window.load(), g_drawable.load()}, g_watching.load(), g_window_gone.load(), made,
                 g_trapped_from.load()};
}

int on_error(Display* display, XErrorEvent* event) {
    const Held e{Error{event->resourceid, event->error_code, event->serial}, event->request_code, event->minor_code};
    std::vector<std::uint64_t> made;
    {
        std::lock_guard lock(g_made_mu);
        // Before the window is watched its id is not known here, and the
        // server may have destroyed it already: the errors of the requests
        // that made it wait until they can be judged.
        if (g_window.load() == 0) {
            g_held.push_back(e);
            return 0;
        }
        made = g_made;
    }
    act(display, judge(e.error, watch_now(made)), e);
    return 0;
}

}  // namespace

Verdict judge(const Error& error, const Watch& watch) {
    if (watch.trapped_from != 0 && error.serial >= watch.trapped_from) return Verdict::Caught;
    const OwnWindow& own = watch.own;
    const bool ours = error.resource != 0 && (error.resource == own.window || error.resource == own.drawable);
    const bool made = error.resource != 0 && std::ranges::find(watch.made, error.resource) != watch.made.end();
    // Such a resource fails once the window it was made for is gone (a GC
    // asked for on a window destroyed meanwhile was never made, so freeing
    // it fails too).
    if (made && !ours) return watch.gone || !watch.watching ? Verdict::Ignore : Verdict::Report;
    const bool gone_kind =
        error.code == BAD_WINDOW || error.code == BAD_DRAWABLE || error.code >= FIRST_EXTENSION_ERROR;
    if (!ours || !gone_kind) return Verdict::Report;
    return watch.watching ? Verdict::WindowGone : Verdict::Ignore;
}

std::string protocol_error_line(std::string_view text, int major, int minor) {
    std::string line = "vorlix: 화면 서버가 요청을 거절했습니다: ";
    engine::base::push_sanitized(text, line);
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
    std::vector<Held> held;
    std::vector<std::uint64_t> made;
    {
        std::lock_guard lock(g_made_mu);
        g_window.store(own.window);
        g_drawable.store(own.drawable);
        g_watching.store(own.window != 0);
        held = std::exchange(g_held, {});
        made = g_made;
    }
    for (const Held& e : held) act(static_cast<Display*>(display), judge(e.error, watch_now(made)), e);
}

void unwatch() { g_watching.store(false); }

bool window_gone() { return g_window_gone.load(); }

void own(std::uint64_t resource) {
    if (resource == 0) return;
    std::lock_guard lock(g_made_mu);
    g_made.push_back(resource);
}

void disown(std::uint64_t resource) {
    std::lock_guard lock(g_made_mu);
    if (const auto it = std::ranges::find(g_made, resource); it != g_made.end()) g_made.erase(it);
}

RequestTrap::RequestTrap(void* display) : display_(display) {
    g_trap_refused.store(false);
    g_trapped_from.store(NextRequest(static_cast<Display*>(display_)));
}

RequestTrap::~RequestTrap() { g_trapped_from.store(0); }

bool RequestTrap::refused() {
    XSync(static_cast<Display*>(display_), False);
    return g_trap_refused.load();
}

}  // namespace ui::toolkit::x11::x_errors
