/*
 * Draws the program's own ImGui widgets straight onto the window's draw list. Each public widget
 * places its rectangle at the window's layout cursor. It registers that rectangle through interact
 * (clickable, with optional keyboard focus) or hover_only, and publishes one accessibility node
 * through record. It paints only when the rectangle is visible, so a widget out of view is still
 * described and can still be pressed through accessibility. interact gathers pointer clicks,
 * Return on the focused item and accessibility clicks into one Response, and focus_ring draws the
 * shared keyboard-focus outline. The size and width functions measure with the same fonts as the
 * drawing functions, so callers can lay out first.
 */
#include "ui/views/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ui/toolkit/context.hpp"
#include "ui/toolkit/access/a11y.hpp"
#include "ui/views/meter_geometry.hpp"
#include "ui/views/screen_figures.hpp"
#include "ui/views/tab_focus.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/described.hpp"
#include "ui/views/layout.hpp"

namespace ui::views {

namespace {

// Padding around an action button's label. With a label measuring 50 by 18, action_button_size
// gives ceil(50 + 44) = 94 wide and max(36, 18 + 16) = 36 high.
constexpr float BUTTON_PAD_X = 22.0F;
constexpr float BUTTON_PAD_Y = 8.0F;
constexpr float BUTTON_MIN_HEIGHT = 36.0F;
constexpr float BUTTON_LABEL_SIZE = 15.0F;
constexpr float BUTTON_ROUNDING = 8.0F;

// Tick box geometry: the box is centred in a cell BOX_CELL square, and the item's width reserves
// BOX_TEXT_GAP more when text follows.
constexpr float BOX_CELL = 26.0F;
constexpr float BOX_SIDE = 17.0F;
constexpr float BOX_TEXT_GAP = 6.0F;
constexpr float BOX_TEXT_SIZE = 14.0F;

ImVec2 vec(float x, float y) { return ImVec2(x, y); }

// The themed looks of ImGui-drawn widgets, read from the style in force;
// without a toolkit context the palette gives the same roles.
toolkit::Widgets widget_looks(const ViewStyle& style) {
    // With a context, its own themed widget visuals win and the palette is not read. The fallback
    // builds the states from palette roles, and the open state reuses inactive.
    if (const toolkit::Context* ctx = toolkit::current()) return ctx->style().visuals.widgets;
    const auto& p = style.palette;
    toolkit::Widgets w;
    w.noninteractive = {{1.0F, p.stroke}, {1.0F, p.text}, p.background, p.background, 6.0F, 0.0F};
    w.inactive = {{1.0F, p.stroke}, {1.0F, p.text}, p.stroke, p.stroke_soft, 6.0F, 0.0F};
    w.hovered = {{1.0F, p.accent}, {1.5F, p.text}, p.stroke, p.stroke, 6.0F, 0.0F};
    w.active = {{1.5F, p.accent}, {1.5F, p.text}, p.stroke, p.stroke, 6.0F, 0.0F};
    w.open = w.inactive;
    return w;
}

bool modifier_held() {
    const ImGuiIO& io = ImGui::GetIO();
    // Any of Ctrl, Shift, Alt or Super counts, so a chord such as Ctrl+Return never presses a
    // focused widget.
    return io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper;
}

// ImGui's keyboard navigation activates a focused item with Space only;
// Return presses it here as well.
bool enter_pressed() {
    if (modifier_held()) return false;
    // Repeat is off, so holding Return fires a single press; the keypad Enter counts as well.
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

bool has_keyboard_focus(ImGuiID id) {
    const ImGuiContext& g = *GImGui;
    // Focus counts only while ImGui shows its navigation highlight. After pointer use ImGui sets
    // NavDisableHighlight and the item reads as unfocused. Id 0, as hover-only and skipped items
    // have, never counts as focused.
    return id != 0 && g.NavId == id && !g.NavDisableHighlight;
}

// Publishes one accessibility node for the widget in this frame. The value passes through as_drawn
// so the description matches the painted text, and mixed marks a partial tick.
void record(a11y::Role role, std::string_view label, std::string_view value, bool enabled, std::optional<bool> toggled,
            bool focusable, ImGuiID id, const ImRect& bb, bool mixed = false) {
    a11y::Node node = described(role, label, enabled, toggled, focusable, id, bb.Min, bb.Max);
    node.value = as_drawn(value);
    node.mixed = mixed;
    a11y::current().add(std::move(node));
}

// Registers a clickable item of `bb`. Unfocusable items carry the no-nav
// flags, so keyboard navigation never lands on them, and a pointer press
// does not give them the focus either.
Response interact(const ImRect& bb, ImGuiID id, bool focusable) {
    Response r;
    r.id = id;
    r.min = bb.Min;
    r.max = bb.Max;
    if (!focusable) {
        ImGui::PushItemFlag(ImGuiItemFlags_NoNav | ImGuiItemFlags_NoNavDefaultFocus | ImGuiItemFlags_NoTabStop, true);
    }
    // ItemSize runs before ItemAdd, so the layout cursor advances even when ItemAdd rejects a
    // clipped item and the widgets after it keep their places.
    ImGui::ItemSize(bb);
    if (ImGui::ItemAdd(bb, id)) {
        bool held = false;
        // The keyboard focus shows as the ring alone, never as the hovered
        // look: a focus given when a page opens and the same focus reached
        // by Tab look alike, whether or not the pointer moved since.
        const ImGuiButtonFlags flags =
            ImGuiButtonFlags_NoHoveredOnFocus | (focusable ? 0 : static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_NoNavFocus));
        r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &held, flags);
        // ButtonBehavior fills r.hovered. Focus also requires focusable, so an unfocusable item
        // reports focused false even if ImGui's navigation id points at it.
        r.focused = focusable && has_keyboard_focus(id);
        // Return adds a click only for the item that shows the keyboard focus.
        if (r.focused && enter_pressed()) r.clicked = true;
    }
    // A click through accessibility presses the widget as a keyboard
    // activation does, unfocusable ones too (it is a primary click); never a
    // disabled one. A widget scrolled out of its area is still published and
    // still pressed: ImGui adds no clipped item, so this asks apart from it.
    if (accessibility_click(id)) r.clicked = true;
    if (!focusable) {
        ImGui::PopItemFlag();
        // ImGui's default focus for a newly focused window falls back to the
        // first item, no-nav or not, when no other item can take it.
        ImGuiContext& g = *GImGui;
        // Clearing the init result and the navigation id drops any focus ImGui handed this item
        // anyway. Hiding the highlight leaves no ring on the now empty navigation id.
        if (g.NavInitResultId == id) g.NavInitResultId = 0;
        if (g.NavId == id) {
            g.NavId = 0;
            g.NavDisableHighlight = true;
        }
    }
    return r;
}

// Hover only: the item can be pointed at but not pressed or focused.
Response hover_only(const ImRect& bb) {
    Response r;
    r.min = bb.Min;
    r.max = bb.Max;
    ImGui::ItemSize(bb);
    // The id is 0, so ImGui tracks no activation or focus for this item, and the Response keeps id
    // 0 and clicked false.
    if (ImGui::ItemAdd(bb, 0)) r.hovered = ImGui::IsItemHovered();
    return r;
}

constexpr float RING_WIDTH = 1.5F;

// The ring lies outside its widget, and a widget at the edge of its window
// (the confirmation page's "취소" at the page's left) would lose the ring's
// side to the window's clip. On each side where the widget itself is whole,
// the ring may pass that clip, as far as the window around it shows.
void focus_ring(const ImRect& box, float expand, float rounding, Color color) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImRect ring = box;
    ring.Expand(expand);
    ImRect reach = ring;
    reach.Expand(RING_WIDTH);
    const ImVec2 clip_min = dl->GetClipRectMin();
    const ImVec2 clip_max = dl->GetClipRectMax();
    ImRect clip(clip_min, clip_max);
    // Example: a box whose left is 100 on a clip starting at 100, with expand 2.5, gives a ring at
    // 97.5 and a reach at 96, so the clip's left moves to 96. A box already cut on a side (its
    // edge past the clip) leaves that side of the clip as it was.
    if (box.Min.x >= clip_min.x) clip.Min.x = std::min(clip.Min.x, reach.Min.x);
    if (box.Min.y >= clip_min.y) clip.Min.y = std::min(clip.Min.y, reach.Min.y);
    if (box.Max.x <= clip_max.x) clip.Max.x = std::max(clip.Max.x, reach.Max.x);
    if (box.Max.y <= clip_max.y) clip.Max.y = std::max(clip.Max.y, reach.Max.y);
    // The widened clip is cut back to the parent window's clip, so the ring never shows outside
    // the enclosing window.
    if (window->ParentWindow != nullptr) clip.ClipWithFull(window->ParentWindow->ClipRect);
    // With intersect false the rectangle replaces the current clip instead of being intersected
    // with it, which is what lets the ring pass the window's clip.
    dl->PushClipRect(clip.Min, clip.Max, false);
    dl->AddRect(ring.Min, ring.Max, paint(color), rounding, 0, RING_WIDTH);
    dl->PopClipRect();
}

