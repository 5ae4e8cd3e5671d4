// The figures the main view prepares each frame for its screens: the review
// statistics, the confirmation notes and the permission guide's modal size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/plan.hpp"
#include "engine/report.hpp"
#include "ui/views/view_state.hpp"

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

// One walk over the report's items.
ReviewStats review_stats(const engine::ScanReport& report, const engine::ItemIdSet& selection);

// Brings the cache up to the review's report and tab: a report that is
// another object, has another id or another item count recomputes the
// category states; a new report or another tab re-sorts the tab's rows
// (largest first, equal sizes in report order). Otherwise nothing is done.
void sync_report_cache(ReportCache& cache, const std::shared_ptr<const engine::ScanReport>& report,
                       engine::CategoryId tab);

// What the confirmation page says about a plan beyond its figures.
struct ConfirmNotes {
    std::vector<std::string> notes;  // in the order they are shown
    bool has_dev_caches = false;     // the plan holds an Xcode or developer-tool category

    bool operator==(const ConfirmNotes&) const = default;
};

ConfirmNotes confirm_notes(const engine::PlanSummary& summary);

// The permission guide's width and the height its scrolling body may take.
struct GuideModalSize {
    float width = 0;
    float height_limit = 0;

    bool operator==(const GuideModalSize&) const = default;
};

// From the window's content size: 80 narrower than the content, kept
// within 280..560; the body 230 lower than the content, at least 80.
GuideModalSize guide_modal_size(float content_width, float content_height);

}  // namespace ui::views
