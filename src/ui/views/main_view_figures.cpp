/*
 * Computes the review's figures from a scan report and caches them between frames.
 * sync_report_cache must run first: it rebinds the cache when the report changes and rebuilds the
 * current tab's row order. cached_review_stats then reuses the stats until the selection changes.
 * confirm_notes and guide_modal_size derive the confirm dialog's notes and the guide modal's size.
 */
#include "ui/views/main_view_figures.hpp"

#include <algorithm>
#include <optional>

#include "engine/format.hpp"

namespace ui::views {

using engine::report::sat_add;

// Counts per category: items, bytes, selectable items and selected items. total_bytes counts both
// selectable and blocked items. Every sum saturates instead of wrapping.
ReviewStats review_stats(const engine::ScanReport& report, const engine::ItemIdSet& selection) {
    ReviewStats stats;
    // A report lists its items by ascending id, so the walk follows the
    // selection alongside instead of looking every item up in it (that
    // lookup alone cost most of a frame with 100,000 items); an item out of
    // that order is looked up.
    auto next = selection.begin();
    std::optional<engine::ItemId> previous;
    for (const auto& item : report.items) {
        auto& c = stats.per_category[static_cast<std::size_t>(item.category)];
        c.items += 1;
        c.bytes = sat_add(c.bytes, item.alloc_bytes);
        if (item.state.is_selectable()) {
            c.selectable += 1;
            bool selected = false;
            // Example: ids 3, 5, 4. Id 4 falls below 5, so it is looked up directly, and the merge
            // cursor is not moved back.
            if (previous && item.id < *previous) {
                selected = selection.contains(item.id);
            } else {
                while (next != selection.end() && *next < item.id) ++next;
                selected = next != selection.end() && *next == item.id;
                previous = item.id;
            }
            if (selected) c.selected += 1;
        }
        if (item.state.is_selectable() || item.state.is_blocked()) {
            stats.total_bytes = sat_add(stats.total_bytes, item.alloc_bytes);
        }
    }
    return stats;
}

void sync_report_cache(ReportCache& cache, const std::shared_ptr<const engine::ScanReport>& report,
                       engine::CategoryId tab) {
    if (!report) return;
    // The cache is rebound when the pointer, the report id or the item count differs.
    if (cache.report != report || cache.report_id != report->id || cache.item_count != report->items.size()) {
        cache.report = report;
        cache.report_id = report->id;
        cache.item_count = report->items.size();
        for (const auto id : engine::ALL_CATEGORIES) {
            cache.states[static_cast<std::size_t>(id)] = report->category_state(id);
        }
        // Clearing both markers forces the tab rows and the stats to be rebuilt for the new
        // report.
        cache.rows_category = ReportCache::NO_CATEGORY;
        cache.stats.reset();
    }
    const auto tab_index = static_cast<std::uint8_t>(tab);
    if (cache.rows_category == ReportCache::NO_CATEGORY || cache.rows_category != tab_index) {
        cache.rows.clear();
        for (std::size_t i = 0; i < report->items.size(); ++i) {
            // Rows hold indices into the report's items, stored as 32-bit values.
            if (report->items[i].category == tab) cache.rows.push_back(static_cast<std::uint32_t>(i));
        }
        const auto& items = report->items;
        // Largest first. The stable sort keeps report order among equal sizes.
        std::ranges::stable_sort(cache.rows, [&](std::uint32_t a, std::uint32_t b) {
            return items[a].alloc_bytes > items[b].alloc_bytes;
        });
        cache.rows_category = tab_index;
    }
}

const ReviewStats& cached_review_stats(ReportCache& cache, const engine::ItemIdSet& selection) {
    // With no report bound, a shared empty result is returned.
    static const ReviewStats NONE;
    if (!cache.report) return NONE;
    // The selection is compared whole: a walk over it alone costs far less
    // than one over every item.
    if (!cache.stats || !std::ranges::equal(cache.stats_selection, selection)) {
        cache.stats = review_stats(*cache.report, selection);
        // The selection is copied so the next call can compare against it.
        cache.stats_selection.assign(selection.begin(), selection.end());
    }
    return *cache.stats;
}

ConfirmNotes confirm_notes(const engine::PlanSummary& summary) {
    ConfirmNotes out;
    // Notes appear in this order: categories that were off by default, the count of non-default
    // items, then the stuck bytes.
    if (!summary.off_by_default.empty()) {
        std::string text = "기본으로 꺼져 있던 묶음: ";
        for (std::size_t i = 0; i < summary.off_by_default.size(); ++i) {
            if (i > 0) text += ", ";
            text += engine::catalog::spec(summary.off_by_default[i]).title;
        }
        out.notes.push_back(std::move(text));
    }
    if (summary.not_default_count > 0) {
        out.notes.push_back("기본 선택이 아닌 항목 " + std::to_string(summary.not_default_count) + "개가 들어 있습니다");
    }
    if (summary.stuck_bytes > 0) {
        out.notes.push_back("잠긴 폴더·잠금 플래그 때문에 지우지 못할 것으로 보이는 " +
                            engine::format::bytes(summary.stuck_bytes) + "는 위 크기에 넣지 않았습니다");
    }
    // True when any category in the plan belongs to the Xcode or DevTools group.
    out.has_dev_caches = std::ranges::any_of(summary.per_category, [](const auto& entry) {
        const auto group = engine::catalog::spec(entry.category).group;
        return group == engine::CategoryGroup::Xcode || group == engine::CategoryGroup::DevTools;
    });
    return out;
}

GuideModalSize guide_modal_size(float content_width, float content_height) {
    // Example: a content width of 1000 gives 920, clamped to 560. A height of 500 gives 270; a
    // height of 250 gives the floor of 80.
    return GuideModalSize{std::clamp(content_width - 80.0f, 280.0f, 560.0f), std::max(content_height - 230.0f, 80.0f)};
}

}  // namespace ui::views
