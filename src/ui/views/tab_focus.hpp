// Tab and Shift+Tab: the keyboard focus moves to the next or the previous
// widget the keyboard can reach, in drawing order, wrapping around. ImGui
// tabs through text fields only, so the frame's accessibility record, which
// lists every widget in the order it was drawn, is the tab order here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ui/views/a11y.hpp"

namespace ui::views {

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

}  // namespace ui::views
