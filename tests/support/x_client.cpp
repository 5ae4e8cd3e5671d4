/*
 * Test-side Xlib helpers that find the program's top-level window by its class hint and then act
 * on it as a window manager or another client would: a WM_DELETE_WINDOW request, destruction, a
 * client kill, synthetic wheel clicks, and a pixel comparison against a canvas drawn in process.
 * Each takes an already open display and flushes or syncs its requests before returning.
 */
#include "support/x_client.hpp"

#include <cstdio>
#include <cstring>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testutil {

std::optional<XWindowId> find_vorlix_window(XDisplay* d) {
    ::Window root_ret = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n) == 0) return std::nullopt;
    std::optional<XWindowId> found;
    // Only direct children of the root are examined. The first viewable one with class "Vorlix"
    // wins, and unmapped windows are passed over.
    for (unsigned int i = 0; i < n && !found; ++i) {
        XClassHint hint{};
        if (XGetClassHint(d, children[i], &hint) != 0) {
            if (hint.res_class != nullptr && std::strcmp(hint.res_class, "Vorlix") == 0) {
                XWindowAttributes attrs{};
                if (XGetWindowAttributes(d, children[i], &attrs) != 0 && attrs.map_state == IsViewable) {
                    found = children[i];
                }
            }
            // XGetClassHint allocates both strings, and they are freed with XFree whether or not
            // they matched.
            if (hint.res_name != nullptr) XFree(hint.res_name);
            if (hint.res_class != nullptr) XFree(hint.res_class);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

std::optional<XWindowId> wait_for_vorlix_window(XDisplay* d, const std::function<bool()>& alive,
                                                std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // alive is checked on every round, so a program that exits ends the wait early. The window is
    // looked for every 50 ms until limit passes.
    while (std::chrono::steady_clock::now() < end && alive()) {
        if (auto w = find_vorlix_window(d)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

void request_close(XDisplay* d, XWindowId w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    // data.l[0] names the protocol atom and l[1] carries the timestamp, with format 32 as
    // WM_PROTOCOLS messages use.
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
}

void destroy_window(XDisplay* d, XWindowId w) {
    XDestroyWindow(d, w);
    // XSync waits until the server has handled the request, so the window is gone when this
    // returns.
    XSync(d, False);
}

void kill_client(XDisplay* d, XWindowId w) {
    // XKillClient closes the connection of the client that created w, taking all of its resources,
    // not only w.
    XKillClient(d, w);
    XSync(d, False);
}

void send_wheel(XDisplay* d, XWindowId w, int x, int y, unsigned button) {
    int root_x = x;
    int root_y = y;
    ::Window child = 0;
    (void)XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
    for (const int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = d;
        e.xbutton.window = w;
        e.xbutton.root = DefaultRootWindow(d);
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.x_root = root_x;
        e.xbutton.y_root = root_y;
        e.xbutton.button = button;
        e.xbutton.same_screen = True;
        // Each event is delivered to clients selecting the matching mask on w. Sent events carry
        // the send_event flag, so a client can tell them from real input.
        XSendEvent(d, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XFlush(d);
}

long pixels_differing(XDisplay* d, XWindowId w, ui::toolkit::raster::PixelRect part,
                      const std::vector<std::uint32_t>& shot, int shot_width, std::string& first) {
    // An empty or inverted rectangle compares nothing and returns 0.
    if (part.x1 <= part.x0 || part.y1 <= part.y0) return 0;
    XImage* image = XGetImage(d, w, part.x0, part.y0, static_cast<unsigned>(part.x1 - part.x0),
                              static_cast<unsigned>(part.y1 - part.y0), AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    long n = 0;
    for (int y = part.y0; y < part.y1; ++y) {
        for (int x = part.x0; x < part.x1; ++x) {
            // Only the low 24 bits are compared. XGetPixel takes coordinates relative to the
            // image, whose origin is the top-left of part.
            const auto shown = static_cast<std::uint32_t>(XGetPixel(image, x - part.x0, y - part.y0) & 0xFFFFFFUL);
            // shot is indexed in window coordinates, so (3, 2) on a canvas 100 wide is element
            // 203. part must lie within shot.
            const std::uint32_t drawn = shot[static_cast<std::size_t>(y * shot_width + x)] & 0xFFFFFFU;
            if (shown == drawn) continue;
            // Only the first differing pixel is described, and first is left untouched when none
            // differ.
            if (n++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d) shows %06X, drew %06X", x, y, shown, drawn);
                first = text;
            }
        }
    }
    XDestroyImage(image);
    return n;
}

}  // namespace testutil