FontId button_font(ActionKind kind, const ViewStyle& style) {
    // Secondary labels always use the proportional family; the other kinds follow the style's
    // title family.
    return FontId{BUTTON_LABEL_SIZE, kind == ActionKind::Secondary ? Family::Proportional : style.title_family};
}

}  // namespace

ImVec2 action_button_size(ActionKind kind, const ViewStyle& style, std::string_view label) {
    // Measures with the same font action_button paints with, so a layout made from this size
    // matches the drawn button.
    const auto text = text_size(button_font(kind, style), label);
    return vec(std::ceil(text.width + 2 * BUTTON_PAD_X), std::max(BUTTON_MIN_HEIGHT, text.height + 2 * BUTTON_PAD_Y));
}

Response action_button(ActionKind kind, const ViewStyle& style, std::string_view label, bool focusable, bool enabled) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // In a skipped window the Response is empty with id 0, which take_keyboard_focus ignores.
    if (window->SkipItems) return {};
    const ImVec2 size = action_button_size(kind, style, label);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, vec(pos.x + size.x, pos.y + size.y));
    // ImGui reads a null start as a C string, so an empty label hashes "".
    const char* id_text = label.empty() ? "" : label.data();
    // The label's bytes are the id within the current ID scope, so buttons in one scope need
    // distinct labels to act as separate buttons.
    const ImGuiID id = window->GetID(id_text, id_text + label.size());

    // BeginDisabled dims the button and blocks ImGui's own input. Return and accessibility clicks
    // in interact bypass that block, so clicked is cleared again afterwards.
    ImGui::BeginDisabled(!enabled);
    Response r = interact(bb, id, focusable);
    if (!enabled) r.clicked = false;
    record(a11y::Role::Button, label, {}, enabled, std::nullopt, focusable, id, bb);
    if (ImGui::IsRectVisible(bb.Min, bb.Max)) {
        const auto looks = widget_looks(style);
        // The button is held while ImGui's active id is this button, that is, pressed and not yet
        // released. That look wins over hovered.
        const bool held = GImGui->ActiveId == id;
        const auto& look = held ? looks.active : (r.hovered ? looks.hovered : looks.inactive);
        const auto& p = style.palette;
        Color fill = look.weak_bg_fill;
        Color text = p.text;
        // Primary and Danger replace the look's fill and text colour with palette roles. Secondary
        // keeps the look's weak background fill and the palette's text colour. The stroke always
        // comes from the look.
        if (kind == ActionKind::Primary) {
            fill = p.accent;
            text = p.on_accent;
        } else if (kind == ActionKind::Danger) {
            fill = p.danger;
            text = p.on_danger;
        }
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(bb.Min, bb.Max, paint(fill), BUTTON_ROUNDING);
        if (look.bg_stroke.width > 0) {
            dl->AddRect(bb.Min, bb.Max, paint(look.bg_stroke.color), BUTTON_ROUNDING, 0, look.bg_stroke.width);
        }
        // The ring sits 2.5 outside the button, and its rounding grows by 2 so it stays concentric
        // with the button's corners.
        if (r.focused) focus_ring(bb, 2.5F, BUTTON_ROUNDING + 2.0F, p.accent);
        const FontId font = button_font(kind, style);
        const auto ts = text_size(font, label);
        toolkit::FontScope f(font);
        const DrawnText drawn(label);
        // The label is centred and floored to whole pixels. For example, a 94-wide button with
        // text 50 wide starts the text at bb.Min.x + 22.
        dl->AddText(vec(std::floor(bb.Min.x + (size.x - ts.width) * 0.5F), std::floor(bb.Min.y + (size.y - ts.height) * 0.5F)),
                    paint(text), drawn.begin(), drawn.end());
    }
    ImGui::EndDisabled();
    return r;
}

