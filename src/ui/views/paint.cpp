/*
 * Implements the shared drawing helpers over ImGui and its internal window state. Text passes
 * through DrawnText so that it is composed and its glyphs are noted before ImGui sees it, and
 * labels are reported to the current accessibility record through described and
 * describe_last_item. The scope types (RightEdge, Row, Frame, AccessGroup, OneText) change state
 * in their constructor and restore or finish it in their destructor, so they should end in reverse
 * order of creation, inside the window where they began. Frame paints its background into a lower
 * draw channel after its content is laid out. scroll_area keeps the previous frame's measured
 * content height in ImGui's state storage.
 */
#include "ui/views/paint.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/text/display_text.hpp"
#include "ui/toolkit/content_scale.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/access/a11y.hpp"

namespace ui::views {

DrawnText::DrawnText(std::string_view text) {
    static constexpr char EMPTY[] = "";
    text_ = composed(text, storage_);
    // An empty result returns before anything is noted, and the static literal gives a non-null
    // pointer that outlives this object.
    if (text_.empty()) {
        text_ = std::string_view(EMPTY, 0);
        return;
    }
    // Every text the views draw comes through here: characters the current
    // font has not baked yet are noted, and the atlas takes them before the
    // next frame.
    toolkit::note_drawn_text(text_);
}

// An empty text skips composing and measuring: it is 0 wide and font.size high, so BODY gives {0,
// 14}.
toolkit::TextSize text_size(FontId font, std::string_view text) {
    if (text.empty()) return toolkit::TextSize{0.0F, font.size};
    // The composed copy only has to live until measure returns, because only the size leaves this
    // function.
    std::string storage;
    return toolkit::measure(font, composed(text, storage));
}

ImU32 paint(Color c) { return ImGui::GetColorU32(c.packed()); }

std::string as_drawn(std::string_view text) { return composed(text); }

// This builder only fills fields from its arguments; only the label is transformed (composed), and
// the rect is taken from the two corners.
a11y::Node described(a11y::Role role, std::string_view text, bool enabled, std::optional<bool> toggled, bool focusable,
                     ImGuiID id, ImVec2 min, ImVec2 max) {
    a11y::Node node;
    node.role = role;
    node.label = as_drawn(text);
    node.enabled = enabled;
    node.toggled = toggled;
    node.focusable = focusable;
    node.id = id;
    node.rect = a11y::Rect{min.x, min.y, max.x, max.y};
    return node;
}

// This reads ImGui's last-item data, so it must be called right after the item it describes. An
// item is enabled unless the current item flags carry Disabled, and every role except Label is
// focusable.
void describe_last_item(a11y::Role role, std::string_view text, std::optional<bool> toggled) {
    a11y::current().add(described(role, text, !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled), toggled,
                                  role != a11y::Role::Label, ImGui::GetItemID(), ImGui::GetItemRectMin(),
                                  ImGui::GetItemRectMax()));
}

// The disabled flag is tested first, so a disabled scope never asks the record about id.
bool accessibility_click(ImGuiID id) {
    return !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) && a11y::current().clicked(id);
}

void page_notice(std::string_view key, std::string_view name, std::string_view text, bool repeats) {
    // The key is hashed as a byte range in the current id scope. An empty key uses a literal, so
    // the range starts at a real pointer even when key.data() is null.
    const char* begin = key.empty() ? "" : key.data();
    a11y::current().notice(as_drawn(name), as_drawn(text), ImGui::GetID(begin, begin + key.size()), repeats);
}

// The group takes the current window's id and its whole rect, not the cursor's region. Nodes added
// until the destructor's end_group belong to it.
AccessGroup::AccessGroup(std::string_view name) {
    const ImGuiWindow* w = ImGui::GetCurrentWindowRead();
    const ImRect r = w->Rect();
    a11y::current().begin_group(as_drawn(name), w->ID, a11y::Rect{r.Min.x, r.Min.y, r.Max.x, r.Max.y});
}

AccessGroup::~AccessGroup() { a11y::current().end_group(); }

// This remembers how many nodes the record held at construction, and the destructor joins the
// texts from that index on.
OneText::OneText() : from_(a11y::current().nodes().size()) {}

