// A key of the window in X's own terms, as a screen reader matches its
// commands: GLFW reports the X key code (as its scancode) and the modifier
// state it read from the X event; the key symbol comes from the display's
// keymap under that state, as any X client looks it up.
#pragma once

#include <cstdint>
#include <string>

namespace ui::toolkit::x_keys {

struct XKey {
    std::uint32_t keysym = 0;   // 0 (NoSymbol) when the keymap has none
    std::uint16_t keycode = 0;
    std::uint32_t state = 0;    // X's modifier mask
    std::string text;           // what the key symbol types, in UTF-8
    std::string name;           // the key symbol's name; empty for none
    bool operator==(const XKey&) const = default;
};

// GLFW's modifier bits (lock keys included) as X's modifier mask: Shift,
// Lock, Control, Mod1 (Alt), Mod2 (Num Lock) and Mod4 (Super), the masks
// GLFW made them from.
std::uint32_t x_state(int glfw_mods);

// The character a key symbol types, in UTF-8: Latin-1 and the symbols that
// carry a Unicode code point, the keypad's characters and the control
// characters of BackSpace, Tab, Return, Escape and Delete; empty for the rest.
std::string text_of(std::uint32_t keysym);

// The key of the code, under the modifiers GLFW gave, on the display (an
// Xlib Display*). Reads the keymap Xlib keeps; no round trip after the first.
XKey key_of(void* display, int keycode, int glfw_mods);

}  // namespace ui::toolkit::x_keys
