// The whole window, drawn once per frame into the current ImGui frame.
#pragma once

#include <vector>

#include "app/state.hpp"
#include "ui/views/view_state.hpp"

namespace ui::views {

// Draws the header, the action bar, the current phase's screen and the
// permission guide. Reads the state, writes only `view`, and appends every
// user action to `out` in the order the views handled their input.
void draw(const app::AppState& state, ViewState& view, std::vector<app::Msg>& out);

}  // namespace ui::views
