// The --theme value carried from the command line into the window, and the
// look both application objects put on before their first frame.
#pragma once

#include <cstdint>

#include "ui/toolkit/context.hpp"

namespace ui {

enum class ThemeChoice : std::uint8_t { System, Light, Dark };

toolkit::ThemePreference theme_preference(ThemeChoice choice);

// Applies both styles, sets the theme preference and installs the fonts
// (then applies both styles again), as both application objects do first.
void prepare_look(toolkit::Context& ctx, ThemeChoice theme);

}  // namespace ui
