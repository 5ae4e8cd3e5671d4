// The permission guide: a modal over whichever page is open, explaining
// Full Disk Access and how to grant it, drawn inside the main view's modal
// frame (draw.cpp) from the model of guide_model.
#pragma once

#include <vector>

#include "app/state.hpp"
#include "ui/views/view_state.hpp"
#include "ui/views/view_style.hpp"

namespace ui::views {

// Inside the guide's modal frame, while `state.guide` is not Closed.
// `width` is the content width, `height_limit` the most its scrolling body
// may take. Its own "닫기" pushes Msg::CloseGuide; the frame also turns an
// ImGui::CloseCurrentPopup from the content into Msg::CloseGuide.
void permission_guide(const ViewStyle& style, float width, float height_limit, const app::AppState& state,
                      ViewState& view, std::vector<app::Msg>& out);

}  // namespace ui::views
