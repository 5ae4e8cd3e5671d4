// UTF-8 read the one way every layer reads it: decoded by the table of
// well-formed sequences, with controls and bidirectional formatting made
// harmless.
#include "engine/base/utf8.hpp"

#include <cstddef>

namespace engine::base {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// One step of decoding: a scalar value and the number of bytes it took, or,
// when `valid` is false, the length of the maximal invalid subsequence that
// starts at the position (always at least one byte).
struct Decoded {
    char32_t cp = 0;
    std::size_t len = 1;
    bool valid = false;
};

bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// Decodes the sequence at `pos` following the table of well-formed UTF-8
// byte sequences. A lead byte that can start no sequence is one invalid
// byte; a lead byte followed by a prefix of a valid sequence that breaks
// off (a wrong byte or the end of the text) makes that prefix one invalid
// subsequence, the breaking byte not included.
Decoded decode_at(std::string_view s, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return {b0, 1, true};

    std::size_t need = 0;     // continuation bytes after the lead
    unsigned char lo = 0x80;  // allowed range of the first continuation byte
    unsigned char hi = 0xBF;
    char32_t cp = 0;
    if (in(b0, 0xC2, 0xDF)) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (in(b0, 0xE0, 0xEF)) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong three-byte forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (in(b0, 0xF0, 0xF4)) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // no overlong four-byte forms
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {REPLACEMENT, 1, false};  // 80..C1, F5..FF
    }

    std::size_t len = 1;
    for (std::size_t i = 0; i < need; ++i) {
        if (pos + len >= s.size()) return {REPLACEMENT, len, false};
        const auto b = static_cast<unsigned char>(s[pos + len]);
        if (!(i == 0 ? in(b, lo, hi) : in(b, 0x80, 0xBF))) return {REPLACEMENT, len, false};
        cp = (cp << 6) | (b & 0x3F);
        ++len;
    }
    return {cp, len, true};
}

// The C0 and C1 controls with DEL (a terminal acts on U+009B and U+009D as
// it does on ESC [ and ESC ]), and the bidirectional embeddings, overrides
// and isolates.
bool replaced(char32_t cp) {
    return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

void push_utf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

void push_sanitized(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded d = decode_at(text, pos);
        if (!d.valid) {
            // Callers pass UTF-8; should raw bytes slip through anyway they
            // are never copied out, but shown as the replacement character.
            push_utf8(REPLACEMENT, out);
        } else if (replaced(d.cp)) {
            out.push_back('?');
        } else {
            out.append(text.substr(pos, d.len));
        }
        pos += d.len;
    }
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Decoded d = decode_at(bytes, pos);
        if (!d.valid) return false;
        pos += d.len;
    }
    return true;
}

}  // namespace engine::base
