// The window manager's check on the root window, looked at before GLFW starts.
#include "ui/toolkit/x11/wm_check.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ui::toolkit::x11 {

namespace {

// The window named by `w`'s check property; 0 when it has none, or when
// `w` is gone (its error is this connection's own, ignored).
Window named_by(Display* d, Window w, Atom check) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
        named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return named;
}

int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

void CloseDisplay::operator()(_XDisplay* display) const {
    if (display != nullptr) XCloseDisplay(reinterpret_cast<Display*>(display));
}

HeldDisplay drop_stale_wm_check() {
    HeldDisplay held(reinterpret_cast<_XDisplay*>(XOpenDisplay(nullptr)));
    Display* d = reinterpret_cast<Display*>(held.get());
    if (d == nullptr) return held;
    // Only_if_exists: a display where no client ever named the check has none.
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check != 0) {
        // Errors of these requests (the named window being gone) are
        // expected, and this connection's alone: the program's handler
        // would report them.
        XSync(d, False);
        const auto handler = XSetErrorHandler(ignore_error);
        XGrabServer(d);
        const Window root = DefaultRootWindow(d);
        const Window named = named_by(d, root, check);
        if (named != 0 && named_by(d, named, check) != named) XDeleteProperty(d, root, check);
        XUngrabServer(d);
        XSync(d, False);
        XSetErrorHandler(handler);
    }
    return held;
}

}  // namespace ui::toolkit::x11
