// Tab and Shift+Tab: the keyboard focus moves to the next or the previous
// widget the keyboard can reach, in drawing order, wrapping around. ImGui
// tabs through text fields only, so the frame's accessibility record, which
// lists every widget in the order it was drawn, is the tab order here.
// The keyboard focus is given the same way wherever it comes from, and is
// kept on widgets: never on a window as a whole.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <span>

#include "ui/toolkit/access/a11y.hpp"

namespace ui::views {

namespace a11y = toolkit::access::a11y;

// Whether the keyboard can move the focus to the node: focusable, enabled
// and with an id, and inside `scope` (the top-level window the focus must
// stay in, such as an open modal) unless that is 0.
bool tab_stop(const a11y::Node& node, std::uint32_t scope);

// The index of the node the focus goes to from the node whose id is
// `current`: the next tab stop after it, or with `backward` the one before
// it, wrapping around. From no node (or one that is not in the list), Tab
// goes to the first stop and Shift+Tab to the last. None without stops.
std::optional<std::size_t> tab_target(std::span<const a11y::Node> nodes, std::uint32_t current, bool backward,
                                      std::uint32_t scope);

// Reads this frame's Tab presses and moves the focus over the record of the
// widgets drawn so far, from the focus shown (a hidden one counts as none),
// and scrolls the new one into view. Call once a frame, after everything
// has been drawn.
void tab_focus(const a11y::Record& record);

// Gives the widget `id` of `window` (its rectangle on the screen) the
// keyboard focus with its ring shown, as Tab does, so that Space and Return
// press it and arrows go on from it, and scrolls it into view. The focus a
// page opens with comes through here too, so it looks like Tab's.
void give_keyboard_focus(ImGuiWindow* window, ImGuiID id, const ImRect& rect);

// ImGui's own navigation can put the focus on a window as a whole: Escape
// leaves a child window for the window around it, and an arrow key reaches
// a scrolling child or a table as one item, which ImGui then frames. The
// program draws the focus of its widgets only, so such a focus goes back
// to the widget that held it at the end of the last frame (or to none).
// Call right after the root window began; remember_widget_focus at the end
// of the frame, inside the same window.
void keep_focus_on_widgets();
void remember_widget_focus();

}  // namespace ui::views
