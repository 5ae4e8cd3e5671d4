// Key presses restamped, the root's size and a change of its resources
// noted as Xlib converts the events off the wire; the declared density
// read from the resources.
#include "ui/toolkit/x11/x_watch.hpp"

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/toolkit/x11/wire_events.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

namespace ui::toolkit::x11::x_watch {

namespace {

constexpr std::array<int, 3> WATCHED = {KeyPress, ConfigureNotify, PropertyNotify};

// Written on the main thread before the events are watched and after they
// no longer are; read by the watcher under the display's lock.
struct Watched {
    Display* display = nullptr;
    bool watching = false;
    Window window = 0;
    Window root = 0;
};
Watched g_watched;

// The time each key's last press was given; only the watcher touches it,
// one call at a time under the display's lock.
std::array<unsigned long, 256> g_last_press{};

std::atomic<int> g_width{0};
std::atomic<int> g_height{0};
std::atomic<bool> g_screen_changed{false};
std::atomic<bool> g_resources_changed{false};

// Runs inside Xlib with the display locked: restamps a press of the own
// window, notes the root's size and a change of its resources.
bool on_event(void*, void* event) {
    auto* re = static_cast<XEvent*>(event);
    if (re->type == KeyPress && re->xkey.window == g_watched.window) {
        unsigned long& last = g_last_press[re->xkey.keycode & 0xFFU];
        re->xkey.time = press_time(re->xkey.time, last);
        last = re->xkey.time;
    } else if (re->type == ConfigureNotify && re->xconfigure.window == g_watched.root) {
        g_width.store(re->xconfigure.width);
        g_height.store(re->xconfigure.height);
        g_screen_changed.store(true);
    } else if (re->type == PropertyNotify && re->xproperty.window == g_watched.root &&
               re->xproperty.atom == XA_RESOURCE_MANAGER) {
        g_resources_changed.store(true);
    }
    return true;
}

}  // namespace

unsigned long press_time(unsigned long time, unsigned long last) {
    if (last == 0) return time;
    const unsigned long ahead = time - last;
    if (ahead > 0 && ahead < (1UL << 31)) return time;
    return last + 1;
}

void start(void* display, std::uint64_t window) {
    auto* d = static_cast<Display*>(display);
    if (d == nullptr || window == 0 || g_watched.watching) return;
    const Window root = DefaultRootWindow(d);
    // The root's changes of size and of its properties, besides what this
    // client selects there.
    XWindowAttributes attrs{};
    const long selected = XGetWindowAttributes(d, root, &attrs) != 0 ? attrs.your_event_mask : 0;
    XSelectInput(d, root, selected | StructureNotifyMask | PropertyChangeMask);
    // Asked once it is selected, so that no change is missed in between.
    Window parent = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (XGetGeometry(d, root, &parent, &x, &y, &width, &height, &border, &depth) == 0) {
        width = static_cast<unsigned>(DisplayWidth(d, DefaultScreen(d)));
        height = static_cast<unsigned>(DisplayHeight(d, DefaultScreen(d)));
    }
    g_width.store(static_cast<int>(width));
    g_height.store(static_cast<int>(height));
    g_screen_changed.store(false);
    g_resources_changed.store(false);
    // No event is converted on another thread while the watch begins.
    XLockDisplay(d);
    g_last_press.fill(0);
    g_watched = Watched{d, true, static_cast<Window>(window), root};
    for (const int type : WATCHED) wire_events::watch(d, type, on_event, nullptr);
    XUnlockDisplay(d);
}

void stop() {
    Display* d = g_watched.display;
    if (!g_watched.watching) return;
    // The next window, on a connection of its own, is watched anew.
    XLockDisplay(d);
    for (const int type : WATCHED) wire_events::unwatch(d, type, on_event, nullptr);
    g_watched = Watched{};
    XUnlockDisplay(d);
    g_width.store(0);
    g_height.store(0);
}

ScreenSize screen_size() { return ScreenSize{g_width.load(), g_height.load()}; }

bool take_screen_changed() { return g_screen_changed.exchange(false); }

bool take_resources_changed() { return g_resources_changed.exchange(false); }

std::optional<float> declared_scale(void* display) {
    auto* d = static_cast<Display*>(display);
    if (d == nullptr) return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, 0, 1L << 24, False, XA_STRING, &type, &format,
                           &count, &after, &data) != Success) {
        return std::nullopt;
    }
    if (data == nullptr) return std::nullopt;
    const std::string resources(reinterpret_cast<const char*>(data), format == 8 ? count : 0);
    XFree(data);
    std::optional<float> scale;
    XrmInitialize();
    if (XrmDatabase db = XrmGetStringDatabase(resources.c_str())) {
        char* kind = nullptr;
        XrmValue value{};
        if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &kind, &value) != 0 && kind != nullptr &&
            std::string_view(kind) == "String" && value.addr != nullptr) {
            char* end = nullptr;
            const float dpi = std::strtof(value.addr, &end);
            if (end != value.addr && dpi > 0.0F) scale = dpi / 96.0F;
        }
        XrmDestroyDatabase(db);
    }
    return scale;
}

}  // namespace ui::toolkit::x11::x_watch