Response check_box(const ViewStyle& style, TickState state, bool enabled, std::string_view a11y_label,
                   std::optional<std::string_view> text, std::string_view a11y_value) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    const FontId font{BOX_TEXT_SIZE, Family::Proportional};
    float width = BOX_CELL;
    // With text 40 wide the item is ceil(26 + 6 + 40) = 72 by 26; without text it is the 26 cell
    // alone.
    if (text) width += BOX_TEXT_GAP + text_size(font, *text).width;
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, vec(pos.x + std::ceil(width), pos.y + BOX_CELL));
    // The id string is fixed, so the caller's ID stack must set apart several tick boxes in one
    // window.
    const ImGuiID id = window->GetID("vorlix_check_box");
    // A disabled box is hover-only and cannot be clicked or focused. Its Response still carries
    // the id so the caller and the accessibility node see the same one.
    Response r = enabled ? interact(bb, id, true) : hover_only(bb);
    if (!enabled) r.id = id;
    // Toggled is true only for On, and Partial is published as mixed. Focusable follows enabled.
    record(a11y::Role::CheckBox, a11y_label, a11y_value, enabled, state == TickState::On, enabled, id, bb,
           state == TickState::Partial);
    // The accessibility record is made even when the box is out of view; only the painting stops
    // here.
    if (!ImGui::IsRectVisible(bb.Min, bb.Max)) return r;

    const auto& p = style.palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cy = (bb.Min.y + bb.Max.y) * 0.5F;
    // 13 is half of BOX_CELL, so the 17-point box is centred in its cell.
    const float cx = bb.Min.x + 13.0F;
    const ImRect box(vec(cx - BOX_SIDE * 0.5F, cy - BOX_SIDE * 0.5F), vec(cx + BOX_SIDE * 0.5F, cy + BOX_SIDE * 0.5F));
    const float x0 = box.Min.x;
    const float y0 = box.Min.y;
    // A disabled box shows a plain soft fill whatever its state. Off shows an outlined panel whose
    // border turns accent on hover. On and Partial fill with accent.
    if (!enabled) {
        dl->AddRectFilled(box.Min, box.Max, paint(p.stroke_soft), 5.0F);
    } else if (state == TickState::Off) {
        dl->AddRectFilled(box.Min, box.Max, paint(p.panel), 5.0F);
        dl->AddRect(box.Min, box.Max, paint(r.hovered ? p.accent : p.weak_text), 5.0F, 0, 1.2F);
    } else {
        dl->AddRectFilled(box.Min, box.Max, paint(p.accent), 5.0F);
        if (state == TickState::On) {
            // The three points are offsets from the box's top-left corner and draw the tick inside
            // the 17-point box.
            const std::array<ImVec2, 3> mark{vec(x0 + 4.2F, y0 + 8.9F), vec(x0 + 7.3F, y0 + 12.0F),
                                             vec(x0 + 12.9F, y0 + 5.4F)};
            dl->AddPolyline(mark.data(), static_cast<int>(mark.size()), paint(p.on_accent), 0, 1.8F);
        } else {
            // Partial draws a bar across the centre line, inset 4.5 from each side.
            dl->AddLine(vec(x0 + 4.5F, cy), vec(box.Max.x - 4.5F, cy), paint(p.on_accent), 1.8F);
        }
    }
    // The ring surrounds the box alone, not the text beside it.
    if (r.focused) focus_ring(box, 2.5F, 7.0F, p.accent);
    if (text) {
        toolkit::FontScope f(font);
        const DrawnText drawn(*text);
        dl->AddText(vec(bb.Min.x + 28.0F, std::floor(cy - BOX_TEXT_SIZE * 0.5F)), paint(p.text), drawn.begin(), drawn.end());
    }
    return r;
}

