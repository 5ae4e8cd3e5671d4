// The review's own screens, which the main view draws into its panels: the
// category list in the side panel, the category detail (or the large-file
// view) in the central panel, and the permission guide's content inside
// the guide's modal frame.
#pragma once

#include <vector>

#include "app/state.hpp"
#include "ui/views/stats.hpp"
#include "ui/views/view_state.hpp"
#include "ui/views/view_style.hpp"

namespace ui::views {

// Into the side panel "vorlix_cats" (318 wide, inner margins 10, 10, 8, 8,
// inset fill), Review only. Writes `view.large_files_view` and clears
// `view.scroll_to_large`.
void category_list(const ViewStyle& style, const app::AppState& state, const app::Phase::Review& review,
                   const ReviewStats& stats, ViewState& view, std::vector<app::Msg>& out);

// Into the central panel in Review: the tab's category, or the large-file
// view while `view.large_files_view` is set.
void category_detail(const ViewStyle& style, const app::AppState& state, const app::Phase::Review& review,
                     const ReviewStats& stats, ViewState& view, std::vector<app::Msg>& out);

// Inside the guide's modal frame, while `state.guide` is not Closed.
// `width` is the content width, `height_limit` the most its scrolling body
// may take. Its own "닫기" pushes Msg::CloseGuide; the frame also turns an
// ImGui::CloseCurrentPopup from the content into Msg::CloseGuide.
void permission_guide(const ViewStyle& style, float width, float height_limit, const app::AppState& state,
                      ViewState& view, std::vector<app::Msg>& out);

}  // namespace ui::views
