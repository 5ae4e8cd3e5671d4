// The looks the window's own widgets take, shared by the screens that pick
// them and the widgets that paint them.
#pragma once

#include <cstdint>

namespace ui::views {

// The look of an action button.
enum class ActionKind : std::uint8_t { Primary = 0, Danger = 1, Secondary = 2 };

// What a tick box shows.
enum class TickState : std::uint8_t { Off = 0, On = 1, Partial = 2 };

}  // namespace ui::views