namespace {

constexpr float STEP_LABEL_SIZE = 13.5F;
constexpr float CONNECTOR_WIDTH = 18.0F;

FontId step_font(const ViewStyle& style, bool current) {
    // The current step's label uses the title family, so widths are measured per step with the
    // same choice the drawing makes.
    return FontId{STEP_LABEL_SIZE, current ? style.title_family : Family::Proportional};
}

}  // namespace

float step_indicator_width(const app::AppState& state, const ViewStyle& style) {
    const auto current = current_step(state.phase);
    float width = 0;
    for (int step = 1; step <= 3; ++step) {
        // Each cell is its label plus 26 (a 20-wide circle and a 6 gap).
        width += text_size(step_font(style, current == step), STEP_LABELS[step - 1]).width + 26.0F;
    }
    // Two connectors lie between the three cells, each with one spacing on either side, hence four
    // spacings. Labels 40, 30 and 35 wide with spacing 8 give 105 + 78 + 36 + 32 = 251.
    return std::ceil(width + 2 * CONNECTOR_WIDTH + 4 * ImGui::GetStyle().ItemSpacing.x);
}

void step_indicator(const app::AppState& state, const ViewStyle& style) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    // current_step gives an optional step number. When it is empty, no step is current or done.
    const auto current = current_step(state.phase);
    const auto& p = style.palette;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 origin = window->DC.CursorPos;
    const float total = step_indicator_width(state, style);
    const float cy = origin.y + 11.0F;
    float x = origin.x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Visibility is tested once for the whole 22-high strip, so either all the steps paint or none
    // do.
    const bool visible = ImGui::IsRectVisible(origin, vec(origin.x + total, origin.y + 22.0F));
    for (int step = 1; step <= 3; ++step) {
        const bool is_current = current == step;
        // Done steps are the ones before the current step.
        const bool done = current && step < *current;
        const auto label = STEP_LABELS[step - 1];
        const FontId font = step_font(style, is_current);
        const auto size = text_size(font, label);
        const ImRect cell(vec(x, origin.y), vec(x + size.width + 26.0F, origin.y + 22.0F));
        // Every step is published as an unfocusable label with id 0, whether or not the strip is
        // visible.
        record(a11y::Role::Label, step_label(step, label, is_current), {}, true, std::nullopt, false, 0, cell);
        if (visible) {
            const Color circle = is_current ? p.accent : (done ? p.accent_soft : p.stroke_soft);
            const Color number = is_current ? p.on_accent : (done ? p.text : p.weak_text);
            dl->AddCircleFilled(vec(x + 10.0F, cy), 10.0F, paint(circle), 24);
            // The number is centred in the 10-radius circle in a smaller font. Its font scope
            // closes before the label's scope opens.
            const std::string digit = std::to_string(step);
            const FontId digit_font{11.5F, style.title_family};
            const auto ds = text_size(digit_font, digit);
            {
                toolkit::FontScope f(digit_font);
                dl->AddText(vec(std::floor(x + 10.0F - ds.width * 0.5F), std::floor(cy - ds.height * 0.5F)),
                            paint(number), digit.c_str());
            }
            toolkit::FontScope f(font);
            const DrawnText drawn(label);
            dl->AddText(vec(x + 26.0F, std::floor(cy - size.height * 0.5F)), paint(is_current ? p.text : p.weak_text),
                        drawn.begin(), drawn.end());
        }
        // The next item starts one spacing past the cell; a connector and another spacing follow
        // unless this is the last step.
        x = cell.Max.x + spacing;
        if (step < 3) {
            if (visible) dl->AddLine(vec(x, cy), vec(x + CONNECTOR_WIDTH, cy), paint(p.stroke), 1.0F);
            x += CONNECTOR_WIDTH + spacing;
        }
    }
    // Dummy reserves the full measured width, so the cursor moves the same way whether or not the
    // strip painted.
    ImGui::Dummy(vec(total, 22.0F));
}