OneText::~OneText() { a11y::current().join_texts(from_); }

void label(std::string_view text, Color color, FontId font) {
    // The font is pushed before DrawnText is built, so that its note of missing glyphs refers to
    // the font the text is drawn in. The node gets the original text, and described composes it
    // again.
    toolkit::FontScope f(font);
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit::to_vec4(color));
    const DrawnText drawn(text);
    ImGui::TextUnformatted(drawn.begin(), drawn.end());
    ImGui::PopStyleColor();
    describe_last_item(a11y::Role::Label, text, std::nullopt);
}

void label(const RichText& rich) { label(rich.text, rich.color, rich.font); }

void wrapped(std::string_view text, Color color, FontId font) {
    // A wrap position of 0 wraps at the region's right edge, which RightEdge can move.
    ImGui::PushTextWrapPos(0.0F);
    label(text, color, font);
    ImGui::PopTextWrapPos();
}

// This scales the font's ascent-to-descent span from its baked size to the current size. For
// example, a font baked at 14 with ascent 13 and descent -4, drawn at 21, gives 17 × 1.5 = 25.5. A
// missing font or a baked size of 0 falls back to the size itself.
float line_glyph_height() {
    const ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    if (font == nullptr || font->FontSize <= 0) return size;
    return std::max(size, (font->Ascent - font->Descent) * (size / font->FontSize));
}

void ellipsis_text(ImVec2 pos, float right, const DrawnText& text, const ImVec2& full_size) {
    // The clip is as tall as the glyphs, not as the font size: the tails of
    // g, j, p, q, y and "/" reach below the size's box.
    const ImVec2 max(right, pos.y + line_glyph_height());
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, max, right, right, text.begin(), text.end(), &full_size);
}

// The item always takes the full available width (at least 1) and one font size in height, whether
// or not the text fits. A clipped item returns before it is described or drawn. The tooltip
// appears only when the unwrapped width exceeds that width and the item is hovered.
void truncated(std::string_view text, Color color, FontId font) {
    toolkit::FontScope f(font);
    const DrawnText drawn(text);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = std::max(avail_width(), 1.0F);
    const ImVec2 full = ImGui::CalcTextSize(drawn.begin(), drawn.end(), false);
    const ImRect bb(pos, ImVec2(pos.x + width, pos.y + ImGui::GetFontSize()));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return;
    describe_last_item(a11y::Role::Label, text, std::nullopt);
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit::to_vec4(color));
    ellipsis_text(pos, bb.Max.x, drawn, full);
    ImGui::PopStyleColor();
    if (full.x > width && ImGui::IsItemHovered()) {
        // SetTooltip needs a zero-terminated argument, so the view is copied. The text goes in as
        // a %s argument, never as the format.
        const std::string copy(drawn.view());
        ImGui::SetTooltip("%s", copy.c_str());
    }
}

// This only moves the cursor: no item is added, and so no item spacing is added either.
void space(float height) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + height); }

float avail_width() { return ImGui::GetContentRegionAvail().x; }
float avail_height() { return ImGui::GetContentRegionAvail().y; }

// Both right edges are saved and then moved to right, because wrapping and GetContentRegionAvail
// read them. The destructor restores them on whatever window is current at that point.
RightEdge::RightEdge(float right) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    work_ = w->WorkRect.Max.x;
    content_ = w->ContentRegionRect.Max.x;
    w->WorkRect.Max.x = right;
    w->ContentRegionRect.Max.x = right;
}

RightEdge::~RightEdge() {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    w->WorkRect.Max.x = work_;
    w->ContentRegionRect.Max.x = content_;
}

// x_ advances by each item's width, plus the style's horizontal item spacing between items.
Row::Row(float height) : height_(height) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    left_ = x_ = p.x;
    top_ = p.y;
}

// Items are centred by flooring half the height difference: a 20-high item in a 30-high row goes 5
// below the top, and a taller item gets a negative offset. No spacing is added before the first
// item or right after jump_to.
void Row::next(float width, float height) {
    if (!first_) x_ += ImGui::GetStyle().ItemSpacing.x;
    first_ = false;
    ImGui::SetCursorScreenPos(ImVec2(x_, top_ + std::floor((height_ - height) * 0.5F)));
    x_ += width;
}

