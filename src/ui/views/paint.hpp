// Small drawing and layout helpers the views share over ImGui: colours with
// the style's alpha, labels in a size and colour, rows with items centred
// on one line, frames with a fill behind their content, the right edge of
// the current region, and scroll areas that shrink to their content.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/theme/theme.hpp"
#include "ui/toolkit/access/a11y.hpp"
#include "ui/toolkit/font_stack.hpp"

namespace ui::views {

namespace a11y = toolkit::a11y;
using theme::Color;
using toolkit::Family;
using toolkit::FontId;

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

// The text as the accessibility record carries it: as drawn (composed).
std::string as_drawn(std::string_view text);
// A widget's description, its text as drawn.
a11y::Node described(a11y::Role role, std::string_view text, bool enabled, std::optional<bool> toggled, bool focusable,
                     ImGuiID id, ImVec2 min, ImVec2 max);
// Records the item just drawn by ImGui itself in the accessibility record.
void describe_last_item(a11y::Role role, std::string_view text, std::optional<bool> toggled);
// Whether a click through accessibility reached the widget `id` in this
// frame (never while the scope is disabled).
bool accessibility_click(ImGuiID id);

// The page's notice (a11y::Role::Notice), under `key` in the current id
// scope: what a screen reader speaks as the page opens, taken from texts
// the page draws. A notice that repeats speaks its changed text again
// (progress); any other speaks once, when it appears.
void page_notice(std::string_view key, std::string_view name, std::string_view text, bool repeats = false);

// The nodes recorded while it lives belong to a group named `name` over the
// current window (a11y::Role::Group).
class AccessGroup {
public:
    explicit AccessGroup(std::string_view name);
    ~AccessGroup();
    AccessGroup(const AccessGroup&) = delete;
    AccessGroup& operator=(const AccessGroup&) = delete;
};

// The texts recorded while it lives are one text (a11y::Record::join_texts).
class OneText {
public:
    OneText();
    ~OneText();
    OneText(const OneText&) = delete;
    OneText& operator=(const OneText&) = delete;

private:
    std::size_t from_ = 0;
};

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

// Extra vertical space on top of the item spacing.
void space(float height);

// The width from the cursor to the current region's right edge.
float avail_width();
// The height from the cursor to the current region's bottom (the window's).
float avail_height();

// Lays out a region whose right edge is `right` (screen x): wrapping and the
// available width end there until the scope ends.
class RightEdge {
public:
    explicit RightEdge(float right);
    ~RightEdge();
    RightEdge(const RightEdge&) = delete;
    RightEdge& operator=(const RightEdge&) = delete;

private:
    float work_ = 0;
    float content_ = 0;
};

// One horizontal line of items of known sizes, each centred on the line.
class Row {
public:
    // From the cursor, `height` high.
    explicit Row(float height);
    // Puts the cursor where the next item of this size goes.
    void next(float width, float height);
    // Skips to screen x `x` (for a group at the right end).
    void jump_to(float x);
    void gap(float width) { x_ += width; }
    float x() const { return x_; }
    float top() const { return top_; }
    float height() const { return height_; }
    // Ends the line: the cursor goes below it.
    ~Row();
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

private:
    float left_ = 0;
    float top_ = 0;
    float x_ = 0;
    float height_ = 0;
    bool first_ = true;
};

// The look of a frame drawn behind its content.
struct FrameLook {
    float left = 0, right = 0, top = 0, bottom = 0;  // inner margins
    Color fill;
    std::optional<toolkit::Stroke> stroke;
    float rounding = 0;
    bool full_width = false;  // the frame spans the available width
};

// Content drawn between the constructor and the destructor sits inside the
// frame's margins; the frame is painted behind it once its size is known.
class Frame {
public:
    explicit Frame(const FrameLook& look);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

private:
    FrameLook look_;
    ImVec2 start_;
    float right_ = 0;
    ImDrawListSplitter splitter_;
    std::optional<RightEdge> edge_;
};

// Extends ImGui's BeginChild: a height that reaches zero or less means
// "fill" there, so computed heights are kept at 1 or more.
bool begin_child(const char* id, float width, float height, ImGuiWindowFlags flags = 0);

// The content height of the window being drawn, from its first item to the
// bottom of its lowest item.
float content_height();

// A vertical scroll area at most `max_height` high that shrinks to its
// content (at least `min_height`), measured in the previous frame; a change
// asks for another frame so that the picture settles at once.
void scroll_area(const char* id, float max_height, float min_height, const std::function<void()>& body,
                 ImGuiWindowFlags flags = 0);

// Asks the window for one more frame (a measured size changed).
void request_frame();

}  // namespace ui::views