void meter_bar(const theme::Palette& palette, std::span<const MeterSegment> segments, float height) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    // The bar is at least 40 wide even when the region is narrower.
    const float width = std::max(avail_width(), 40.0F);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, vec(pos.x + width, pos.y + height));
    ImGui::ItemSize(bb);
    // ItemAdd with id 0 only reports visibility. A clipped bar draws nothing, but it has already
    // taken its space through ItemSize.
    if (!ImGui::ItemAdd(bb, 0)) return;
    const float radius = meter_radius(height);
    std::array<float, 2> fractions{};
    // Only the first two segments are drawn; further ones are ignored, and a missing second
    // segment stays at fraction 0.
    const std::size_t n = std::min<std::size_t>(segments.size(), fractions.size());
    for (std::size_t i = 0; i < n; ++i) fractions[i] = segments[i].fraction;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Clipping to the bar keeps every piece inside it.
    dl->PushClipRect(bb.Min, bb.Max, true);
    dl->AddRectFilled(bb.Min, bb.Max, paint(palette.background), radius);
    // Each segment fills its strip of the rounded outline, so that its ends
    // at the bar's ends are round and never stick out of the corners.
    const std::vector<MeterPoint> outline = meter_outline(MeterBox{bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y}, radius);
    std::vector<ImVec2> points;
    // Each piece carries the index of its segment, so the colour below is looked up in segments,
    // not in the copied fractions.
    for (const auto& piece : meter_pieces(bb.Min.x, width, std::span<const float>(fractions.data(), n))) {
        const std::vector<MeterPoint> shape = cut_to_span(outline, piece.span);
        points.clear();
        for (const MeterPoint& q : shape) points.push_back(vec(q.x, q.y));
        // A cut with fewer than three points has no area (for example a zero fraction) and is
        // skipped, since a filled polygon needs at least three.
        if (points.size() >= 3) {
            dl->AddConvexPolyFilled(points.data(), static_cast<int>(points.size()), paint(segments[piece.index].color));
        }
    }
    // The outline is stroked last, over the segments.
    dl->AddRect(bb.Min, bb.Max, paint(palette.stroke), radius, 0, 1.0F);
    dl->PopClipRect();
}