void Row::jump_to(float x) {
    x_ = x;
    first_ = true;
}

// The cursor returns to the row's start, and one item is submitted that is as wide as x_ has
// advanced (never negative, for example after a jump_to left of the start) and height_ high. The
// layout therefore continues below the row.
Row::~Row() {
    ImGui::SetCursorScreenPos(ImVec2(left_, top_));
    ImGui::ItemSize(ImVec2(std::max(x_ - left_, 0.0F), height_));
}

// Content goes to channel 1, so the fill drawn later on channel 0 lands behind it. The content
// starts inside the left and top margins, and a RightEdge keeps it within the right margin.
Frame::Frame(const FrameLook& look) : look_(look) {
    start_ = ImGui::GetCursorScreenPos();
    right_ = start_.x + avail_width();
    splitter_.Split(ImGui::GetWindowDrawList(), 2);
    splitter_.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
    ImGui::SetCursorScreenPos(ImVec2(start_.x + look.left, start_.y + look.top));
    ImGui::BeginGroup();
    edge_.emplace(right_ - look.right);
}

Frame::~Frame() {
    // The RightEdge is dropped before EndGroup, so later layout sees the window's own edges again.
    // The size is the group rect plus the right and bottom margins, widened to the available width
    // when full_width. It is never smaller than the margins alone: empty content with margins 10,
    // 10, 6, 6 still gives a frame 20 by 12.
    edge_.reset();
    ImGui::EndGroup();
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    ImVec2 max(inner_max.x + look_.right, inner_max.y + look_.bottom);
    if (look_.full_width) max.x = right_;
    max.y = std::max(max.y, start_.y + look_.top + look_.bottom);
    max.x = std::max(max.x, start_.x + look_.left + look_.right);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    splitter_.SetCurrentChannel(dl, 0);
    dl->AddRectFilled(start_, max, paint(look_.fill), look_.rounding);
    if (look_.stroke && look_.stroke->width > 0) {
        dl->AddRect(start_, max, paint(look_.stroke->color), look_.rounding, 0, look_.stroke->width);
    }
    // Merging after drawing on channel 0 puts the fill under the content. The cursor then goes
    // back to the start, so that one item covering the whole frame advances the layout.
    splitter_.Merge(dl);
    ImGui::SetCursorScreenPos(start_);
    const ImRect bb(start_, max);
    ImGui::ItemSize(bb);
    ImGui::ItemAdd(bb, 0);
}

// Heights below 1 become 1, while a width of 0 keeps ImGui's meaning of "the remaining width".
// scale_fringe runs inside the child whether or not it is shown.
bool begin_child(const char* id, float width, float height, ImGuiWindowFlags flags) {
    const bool shown = ImGui::BeginChild(id, ImVec2(width, std::max(height, 1.0F)), false, flags);
    toolkit::scale_fringe();
    return shown;
}

// The height is measured from the cursor's start to its furthest point in this frame, so it is
// complete only after the body has been drawn. It is clamped at 0.
float content_height() {
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    return std::max(w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y, 0.0F);
}

void request_frame() {
    if (const toolkit::Context* ctx = toolkit::current()) ctx->request_repaint();
}

void scroll_area(const char* id, float max_height, float min_height, const std::function<void()>& body,
                 ImGuiWindowFlags flags) {
    // The last measured height is stored under the id's hash, with -1 meaning none yet, in which
    // case the area opens at max_height. A known height is clamped to min..max, with the lower
    // bound taken as the smaller of the two: known 40, min 80 and max 300 give 80.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID(id);
    const float known = storage->GetFloat(key, -1.0F);
    const float height = known < 0 ? max_height : std::clamp(known, std::min(min_height, max_height), max_height);
    float measured = known;
    if (begin_child(id, 0.0F, height, flags)) {
        body();
        measured = content_height();
    }
    ImGui::EndChild();
    // A child that is not shown keeps the old measure, so nothing is written. A new measure is
    // stored and one more frame is requested, so the area reaches its content height without
    // waiting for input.
    if (measured != known) {
        storage->SetFloat(key, measured);
        request_frame();
    }
}

}  // namespace ui::views
