// Which glyphs are baked at which sizes. Untrusted text (file names, paths,
// error texts) may hold any Hangul syllable, so the sizes that draw it get
// the whole Hangul block; every other size gets Latin, punctuation and the
// characters of the program's own strings, which keeps the atlas small and
// the first frame fast.
#pragma once

#include <imgui.h>

#include <array>
#include <vector>

#include "ui/toolkit/fonts.hpp"

namespace ui::toolkit {

struct BakeSize {
    Family family;
    float size;
    bool full_hangul;
};

// Sizes between two baked ones are drawn by scaling the next larger one.
inline constexpr std::array<BakeSize, 13> BAKE_SIZES{{
    {Family::Proportional, 12.0F, true},
    {Family::Proportional, 14.0F, true},
    {Family::Proportional, 16.0F, false},
    {Family::Proportional, 18.0F, false},
    {Family::Proportional, 22.0F, false},
    {Family::Proportional, 34.0F, false},
    {Family::Strong, 12.0F, false},
    {Family::Strong, 14.0F, false},
    {Family::Strong, 16.0F, false},
    {Family::Strong, 18.0F, false},
    {Family::Strong, 22.0F, false},
    {Family::Strong, 34.0F, false},
    {Family::Monospace, 13.0F, false},
}};

// Zero-terminated ImGui glyph range lists.
struct GlyphPlan {
    std::vector<ImWchar> full;  // Latin, punctuation, symbols and all of Hangul
    std::vector<ImWchar> own;   // Latin, punctuation, symbols and the program's characters
};

GlyphPlan glyph_plan();

// Every character above U+007F that the program's own strings use, sorted.
const std::vector<ImWchar>& program_characters();

}  // namespace ui::toolkit
