/*
 * CleanPlan::build looks up each selected id in the scan report and copies the item into a
 * PlanEntry. It refuses the whole selection at the first id that is unknown, blocked or tied to a
 * guide category. summary then tallies the entries into totals and per-category figures with
 * counters that stop at their maximum, and adds catalog flags for each category present.
 * debug_text renders a PlanError for messages.
 */
#include "engine/plan.hpp"

#include <array>

namespace engine {

namespace {

// Saturates: UINT32_MAX stays UINT32_MAX instead of wrapping to 0.
std::uint32_t sat_inc(std::uint32_t n) { return n == UINT32_MAX ? n : n + 1; }

}  // namespace

std::expected<CleanPlan, PlanError> CleanPlan::build(const ScanReport& report, const ItemIdSet& selection) {
    using K = PlanError::Kind;
    // An empty selection fails as Empty with a default item id.
    if (selection.empty()) return std::unexpected(PlanError{K::Empty, {}});

    CleanPlan plan;
    plan.entries.reserve(selection.size());
    for (const ItemId id : selection) {
        const ScanItem* item = report.find(id);
        if (item == nullptr) return std::unexpected(PlanError{K::UnknownItem, id});
        switch (item->state.kind) {
            case ItemState::Kind::Selectable:
                // Even a selectable item is refused as AdviceOnly when its category's spec carries
                // a guide command.
                if (catalog::spec(item->category).guide_command.has_value()) {
                    return std::unexpected(PlanError{K::AdviceOnly, id});
                }
                plan.entries.push_back(PlanEntry{
                    .name = item->name,
                    .display_path = item->display_path,
                    .ident = item->ident,
                    .expected_bytes = item->expected_bytes(),
                    .stuck_alloc_bytes = item->stuck_alloc_bytes,
                    .item = item->id,
                    .default_selected = item->default_selected,
                    .category = item->category,
                    .root_index = item->root_index,
                });
                break;
            case ItemState::Kind::AdviceOnly:
                return std::unexpected(PlanError{K::AdviceOnly, id});
            case ItemState::Kind::Blocked:
                return std::unexpected(PlanError{K::NotSelectable, id});
        }
    }
    // The scan id and the home's device and inode are set only once every item has passed, binding
    // the plan to this report.
    plan.scan_id = report.id;
    plan.home_dev = report.home_dev;
    plan.home_ino = report.home_ino;
    return plan;
}

PlanSummary CleanPlan::summary() const {
    std::array<std::uint32_t, CATEGORY_COUNT> counts{};
    std::array<std::uint64_t, CATEGORY_COUNT> bytes{};
    PlanSummary out;
    for (const auto& e : entries) {
        const auto c = static_cast<std::size_t>(e.category);
        // A category value outside the arrays is left out of per_category but still counts toward
        // the totals below.
        if (c < CATEGORY_COUNT) {
            counts[c] = sat_inc(counts[c]);
            bytes[c] = report::sat_add(bytes[c], e.expected_bytes);
        }
        out.total_bytes = report::sat_add(out.total_bytes, e.expected_bytes);
        out.stuck_bytes = report::sat_add(out.stuck_bytes, e.stuck_alloc_bytes);
        out.count = sat_inc(out.count);
        if (!e.default_selected) out.not_default_count = sat_inc(out.not_default_count);
    }
    // Walking ALL_CATEGORIES puts per_category in catalog order and skips categories without
    // entries; extra_confirm becomes true when any present category asks for it.
    for (const CategoryId id : ALL_CATEGORIES) {
        const auto c = static_cast<std::size_t>(id);
        if (counts[c] == 0) continue;
        const CategorySpec& row = catalog::spec(id);
        out.per_category.push_back({id, counts[c], bytes[c]});
        out.extra_confirm = out.extra_confirm || row.extra_confirm;
        if (row.default_pick == DefaultPick::Off) out.off_by_default.push_back(id);
    }
    return out;
}

std::string debug_text(const PlanError& e) {
    switch (e.kind) {
        case PlanError::Kind::Empty: return "Empty";
        case PlanError::Kind::UnknownItem: return "UnknownItem(" + debug_text(e.item) + ")";
        case PlanError::Kind::NotSelectable: return "NotSelectable(" + debug_text(e.item) + ")";
        case PlanError::Kind::AdviceOnly: return "AdviceOnly(" + debug_text(e.item) + ")";
    }
    // Reached only for a kind value outside the enumerators.
    return "Empty";
}

}  // namespace engine
