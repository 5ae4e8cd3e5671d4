// The glyph sets of the atlas's sizes.
#include "ui/toolkit/text/glyphs.hpp"

#include <imgui_internal.h>

#include <array>
#include <utility>

#include "ui/program_characters.inc"

namespace ui::toolkit::text {

namespace {

// Every size: Latin, the ellipsis that cut texts end with, and the
// replacement character that stands in for bytes that are no text and for
// characters no face has.
constexpr std::array<std::pair<ImWchar, ImWchar>, 3> BASE{{
    {0x0020, 0x00FF},  // Basic Latin and Latin-1
    {0x2026, 0x2026},
    {0xFFFD, 0xFFFD},
}};

}  // namespace

const std::vector<ImWchar>& program_characters() {
    static const std::vector<ImWchar> chars = [] {
        std::vector<ImWchar> out;
        for (const unsigned short c : PROGRAM_CHARACTERS) {
            if (c != 0) out.push_back(static_cast<ImWchar>(c));
        }
        return out;
    }();
    return chars;
}

bool drawable(unsigned c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c <= 0xFFFF;
}

GlyphSet::GlyphSet() {
    for (const auto& [lo, hi] : BASE) {
        for (unsigned c = lo; c <= hi; ++c) bits_.set(c);
    }
    for (const ImWchar c : program_characters()) bits_.set(c);
    // Latin-1's own control characters stay out: they have no shape.
    for (unsigned c = 0x7F; c < 0xA0; ++c) bits_.reset(c);
}

std::size_t GlyphSet::add_text(std::string_view text) {
    std::size_t added = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        unsigned c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        p += n > 0 ? n : 1;
        if (!drawable(c) || bits_.test(c)) continue;
        bits_.set(c);
        ++added;
    }
    return added;
}

std::size_t GlyphSet::add_all(const GlyphSet& other) {
    const std::size_t before = bits_.count();
    bits_ |= other.bits_;
    return bits_.count() - before;
}

std::vector<ImWchar> GlyphSet::ranges() const {
    std::vector<ImWchar> out;
    unsigned c = 1;
    while (c < 0x10000) {
        if (!bits_.test(c)) {
            ++c;
            continue;
        }
        const unsigned lo = c;
        while (c + 1 < 0x10000 && bits_.test(c + 1)) ++c;
        out.push_back(static_cast<ImWchar>(lo));
        out.push_back(static_cast<ImWchar>(c));
        ++c;
    }
    out.push_back(0);
    return out;
}

}  // namespace ui::toolkit::text
