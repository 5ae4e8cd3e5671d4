// The toolkit's default looks and their translation into ImGui's style.
#include "ui/toolkit/style.hpp"

#include <imgui.h>

#include <algorithm>

namespace ui::toolkit {

ImVec4 to_vec4(Color c) {
    return ImVec4(static_cast<float>(c.r) / 255.0F, static_cast<float>(c.g) / 255.0F,
                  static_cast<float>(c.b) / 255.0F, static_cast<float>(c.a) / 255.0F);
}

namespace {

// Builds a neutral colour with equal red, green and blue channels. Alpha defaults to opaque, so
// grey(0, 0) is fully transparent black.
constexpr Color grey(std::uint8_t v, std::uint8_t a = 255) { return Color{v, v, v, a}; }

// Returns the looks for the five widget states of one theme. Each brace list fills the state's
// fields in their declaration order, so reordering those members would silently move these values
// to other fields.
Widgets default_widgets(bool dark) {
    Widgets w;
    if (dark) {
        w.noninteractive = {{1.0F, grey(60)}, {1.0F, grey(140)}, grey(27), grey(27), 2.0F, 0.0F};
        // Inactive widgets get a zero-width, fully transparent first stroke, unlike the other four
        // states, which all use width 1.
        w.inactive = {{0.0F, grey(0, 0)}, {1.0F, grey(180)}, grey(60), grey(60), 2.0F, 0.0F};
        // Hovered and active states use thicker second strokes (1.5 and 2.0) and a nonzero final
        // value, so interaction is visible as more than a colour change.
        w.hovered = {{1.0F, grey(150)}, {1.5F, grey(240)}, grey(70), grey(70), 3.0F, 1.0F};
        w.active = {{1.0F, grey(255)}, {2.0F, grey(255)}, grey(55), grey(55), 2.0F, 1.0F};
        w.open = {{1.0F, grey(60)}, {1.0F, grey(210)}, grey(27), grey(45), 2.0F, 0.0F};
    } else {
        w.noninteractive = {{1.0F, grey(190)}, {1.0F, grey(80)}, grey(248), grey(248), 2.0F, 0.0F};
        w.inactive = {{0.0F, grey(0, 0)}, {1.0F, grey(60)}, grey(230), grey(230), 2.0F, 0.0F};
        w.hovered = {{1.0F, grey(105)}, {1.5F, grey(0)}, grey(220), grey(220), 3.0F, 1.0F};
        w.active = {{1.0F, grey(0)}, {2.0F, grey(0)}, grey(165), grey(165), 2.0F, 1.0F};
        w.open = {{1.0F, grey(160)}, {1.0F, grey(0)}, grey(220), grey(220), 2.0F, 0.0F};
    }
    return w;
}

}  // namespace

// Light mode uses near-white fills and a light blue selection with a dark blue outline.
Visuals Visuals::light() {
    Visuals v;
    v.dark_mode = false;
    v.widgets = default_widgets(false);
    v.window_stroke = {1.0F, grey(190)};
    v.selection = {Color{144, 209, 255, 255}, {1.0F, Color{0, 83, 125, 255}}};
    v.hyperlink_color = Color{0, 155, 255, 255};
    v.faint_bg_color = grey(245);
    v.extreme_bg_color = grey(255);
    v.code_bg_color = grey(230);
    v.warn_fg_color = Color{255, 100, 0, 255};
    v.error_fg_color = Color{255, 0, 0, 255};
    v.window_fill = grey(248);
    v.panel_fill = grey(248);
    v.weak_text_color = grey(120);
    v.striped = false;
    return v;
}

Visuals Visuals::dark() {
    Visuals v;
    v.dark_mode = true;
    v.widgets = default_widgets(true);
    v.window_stroke = {1.0F, grey(60)};
    v.selection = {Color{0, 92, 128, 255}, {1.0F, Color{192, 222, 255, 255}}};
    v.hyperlink_color = Color{90, 170, 255, 255};
    // The dark faint background has alpha 0, so it is invisible. It reaches ImGui only as the
    // alternate table row colour, and only when striped is true, which both presets set to false.
    v.faint_bg_color = grey(5, 0);
    v.extreme_bg_color = grey(10);
    v.code_bg_color = grey(64);
    v.warn_fg_color = Color{255, 143, 0, 255};
    v.error_fg_color = Color{255, 0, 0, 255};
    v.window_fill = grey(27);
    v.panel_fill = grey(27);
    v.weak_text_color = grey(140);
    v.striped = false;
    return v;
}

Style Style::light() { return Style{}; }

// Starts from a default Style and replaces only the visuals, so spacing and text styles keep their
// default values.
Style Style::dark() {
    Style s;
    s.visuals = Visuals::dark();
    return s;
}

// Writes into an existing ImGuiStyle in place. Any style field or colour slot not assigned here
// keeps whatever value `out` held before the call.
void to_imgui(const Style& style, ImGuiStyle& out) {
    const Visuals& v = style.visuals;
    const Widgets& w = v.widgets;
    const Spacing& sp = style.spacing;
    // The theme's text size sets the frame height: padding on both sides of
    // one body line gives the interactive height.
    const float body = text::font_of(style.text_styles, text::TextStyle::Body).size;
    // Example: interact_size.y 18, body 14 and button_padding.y 1 give (18 - 14) * 0.5 = 2, so
    // pad_y is 2 and a frame around one body line is 14 + 2 + 2 = 18 high. If the body text is
    // taller than interact_size.y, the difference is negative and max falls back to
    // button_padding.y.
    const float pad_y = std::max(sp.button_padding.y, (sp.interact_size.y - body) * 0.5F);

    out.ItemSpacing = ImVec2(sp.item_spacing.x, sp.item_spacing.y);
    out.ItemInnerSpacing = ImVec2(sp.icon_spacing, sp.icon_spacing);
    out.FramePadding = ImVec2(sp.button_padding.x, pad_y);
    out.ScrollbarSize = scroll_bar_size_for(sp.scroll_bar_width);
    out.GrabMinSize = sp.scroll_handle_min_length;
    // Window padding, window rounding and the window, child and tab border sizes are fixed here
    // rather than taken from the style.
    out.WindowPadding = ImVec2(8.0F, 8.0F);
    out.CellPadding = ImVec2(sp.item_spacing.x * 0.5F, sp.item_spacing.y * 0.5F);
    out.FrameRounding = w.inactive.rounding;
    out.GrabRounding = w.inactive.rounding;
    out.ChildRounding = w.noninteractive.rounding;
    out.PopupRounding = w.noninteractive.rounding;
    out.WindowRounding = 0.0F;
    // Half the bar width fully rounds the bar's ends: a width of 8 gives a radius of 4.
    out.ScrollbarRounding = sp.scroll_bar_width * 0.5F;
    out.TabRounding = w.inactive.rounding;
    out.WindowBorderSize = 0.0F;
    out.ChildBorderSize = 0.0F;
    out.PopupBorderSize = v.window_stroke.width;
    out.FrameBorderSize = w.inactive.bg_stroke.width;
    out.TabBorderSize = 0.0F;
    out.WindowTitleAlign = ImVec2(0.0F, 0.5F);
    out.AntiAliasedLines = true;
    out.AntiAliasedFill = true;

    ImVec4* c = out.Colors;
    // Transparent black hides backgrounds ImGui would otherwise paint: child windows, border
    // shadow, scrollbar track, resize grips, table header and table rows.
    const Color clear{0, 0, 0, 0};
    // Body text takes the noninteractive state's second stroke colour, and disabled text uses the
    // weak text colour.
    c[ImGuiCol_Text] = to_vec4(w.noninteractive.fg_stroke.color);
    c[ImGuiCol_TextDisabled] = to_vec4(v.weak_text_color);
    c[ImGuiCol_WindowBg] = to_vec4(v.panel_fill);
    c[ImGuiCol_ChildBg] = to_vec4(clear);
    c[ImGuiCol_PopupBg] = to_vec4(v.window_fill);
    c[ImGuiCol_Border] = to_vec4(w.noninteractive.bg_stroke.color);
    c[ImGuiCol_BorderShadow] = to_vec4(clear);
    // Idle frames use the extreme background, which in the presets is white in light mode and
    // near-black in dark mode, so input fields stand out from the panel fill.
    c[ImGuiCol_FrameBg] = to_vec4(v.extreme_bg_color);
    c[ImGuiCol_FrameBgHovered] = to_vec4(w.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = to_vec4(w.active.bg_fill);
    c[ImGuiCol_TitleBg] = to_vec4(v.panel_fill);
    c[ImGuiCol_TitleBgActive] = to_vec4(v.panel_fill);
    c[ImGuiCol_TitleBgCollapsed] = to_vec4(v.panel_fill);
    c[ImGuiCol_MenuBarBg] = to_vec4(v.panel_fill);
    c[ImGuiCol_ScrollbarBg] = to_vec4(clear);
    c[ImGuiCol_ScrollbarGrab] = to_vec4(w.inactive.bg_fill);
    c[ImGuiCol_ScrollbarGrabHovered] = to_vec4(w.hovered.bg_stroke.color);
    c[ImGuiCol_ScrollbarGrabActive] = to_vec4(w.active.bg_stroke.color);
    // The selection stroke colour doubles as the accent for check marks, slider grabs, plot lines,
    // drop targets and navigation highlights. Hovered plots switch to the hyperlink colour.
    c[ImGuiCol_CheckMark] = to_vec4(v.selection.stroke.color);
    c[ImGuiCol_SliderGrab] = to_vec4(v.selection.stroke.color);
    c[ImGuiCol_SliderGrabActive] = to_vec4(w.active.bg_stroke.color);
    // Buttons and tabs share the weak fills of the inactive, hovered and active states, so their
    // colours change together.
    c[ImGuiCol_Button] = to_vec4(w.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = to_vec4(w.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = to_vec4(w.active.weak_bg_fill);
    // Selected headers and active tabs use the selection fill, while hovered headers reuse the
    // button hover colour.
    c[ImGuiCol_Header] = to_vec4(v.selection.bg_fill);
    c[ImGuiCol_HeaderHovered] = to_vec4(w.hovered.weak_bg_fill);
    c[ImGuiCol_HeaderActive] = to_vec4(v.selection.bg_fill);
    c[ImGuiCol_Separator] = to_vec4(w.noninteractive.bg_stroke.color);
    c[ImGuiCol_SeparatorHovered] = to_vec4(w.hovered.bg_stroke.color);
    c[ImGuiCol_SeparatorActive] = to_vec4(w.active.bg_stroke.color);
    c[ImGuiCol_ResizeGrip] = to_vec4(clear);
    c[ImGuiCol_ResizeGripHovered] = to_vec4(clear);
    c[ImGuiCol_ResizeGripActive] = to_vec4(clear);
    c[ImGuiCol_Tab] = to_vec4(w.inactive.weak_bg_fill);
    c[ImGuiCol_TabHovered] = to_vec4(w.hovered.weak_bg_fill);
    c[ImGuiCol_TabActive] = to_vec4(v.selection.bg_fill);
    c[ImGuiCol_TabUnfocused] = to_vec4(w.inactive.weak_bg_fill);
    c[ImGuiCol_TabUnfocusedActive] = to_vec4(v.selection.bg_fill);
    c[ImGuiCol_PlotLines] = to_vec4(v.selection.stroke.color);
    c[ImGuiCol_PlotLinesHovered] = to_vec4(v.hyperlink_color);
    c[ImGuiCol_PlotHistogram] = to_vec4(v.selection.stroke.color);
    c[ImGuiCol_PlotHistogramHovered] = to_vec4(v.hyperlink_color);
    c[ImGuiCol_TableHeaderBg] = to_vec4(clear);
    c[ImGuiCol_TableBorderStrong] = to_vec4(w.noninteractive.bg_stroke.color);
    c[ImGuiCol_TableBorderLight] = to_vec4(w.noninteractive.bg_stroke.color);
    c[ImGuiCol_TableRowBg] = to_vec4(clear);
    // Alternate table rows stay transparent unless striped is set.
    c[ImGuiCol_TableRowBgAlt] = to_vec4(v.striped ? v.faint_bg_color : clear);
    c[ImGuiCol_TextSelectedBg] = to_vec4(v.selection.bg_fill);
    c[ImGuiCol_DragDropTarget] = to_vec4(v.selection.stroke.color);
    c[ImGuiCol_NavHighlight] = to_vec4(v.selection.stroke.color);
    c[ImGuiCol_NavWindowingHighlight] = to_vec4(v.selection.stroke.color);
    c[ImGuiCol_NavWindowingDimBg] = to_vec4(Color{0, 0, 0, 100});
    // The modal backdrop: black at alpha 100.
    c[ImGuiCol_ModalWindowDimBg] = to_vec4(Color{0, 0, 0, 100});
}

}  // namespace ui::toolkit
