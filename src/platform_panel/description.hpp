// Every constant of the permission-helper panel and its draggable icon, in
// one place: how the panel is built, how its timer follows the settings
// window, and when a drag starts.
#pragma once

#include <cstdint>

#include "platform_panel/geometry.hpp"

namespace platform_panel {

// Style bits of the panel.
inline constexpr std::uint64_t STYLE_TITLED = 1;
inline constexpr std::uint64_t STYLE_CLOSABLE = 2;
inline constexpr std::uint64_t STYLE_UTILITY = 16;
inline constexpr std::uint64_t STYLE_NON_ACTIVATING = 128;
// Collection bits: on every space, and beside full-screen windows.
inline constexpr std::uint64_t JOINS_ALL_SPACES = 1;
inline constexpr std::uint64_t FULL_SCREEN_AUXILIARY = 256;
inline constexpr std::int64_t FLOATING_LEVEL = 3;
inline constexpr int BACKING_BUFFERED = 2;

// A wrapping, centred label.
struct LabelSpec {
    Rect frame;  // bottom-left origin inside the panel's content
    double font_size = 0;
    bool secondary_colour = false;
};

struct PanelDescription {
    Rect content{0, 0, 300, 196};
    std::uint64_t style_mask = STYLE_TITLED | STYLE_CLOSABLE | STYLE_UTILITY | STYLE_NON_ACTIVATING;
    int backing = BACKING_BUFFERED;
    bool deferred = false;
    bool released_when_closed = false;  // closing only orders it out
    bool floating = true;
    bool becomes_key_only_if_needed = true;
    bool hides_on_deactivate = false;
    std::int64_t level = FLOATING_LEVEL;
    std::uint64_t collection_behaviour = JOINS_ALL_SPACES | FULL_SCREEN_AUXILIARY;
    // The content views, added in this order; the icon's tool tip is the message.
    Rect icon{118, 110, 64, 64};
    LabelSpec message{{16, 52, 268, 40}, 13, false};
    LabelSpec hint{{16, 14, 268, 34}, 11.5, true};
};

inline constexpr PanelDescription PANEL{};

// The follow timer: twice a second, and four ticks in a row without the
// window (about two seconds) after a sighting hide the panel.
inline constexpr double TICK_SECONDS = 0.5;
inline constexpr std::uint32_t MISSES_TO_HIDE = 4;
// Between the settings window and the panel.
inline constexpr double PANEL_GAP = 12;
// How far in from the first screen's top-right corner the panel waits
// while there is no settings window.
inline constexpr double CORNER_INSET = 24;
// Smaller differences from the computed origin do not move the panel.
inline constexpr double MOVE_TOLERANCE = 0.5;
// How far the mouse moves, in points, before a press on the icon drags it.
inline constexpr double DRAG_THRESHOLD = 3.0;

}  // namespace platform_panel