namespace {
constexpr float ROW_ROUNDING = 6.0F;
}  // namespace

Response row_button(const ViewStyle& style, bool selected, std::string_view title, Color title_color,
                    std::string_view value, Color value_color) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    // The row is at least 60 wide and always 30 high.
    const float width = std::max(avail_width(), 60.0F);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, vec(pos.x + width, pos.y + 30.0F));
    // The id string is fixed, as with the tick box, so rows in one window rely on the caller's ID
    // stack.
    const ImGuiID id = window->GetID("vorlix_row_button");
    Response r = interact(bb, id, true);
    // The selected flag is published as the button's toggled state.
    record(a11y::Role::Button, title, value, true, selected, true, id, bb);
    if (!ImGui::IsRectVisible(bb.Min, bb.Max)) return r;
    const auto& p = style.palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The selected fill wins over the hover and focus fill.
    if (selected) {
        dl->AddRectFilled(bb.Min, bb.Max, paint(p.accent_soft), ROW_ROUNDING);
    } else if (r.hovered || r.focused) {
        dl->AddRectFilled(bb.Min, bb.Max, paint(p.stroke_soft), ROW_ROUNDING);
    }
    const float cy = (bb.Min.y + bb.Max.y) * 0.5F;
    const FontId value_font{13.0F, Family::Proportional};
    const auto vs = text_size(value_font, value);
    // The value is right-aligned 8 inside the row and placed first, so the title's clip can stop
    // where the value begins.
    const float value_left = bb.Max.x - 8.0F - vs.width;
    {
        toolkit::FontScope f(value_font);
        const DrawnText drawn(value);
        dl->AddText(vec(value_left, std::floor(cy - vs.height * 0.5F)), paint(value_color), drawn.begin(), drawn.end());
    }
    const FontId title_font{14.0F, selected ? style.title_family : Family::Proportional};
    const auto tsz = text_size(title_font, title);
    // The title is clipped to end 8 before the value. When the value takes the whole row, the
    // clip's right edge is held at the row's left and the title is hidden.
    dl->PushClipRect(bb.Min, vec(std::max(value_left - 8.0F, bb.Min.x), bb.Max.y), true);
    {
        toolkit::FontScope f(title_font);
        const DrawnText drawn(title);
        dl->AddText(vec(bb.Min.x + 8.0F, std::floor(cy - tsz.height * 0.5F)), paint(title_color), drawn.begin(), drawn.end());
    }
    dl->PopClipRect();
    // The fill alone differs too little from the rows beside it to be seen.
    if (r.focused) focus_ring(bb, 2.5F, ROW_ROUNDING + 2.0F, p.accent);
    return r;
}

