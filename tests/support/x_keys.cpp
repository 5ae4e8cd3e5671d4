/*
 * Drives keyboard and pointer input through the XTEST extension. has_key_strokes reports whether
 * the server offers it, tap builds a press-and-release sequence optionally wrapped in Shift, and
 * send_strokes replays such a sequence with KEYBOARD_STEP_MS between strokes.
 */
#include "support/x_keys.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace testutil {

bool has_key_strokes(XDisplay* d) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(d, &event_base, &error_base, &major, &minor) != 0;
}

std::vector<KeyStroke> tap(unsigned long keysym, bool shift) {
    std::vector<KeyStroke> out;
    // Shift goes down first and up last, so tap(XK_a, true) gives Shift down, a down, a up, Shift
    // up.
    if (shift) out.push_back({XK_Shift_L, true});
    out.push_back({keysym, true});
    out.push_back({keysym, false});
    if (shift) out.push_back({XK_Shift_L, false});
    return out;
}

void send_strokes(XDisplay* d, const std::vector<KeyStroke>& strokes) {
    bool first = true;
    for (const KeyStroke& s : strokes) {
        // The server holds each back a moment after the one before it.
        const unsigned long delay = first ? 0 : KEYBOARD_STEP_MS;
        // The keysym is mapped to a keycode through the server's current keyboard map. The delay
        // is in milliseconds.
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, s.keysym), s.down ? True : False, delay);
        first = false;
    }
    XFlush(d);
}

void move_pointer(XDisplay* d, int x, int y) {
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    // XSync waits for the server, so the pointer has moved when this returns.
    XSync(d, False);
}

}  // namespace testutil
