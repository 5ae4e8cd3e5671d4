// The window's own widgets: the action button, the tick box, the step
// indicator, the meter bar, the row button, the legend swatch, the caption,
// the value row and the title text. Each allocates its own space, paints
// with the palette, records its accessibility description and returns what
// happened to it; none keeps state or appends a message.
#pragma once

#include <imgui.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/view_style.hpp"
#include "ui/views/widget_types.hpp"

namespace ui::views {

// What happened to a widget in this frame.
struct Response {
    ImGuiID id = 0;
    bool clicked = false;  // pointer click, or keyboard activation while focused
    bool hovered = false;
    bool focused = false;  // holds the keyboard focus
    ImVec2 min, max;
};

// A button in one of the three looks. A button that is not focusable can
// never hold the keyboard focus, so only the pointer can press it.
Response action_button(ActionKind kind, const ViewStyle& style, std::string_view label, bool focusable, bool enabled);
// The size action_button takes for the label.
ImVec2 action_button_size(ActionKind kind, const ViewStyle& style, std::string_view label);

// A 26-point tick box, with an optional visible text to its right;
// `a11y_value` is its description (what its row shows beside it).
Response check_box(const ViewStyle& style, TickState state, bool enabled, std::string_view a11y_label,
                   std::optional<std::string_view> text = std::nullopt, std::string_view a11y_value = {});

// The three steps "살펴보기", "고르기", "비우기" with the phase's step emphasised,
// ending at the current region's right edge.
void step_indicator(const app::AppState& state, const ViewStyle& style);
// Its width, for laying out what comes before it.
float step_indicator_width(const app::AppState& state, const ViewStyle& style);

// One or two segments over a track, as wide as the region (at least 40).
struct MeterSegment {
    float fraction = 0;
    Color color;
};
void meter_bar(const theme::Palette& palette, std::span<const MeterSegment> segments, float height);

// A full-width, 30-point row with a title at the left and a value at the right.
Response row_button(const ViewStyle& style, bool selected, std::string_view title, Color title_color,
                    std::string_view value, Color value_color);

// A legend entry: the text, then its colour square, then 6 points.
void legend_swatch(const ViewStyle& style, Color color, std::string_view text);
float legend_swatch_width(std::string_view text);

// A section title or table header.
void caption(const ViewStyle& style, std::string_view text);

// The name at the left, the value at the right end of one line.
void value_row(const RichText& name, const RichText& value);

// Gives the widget the keyboard focus, shown at once (the page opens with
// it focused, so Return or Space presses it). Call right after drawing it.
void take_keyboard_focus(const Response& widget);

// Draws the program's focus ring around the item ImGui itself just drew
// when that item holds the keyboard focus (ImGui's own focus frame never
// shows).
void item_focus_ring();

// The toolkit's own themed button (not an action button), with the same
// accessibility record and Return handling as the program's widgets.
Response plain_button(std::string_view label);
// The size plain_button takes for the label.
ImVec2 plain_button_size(std::string_view label);
// A label, then a plain button after it, both centred on one line.
Response label_then_button(std::string_view text, Color color, std::string_view button);

// The text in the title family at `size`, in the text colour.
RichText title_text(const ViewStyle& style, std::string text, float size);

}  // namespace ui::views
