// The review's own screens, which the main view draws into its panels: the
// category list in the side panel, the category detail (or the large-file
// view) in the central panel, and the pieces those are made of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "engine/catalog.hpp"
#include "ui/views/review/rows.hpp"
#include "ui/views/main_view_figures.hpp"
#include "ui/views/view_state.hpp"
#include "ui/views/view_style.hpp"

namespace ui::views {

// Into the side panel "vorlix_cats" (318 wide, inner margins 10, 10, 8, 8,
// inset fill), Review only. Writes `view.large_files_view` and clears
// `view.scroll_to_large`.
void category_list(const ViewStyle& style, const app::AppState& state, const app::Phase::Review& review,
                   const ReviewStats& stats, ViewState& view, std::vector<app::Msg>& out);

// One category of the list: its tick box (an empty space when nothing in it
// can be chosen) and its row button with the status text at the right.
void category_row(const ViewStyle& style, const engine::CategorySpec& spec, const CategoryStats& stats,
                  const StatusText& status, Tone title_tone, bool current, ViewState& view,
                  std::vector<app::Msg>& out);

// The "큰 파일" row under "직접 검토"; a click only switches the central area.
void large_files_row(const ViewStyle& style, const std::string& status, ViewState& view);

// Into the central panel in Review: the tab's category, or the large-file
// view while `view.large_files_view` is set.
void category_detail(const ViewStyle& style, const app::AppState& state, const app::Phase::Review& review,
                     const ReviewStats& stats, ViewState& view, std::vector<app::Msg>& out);

// The title row: the category title at the left, its total at the right
// (nothing when the category holds no items).
void category_title_row(const ViewStyle& style, std::string_view title, const CategoryStats& stats);
// The advised command in a framed monospace label, and "명령 복사".
void guide_command_row(const theme::Palette& palette, std::string_view command, engine::CategoryId category,
                       std::vector<app::Msg>& out);
// A searched folder that could not be read, with why; nothing for one that
// was read or is not there.
void unread_root_line(const ViewStyle& style, const std::string& display_path, const engine::RootState& state);
// Where to allow refused folders, and "파일 및 폴더 설정 열기".
void files_and_folders_hint(const ViewStyle& style, std::vector<app::Msg>& out);

// The shown category's items, largest first (`rows` from the report cache):
// tick box, name, note and size per row; only visible rows are laid out.
void items_table(const ViewStyle& style, const engine::ScanReport& report, const engine::ItemIdSet& selection,
                 const engine::CategorySpec& spec, const std::vector<std::uint32_t>& rows,
                 std::vector<app::Msg>& out);

// The central area while the large-file view is on: what it is, how the
// search stands, the folders it could not read and the files it found.
void large_files_view(const ViewStyle& style, const app::AppState& state, ViewState& view,
                      std::vector<app::Msg>& out);
// The found files: location, age (left out when `narrow`), size, reveal.
void large_files_table(const ViewStyle& style, const engine::large::LargeScanReport& report, bool narrow,
                       std::int64_t now, std::vector<app::Msg>& out);

}  // namespace ui::views
