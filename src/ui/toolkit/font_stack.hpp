// The stack that switches ImGui's current font to a size and a family of
// the current context's baked fonts (ui::toolkit::current), and text
// measured in them.
#pragma once

#include <optional>
#include <string_view>

#include "ui/toolkit/text/fonts.hpp"

namespace ui::toolkit {

// Makes `id` ImGui's current font until the matching pop_font. Calls nest.
// Requires a current toolkit context (ui::toolkit::current) with built fonts;
// without them ImGui's current font stays and only its size changes.
void push_font(text::FontId id);
// The font of the current style's text style.
void push_text_style(text::TextStyle style);
// A text style's size in another family (titles use the strong family).
void push_text_style(text::TextStyle style, text::Family family);
void pop_font();
// The font of the innermost push_font; none outside every push.
std::optional<text::FontId> pushed_font();

// The size of `text` laid out without wrapping in `id`.
struct TextSize {
    float width = 0.0F;
    float height = 0.0F;
};
TextSize measure(text::FontId id, std::string_view text);

// Scope guard for push_font / pop_font.
class FontScope {
public:
    explicit FontScope(text::FontId id) { push_font(id); }
    explicit FontScope(text::TextStyle style) { push_text_style(style); }
    FontScope(text::TextStyle style, text::Family family) { push_text_style(style, family); }
    ~FontScope() { pop_font(); }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

}  // namespace ui::toolkit
