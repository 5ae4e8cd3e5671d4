// Key strokes made by the X server itself (its test extension), so that
// they reach a window along the path a keyboard's do: through the server's
// focus, keymap and autorepeat, and into the toolkit's event queue.
#pragma once

#include <vector>

#include "support/x_client.hpp"

namespace testutil {

struct KeyStroke {
    unsigned long keysym = 0;
    bool down = true;
    bool operator==(const KeyStroke&) const = default;
};

// Whether the server has the test extension.
bool has_key_strokes(XDisplay* d);

// A tap of the key: down and up, with Shift held around it when asked.
std::vector<KeyStroke> tap(unsigned long keysym, bool shift = false);

// The server stamps each stroke with its time in milliseconds; a keyboard
// never makes two strokes in the same millisecond. So the strokes of a
// burst are this far apart, as a fast typist's, still several to a frame
// (presses in one millisecond have a test of their own).
inline constexpr unsigned long KEYBOARD_STEP_MS = 2;

// Makes the strokes one after another, and sends them in one flush.
void send_strokes(XDisplay* d, const std::vector<KeyStroke>& strokes);

// Parks the pointer at a point of the screen.
void move_pointer(XDisplay* d, int x, int y);

}  // namespace testutil
