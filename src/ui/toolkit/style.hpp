// The look the window's own widgets and ImGui's widgets share: spacing,
// the text-style table and the per-state colours, one record per theme.
// The toolkit keeps a light and a dark record and copies the one in force
// into ImGui's style every frame.
#pragma once

#include <array>
#include <cstdint>

#include "ui/toolkit/text/fonts.hpp"

struct ImGuiStyle;
struct ImVec4;

namespace ui::toolkit {

// An 8-bit colour with straight (not premultiplied) alpha, as ImGui takes it.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    constexpr bool operator==(const Color&) const = default;
    // ImGui's packed form (IM_COL32 byte order).
    constexpr std::uint32_t packed() const {
        return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 |
               static_cast<std::uint32_t>(b) << 16 | static_cast<std::uint32_t>(a) << 24;
    }
    constexpr Color with_alpha(std::uint8_t alpha) const { return Color{r, g, b, alpha}; }
};

ImVec4 to_vec4(Color c);

struct Stroke {
    float width = 0.0F;
    Color color;
    constexpr bool operator==(const Stroke&) const = default;
};

// How a widget looks in one interaction state.
struct WidgetVisuals {
    Stroke bg_stroke;       // border
    Stroke fg_stroke;       // text and marks
    Color bg_fill;          // fill of frames, tick boxes and the like
    Color weak_bg_fill;     // the quieter fill buttons use
    float rounding = 0.0F;  // corner radius
    float expansion = 0.0F; // how far the frame grows past its rectangle
    constexpr bool operator==(const WidgetVisuals&) const = default;
};

struct Widgets {
    WidgetVisuals noninteractive;
    WidgetVisuals inactive;
    WidgetVisuals hovered;
    WidgetVisuals active;
    WidgetVisuals open;
    constexpr bool operator==(const Widgets&) const = default;
};

struct Selection {
    Color bg_fill;
    Stroke stroke;
    constexpr bool operator==(const Selection&) const = default;
};

struct Visuals {
    bool dark_mode = false;
    Widgets widgets;
    Stroke window_stroke;
    Selection selection;
    Color hyperlink_color;
    Color faint_bg_color;    // alternate table rows
    Color extreme_bg_color;  // text fields
    Color code_bg_color;
    Color warn_fg_color;
    Color error_fg_color;
    Color window_fill;
    Color panel_fill;
    Color weak_text_color;  // ImGui's disabled text
    bool striped = false;  // table rows shaded every other row

    // The toolkit's starting points before a theme recolours them.
    static Visuals light();
    static Visuals dark();
    constexpr bool operator==(const Visuals&) const = default;
};

struct Vec2 {
    float x = 0.0F;
    float y = 0.0F;
    constexpr bool operator==(const Vec2&) const = default;
};

struct Spacing {
    Vec2 item_spacing{8.0F, 3.0F};
    Vec2 button_padding{4.0F, 1.0F};
    Vec2 interact_size{40.0F, 18.0F};  // minimum size of interactive widgets
    float icon_width = 14.0F;          // tick-box and radio icon
    float icon_width_inner = 8.0F;     // its inner mark
    float icon_spacing = 4.0F;         // gap between icon and label
    float scroll_bar_width = 14.0F;    // the drawn handle's width
    float scroll_handle_min_length = 12.0F;
    constexpr bool operator==(const Spacing&) const = default;
};

struct Interaction {
    bool selectable_labels = true;
    constexpr bool operator==(const Interaction&) const = default;
};

// One theme's whole look.
struct Style {
    text::TextStyles text_styles = text::default_text_styles();
    Spacing spacing;
    Interaction interaction;
    Visuals visuals = Visuals::light();

    static Style light();
    static Style dark();
    bool operator==(const Style&) const = default;
};

// ImGui draws a scroll bar's handle inset from the bar's edges by
// min(floor((bar - 2) / 2), 3) on every side, so a bar as wide as the handle
// would show a sliver; the bar is made wider by that inset instead.
inline constexpr float SCROLL_HANDLE_INSET = 3.0F;
constexpr float scroll_bar_size_for(float handle_width) { return handle_width + 2.0F * SCROLL_HANDLE_INSET; }

// Writes the style into ImGui's style record: spacing, rounding, border
// widths and the colour table ImGui's own widgets read.
void to_imgui(const Style& style, ImGuiStyle& out);

}  // namespace ui::toolkit
