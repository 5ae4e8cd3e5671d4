// X's key symbols, codes and modifier masks for the window's keys.
#include "ui/toolkit/x11/x_keys.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace ui::toolkit::x11::x_keys {

namespace {

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code point of a key symbol; 0 for none.
std::uint32_t code_point_of(std::uint32_t sym) {
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return sym;
    // Symbols made from a code point: the code point plus 0x01000000.
    if (sym >= 0x01000100 && sym <= 0x0110FFFF) {
        const std::uint32_t c = sym - 0x01000000;
        return c >= 0xD800 && c <= 0xDFFF ? 0 : c;
    }
    // The keypad's characters sit 0xFF80 above ASCII.
    if (sym >= XK_KP_Multiply && sym <= XK_KP_9) return sym - 0xFF80;
    switch (sym) {
        case XK_KP_Space:
            return ' ';
        case XK_KP_Equal:
            return '=';
        case XK_BackSpace:
        case XK_Tab:
        case XK_Linefeed:
        case XK_Clear:
        case XK_Return:
        case XK_Escape:
        case XK_Delete:
            return sym & 0x7F;
        case XK_KP_Tab:
            return '\t';
        case XK_KP_Enter:
            return '\r';
        default:
            return 0;
    }
}

}  // namespace

static_assert(SHIFT_MASK == ShiftMask && LOCK_MASK == LockMask && CONTROL_MASK == ControlMask &&
              MOD1_MASK == Mod1Mask && MOD2_MASK == Mod2Mask && MOD4_MASK == Mod4Mask);

std::string text_of(std::uint32_t keysym) {
    std::string out;
    if (const std::uint32_t c = code_point_of(keysym); c != 0) append_utf8(out, c);
    return out;
}

XKey key_of(void* display, int keycode, std::uint32_t state) {
    XKey key;
    key.keycode = static_cast<std::uint16_t>(keycode >= 0 && keycode <= 0xFFFF ? keycode : 0);
    key.state = state;
    if (display == nullptr || keycode < 8 || keycode > 255) return key;
    // Xlib's own lookup of a key event's symbol (Shift, Lock and the
    // keypad under Num Lock); its text is in the locale's encoding, so the
    // text is made from the symbol instead.
    XKeyEvent event{};
    event.type = KeyPress;
    event.display = static_cast<Display*>(display);
    event.keycode = static_cast<unsigned int>(keycode);
    event.state = key.state;
    KeySym sym = NoSymbol;
    char ignored[16];
    (void)XLookupString(&event, ignored, sizeof ignored, &sym, nullptr);
    key.keysym = static_cast<std::uint32_t>(sym);
    key.text = text_of(key.keysym);
    if (sym != NoSymbol) {
        if (const char* name = XKeysymToString(sym); name != nullptr) key.name = name;
    }
    return key;
}

}  // namespace ui::toolkit::x11::x_keys
