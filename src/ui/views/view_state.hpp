// What the views keep between frames. Views read the AppState and write
// only this record; it starts empty and lives as long as the window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/clean_records.hpp"
#include "engine/report.hpp"

namespace ui::views {

// One category's figures in the review.
struct CategoryStats {
    std::uint64_t bytes = 0;       // every item's alloc_bytes, advice-only included, saturating
    std::uint32_t items = 0;       // every item
    std::uint32_t selectable = 0;  // Selectable items
    std::uint32_t selected = 0;    // Selectable items in the selection

    bool operator==(const CategoryStats&) const = default;
};

struct ReviewStats {
    std::array<CategoryStats, engine::CATEGORY_COUNT> per_category{};  // by CategoryId
    std::uint64_t total_bytes = 0;  // Selectable and Blocked items only, saturating

    const CategoryStats& of(engine::CategoryId c) const { return per_category[static_cast<std::size_t>(c)]; }
    bool operator==(const ReviewStats&) const = default;
};

// The category states and the display order of one category's items,
// derived from one scan report and kept until the report or the tab changes,
// and the review's figures, kept until the report or the selection changes.
struct ReportCache {
    static constexpr std::uint8_t NO_CATEGORY = 255;

    // Identity of the report the cache was derived from: the shared object,
    // its id and its number of items. Absent report = nothing derived yet.
    std::shared_ptr<const engine::ScanReport> report;
    std::uint64_t report_id = 0;
    std::size_t item_count = 0;

    // ScanReport::category_state for every category, in CategoryId order.
    std::array<engine::CategoryState, engine::CATEGORY_COUNT> states{};
    // Item indices of the category `rows_category`, sorted for display.
    std::vector<std::uint32_t> rows;
    // The category the rows belong to, or NO_CATEGORY.
    std::uint8_t rows_category = NO_CATEGORY;

    // The report's figures for `stats_selection` (in ascending order, kept
    // in one block: comparing it walks one tree, not two); absent when not
    // derived from this report yet.
    std::optional<ReviewStats> stats;
    std::vector<engine::ItemId> stats_selection;
};

// One line of the done screen: an outcome's display path and its text.
struct IssueLine {
    std::string path;
    std::string text;
    bool operator==(const IssueLine&) const = default;
};

// The done screen's lines, built from one clean report.
struct DoneCache {
    // Identity: the shared report, its scan id and its number of outcomes.
    std::shared_ptr<const engine::CleanReport> report;
    std::uint64_t scan_id = 0;
    std::size_t outcome_count = 0;
    std::vector<IssueLine> lines;
    // Counts the reports the lines were built for: a new report is a new
    // generation, whose issue list starts scrolled to its top.
    std::uint64_t generation = 0;
};

struct ViewState {
    ReportCache report_cache;
    DoneCache done_cache;
    // The action error banner: set after a failed service call, cleared
    // after a successful one.
    std::optional<std::string> action_error;
    // The confirmation page's measurements from the previous frame.
    std::optional<float> confirm_bottom_height;
    std::optional<float> confirm_list_height;
    std::optional<float> confirm_hint_height;
    // Wall-clock seconds since the Unix epoch at this frame.
    std::uint64_t now = 0;
    // The review's central area shows the large files instead of a category.
    bool large_files_view = false;
    // One-shot: scroll the category list to its large-files row.
    bool scroll_to_large = false;
    bool confirm_focus_done = false;
};

}  // namespace ui::views
