// Texts as the views draw them over ImGui: composed, in a font and colour
// of the theme (faded by the style's alpha), as labels, wrapped or cut
// with an ellipsis.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

#include "ui/theme/theme.hpp"
#include "ui/toolkit/access/a11y.hpp"
#include "ui/toolkit/font_stack.hpp"

namespace ui::views {

namespace a11y = toolkit::access::a11y;
using theme::Color;
using toolkit::text::Family;
using toolkit::text::FontId;

inline constexpr FontId BODY{14.0F, Family::Proportional};

// A text as ImGui draws it: composed to NFC (ui::composed), so a name
// stored decomposed shows whole, as a range of bytes ImGui takes (it reads
// a null end as "up to the terminating zero", so an empty text becomes an
// empty range over a real string). Make it while the font the text is drawn
// in is current: it notes the characters that font lacks, as drawn. It may
// hold the composed copy its range points into, so it stays where it is.
class DrawnText {
public:
    explicit DrawnText(std::string_view text);
    DrawnText(const DrawnText&) = delete;
    DrawnText& operator=(const DrawnText&) = delete;

    const char* begin() const { return text_.data(); }
    const char* end() const { return text_.data() + text_.size(); }
    std::string_view view() const { return text_; }

private:
    std::string storage_;
    std::string_view text_;
};
// The size of the text laid out without wrapping, as drawn (composed); an
// empty text is as high as one line and 0 wide.
toolkit::TextSize text_size(FontId font, std::string_view text);

// The colour as ImGui paints it, faded by the style's alpha (disabled scopes).
ImU32 paint(Color c);

// A text with its font and colour.
struct RichText {
    std::string text;
    FontId font = BODY;
    Color color;
};

// Labels: untrusted text is fine here, it is never a format or an id.
void label(std::string_view text, Color color, FontId font = BODY);
void label(const RichText& rich);
// Wraps at the current region's right edge.
void wrapped(std::string_view text, Color color, FontId font = BODY);
// One line cut with an ellipsis to the available width; the whole text as a
// tooltip while the pointer is over a cut one.
void truncated(std::string_view text, Color color, FontId font = BODY);

// How far the current font's glyphs reach below a line's top: its ascent
// to its descent, never less than the font size.
float line_glyph_height();
// The text on one line from `pos` in the current font and text colour, cut
// with an ellipsis at screen x `right`; `full_size` is its unwrapped size.
// Only the cut is clipped: every glyph keeps its whole height.
void ellipsis_text(ImVec2 pos, float right, const DrawnText& text, const ImVec2& full_size);

}  // namespace ui::views
