// A key of the window in X's own terms, as a screen reader matches its
// commands: GLFW reports the X key code (as its scancode) and the modifier
// state it read from the X event; the key symbol comes from the display's
// keymap under that state, as any X client looks it up.
#pragma once

#include <cstdint>
#include <string>

namespace ui::toolkit::x11::x_keys {

struct XKey {
    std::uint32_t keysym = 0;   // 0 (NoSymbol) when the keymap has none
    std::uint16_t keycode = 0;
    std::uint32_t state = 0;    // X's modifier mask
    std::string text;           // what the key symbol types, in UTF-8
    std::string name;           // the key symbol's name; empty for none
    bool operator==(const XKey&) const = default;
};

// The character a key symbol types, in UTF-8: Latin-1 and the symbols that
// carry a Unicode code point, the keypad's characters and the control
// characters of BackSpace, Tab, Return, Escape and Delete; empty for the rest.
std::string text_of(std::uint32_t keysym);

// X's modifier masks, for the window's callbacks to build a state from.
inline constexpr std::uint32_t SHIFT_MASK = 1U << 0;
inline constexpr std::uint32_t LOCK_MASK = 1U << 1;
inline constexpr std::uint32_t CONTROL_MASK = 1U << 2;
inline constexpr std::uint32_t MOD1_MASK = 1U << 3;  // Alt
inline constexpr std::uint32_t MOD2_MASK = 1U << 4;  // Num Lock
inline constexpr std::uint32_t MOD4_MASK = 1U << 6;  // Super

// The key of the code, under X's modifier mask `state`, on the display (an
// Xlib Display*). Reads the keymap Xlib keeps; no round trip after the first.
XKey key_of(void* display, int keycode, std::uint32_t state);

}  // namespace ui::toolkit::x11::x_keys
