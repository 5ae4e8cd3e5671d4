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

// One walk over the report's items.
ReviewStats review_stats(const engine::ScanReport& report, const engine::ItemIdSet& selection);

// The figures of the cache's report (brought up to date by
// sync_report_cache first) for `selection`, walked again only when the
// report or the selection differs from the last call's: a frame that
// changes neither costs no walk over the items.
const ReviewStats& cached_review_stats(ReportCache& cache, const engine::ItemIdSet& selection);

// Brings the cache up to the review's report and tab: a report that is
// another object, has another id or another item count recomputes the
// category states and drops the figures; a new report or another tab re-sorts the tab's rows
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
