// The glyph range lists of the atlas.
#include "ui/toolkit/glyphs.hpp"

#include <algorithm>
#include <utility>

namespace ui::toolkit {

namespace {

constexpr std::array<std::pair<ImWchar, ImWchar>, 8> COMMON{{
    {0x0020, 0x00FF},  // Basic Latin and Latin-1
    {0x2000, 0x206F},  // general punctuation: — … · ‘ ’ “ ”
    {0x2190, 0x21FF},  // arrows
    {0x2460, 0x24FF},  // enclosed numbers
    {0x25A0, 0x25FF},  // geometric shapes
    {0x2713, 0x2717},  // ticks and crosses
    {0x3000, 0x303F},  // CJK punctuation
    {0xFFFD, 0xFFFD},  // the replacement character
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
    for (const auto& [lo, hi] : COMMON) add(plan.full, lo, hi);
    for (const auto& [lo, hi] : HANGUL) add(plan.full, lo, hi);
    plan.full.push_back(0);

    const auto& chars = program_characters();
    if (chars.empty()) {
        plan.own = plan.full;
        return plan;
    }
    for (const auto& [lo, hi] : COMMON) add(plan.own, lo, hi);
    for (const ImWchar c : chars) add(plan.own, c, c);
    plan.own.push_back(0);
    return plan;
}

const std::vector<ImWchar>& program_characters() {
    static const std::vector<ImWchar> chars;
    return chars;
}

}  // namespace ui::toolkit