namespace {
constexpr float SWATCH = 10.0F;
constexpr float SWATCH_GAP = 6.0F;
constexpr FontId LEGEND_FONT{12.0F, Family::Proportional};
}  // namespace

float legend_swatch_width(std::string_view text) {
    // Matches legend_swatch's drawing: a gap, the 10-point square, another gap, then the text.
    // Text 30 wide gives ceil(6 + 10 + 6 + 30) = 52.
    return std::ceil(SWATCH_GAP + SWATCH + SWATCH_GAP + text_size(LEGEND_FONT, text).width);
}

void legend_swatch(const ViewStyle& style, Color color, std::string_view text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const float width = legend_swatch_width(text);
    const ImVec2 pos = window->DC.CursorPos;
    // The item is max(10, 12) = 12 high, so the font's size sets the height.
    const float height = std::max(SWATCH, LEGEND_FONT.size);
    const ImRect bb(pos, vec(pos.x + width, pos.y + height));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cy = (bb.Min.y + bb.Max.y) * 0.5F;
    // The square is centred vertically and floored to a whole pixel.
    const ImVec2 s0(pos.x + SWATCH_GAP, std::floor(cy - SWATCH * 0.5F));
    const ImVec2 s1(s0.x + SWATCH, s0.y + SWATCH);
    dl->AddRectFilled(s0, s1, paint(color), 2.0F);
    dl->AddRect(s0, s1, paint(style.palette.stroke), 2.0F, 0, 1.0F);
    toolkit::FontScope f(LEGEND_FONT);
    const DrawnText drawn(text);
    dl->AddText(vec(s1.x + SWATCH_GAP, std::floor(cy - LEGEND_FONT.size * 0.5F)), paint(style.palette.weak_text),
                drawn.begin(), drawn.end());
}

