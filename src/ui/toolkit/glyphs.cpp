// The glyph range lists of the atlas.
#include "ui/toolkit/glyphs.hpp"

#include <algorithm>
#include <utility>

#include "ui/program_characters.inc"

namespace ui::toolkit {

namespace {

// Every size: Latin and the replacement character that stands in for bytes
// that are no text.
constexpr std::array<std::pair<ImWchar, ImWchar>, 2> BASE{{
    {0x0020, 0x00FF},  // Basic Latin and Latin-1
    {0xFFFD, 0xFFFD},
}};

// The sizes of untrusted text also get what names and messages commonly hold.
constexpr std::array<std::pair<ImWchar, ImWchar>, 6> SYMBOLS{{
    {0x2000, 0x206F},  // general punctuation: — … · ‘ ’ “ ”
    {0x2190, 0x21FF},  // arrows
    {0x2460, 0x24FF},  // enclosed numbers
    {0x25A0, 0x25FF},  // geometric shapes
    {0x2713, 0x2717},  // ticks and crosses
    {0x3000, 0x303F},  // CJK punctuation
}};

constexpr std::array<std::pair<ImWchar, ImWchar>, 3> HANGUL{{
    {0x1100, 0x11FF},  // jamo
    {0x3130, 0x318F},  // compatibility jamo
    {0xAC00, 0xD7A3},  // syllables
}};

void add(std::vector<ImWchar>& out, ImWchar lo, ImWchar hi) {
    out.push_back(lo);
    out.push_back(hi);
}

}  // namespace

GlyphPlan glyph_plan() {
    GlyphPlan plan;
    for (const auto& [lo, hi] : BASE) add(plan.full, lo, hi);
    for (const auto& [lo, hi] : SYMBOLS) add(plan.full, lo, hi);
    for (const auto& [lo, hi] : HANGUL) add(plan.full, lo, hi);
    plan.full.push_back(0);

    const auto& chars = program_characters();
    if (chars.empty()) {
        plan.own = plan.full;
        return plan;
    }
    for (const auto& [lo, hi] : BASE) add(plan.own, lo, hi);
    for (const ImWchar c : chars) add(plan.own, c, c);
    plan.own.push_back(0);
    return plan;
}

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

}  // namespace ui::toolkit