void caption(const ViewStyle& style, std::string_view text) {
    // A caption is 12-point text in the title family and the weak text colour.
    label(text, style.palette.weak_text, FontId{12.0F, style.title_family});
}

void value_row(const RichText& name, const RichText& value) {
    const auto ns = text_size(name.font, name.text);
    const auto vs = text_size(value.font, value.text);
    // The right end of the available region, taken before the row moves the cursor.
    const float right = ImGui::GetCursorScreenPos().x + avail_width();
    Row row(std::max(ns.height, vs.height));
    row.next(ns.width, ns.height);
    label(name);
    // The value ends flush with the region's right edge but starts no closer than one item spacing
    // after the name. A long name pushes the value past the right edge instead.
    row.jump_to(std::max(right - vs.width, row.x() + ImGui::GetStyle().ItemSpacing.x));
    row.next(vs.width, vs.height);
    label(value);
}

void take_keyboard_focus(const Response& widget) {
    // Id 0, from a skipped or hover-only widget, gives nothing to focus.
    if (widget.id == 0) return;
    give_keyboard_focus(ImGui::GetCurrentWindow(), widget.id, ImRect(widget.min, widget.max));
}

void item_focus_ring() {
    // Nothing is drawn unless the last item shows the keyboard focus and is visible.
    if (!has_keyboard_focus(ImGui::GetItemID()) || !ImGui::IsItemVisible()) return;
    const ImRect box(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // No style is passed in, so the accent comes from a fresh make_view_style and follows the
    // current context.
    focus_ring(box, 2.5F, ImGui::GetStyle().FrameRounding + 2.0F, make_view_style().palette.accent);
}

Response plain_button(std::string_view label) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    const std::string text(label);
    Response r;
    // ImGui's own button paints the look. NoHoveredOnFocus keeps the keyboard focus from showing
    // as hover, as in interact.
    r.clicked = ImGui::ButtonEx(text.c_str(), ImVec2(0, 0), ImGuiButtonFlags_NoHoveredOnFocus);
    r.id = ImGui::GetItemID();
    r.hovered = ImGui::IsItemHovered();
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.focused = has_keyboard_focus(r.id);
    // The ring is drawn right after the button, while the last-item queries still refer to it.
    item_focus_ring();
    if (r.focused && enter_pressed()) r.clicked = true;
    if (accessibility_click(r.id)) r.clicked = true;
    // ImGui blocks pointer clicks on a disabled item itself. The Return and accessibility clicks
    // added above are not blocked, so the disabled flag clears them here.
    if (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) r.clicked = false;
    record(a11y::Role::Button, label, {}, !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled), std::nullopt, true,
           r.id, ImRect(r.min, r.max));
    return r;
}

ImVec2 plain_button_size(std::string_view label) {
    const DrawnText drawn(label);
    // Mirrors ImGui's size for a button of size (0, 0): the text width plus FramePadding on both
    // sides, by the frame height. The text is measured as DrawnText draws it.
    return vec(ImGui::CalcTextSize(drawn.begin(), drawn.end()).x + ImGui::GetStyle().FramePadding.x * 2,
               ImGui::GetFrameHeight());
}

Response label_then_button(std::string_view text, Color color, std::string_view button) {
    const auto ts = text_size(BODY, text);
    const float button_h = ImGui::GetFrameHeight();
    // The row is as tall as the taller of the label and the button.
    Row row(std::max(ts.height, button_h));
    row.next(ts.width, ts.height);
    label(text, color);
    row.next(plain_button_size(button).x, button_h);
    // The returned Response is the button's; the label is not interactive.
    return plain_button(button);
}

RichText title_text(const ViewStyle& style, std::string text, float size) {
    // The text is moved into the result; the colour is the palette's text colour.
    return RichText{std::move(text), FontId{size, style.title_family}, style.palette.text};
}

}  // namespace ui::views
