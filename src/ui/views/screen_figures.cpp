/*
 * Derives the small figures the simple screens show: the idle page's group rows, built in catalog
 * order; the scan and clean progress fractions, which are 0 when their denominator is 0; the step
 * a phase belongs to; and a step's accessible text. Each is a pure function of its arguments.
 */
#include "ui/views/screen_figures.hpp"

#include <algorithm>

namespace ui::views {

std::vector<GroupRow> idle_group_rows() {
    std::vector<GroupRow> rows;
    std::optional<engine::CategoryGroup> last;
    for (const auto id : engine::ALL_CATEGORIES) {
        const auto& spec = engine::catalog::spec(id);
        // A row starts whenever the group differs from the previous category's, so a group that
        // comes back after another gets a second row; the first category always starts one.
        if (last != spec.group) {
            rows.push_back(GroupRow{engine::group_label(spec.group), {}});
            last = spec.group;
        } else {
            rows.back().titles += " · ";
        }
        rows.back().titles += spec.title;
    }
    return rows;
}

namespace {
float ratio(std::uint32_t part, std::uint32_t whole) {
    return whole == 0 ? 0.0f : static_cast<float>(part) / static_cast<float>(whole);
}
}  // namespace

float scan_fraction(const app::Phase::Scanning& scanning) { return ratio(scanning.done_count, scanning.total); }

std::uint32_t clean_item_count(const app::Phase::Cleaning& cleaning) {
    // The larger count is the denominator for both the text and the bar.
    return std::max(cleaning.total, cleaning.summary.count);
}

float clean_fraction(const app::Phase::Cleaning& cleaning) {
    return ratio(cleaning.done_items, clean_item_count(cleaning));
}

std::optional<int> current_step(const app::Phase& phase) {
    using app::Phase;
    if (phase.is<Phase::Idle>() || phase.is<Phase::Scanning>()) return 1;
    if (phase.is<Phase::Review>()) return 2;
    if (phase.is<Phase::Fatal>()) return std::nullopt;
    // Every phase not tested above counts as step 3.
    return 3;
}

std::string step_label(int step, std::string_view label, bool current) {
    std::string out = std::to_string(step) + "단계 ";
    out += label;
    if (current) out += " (지금)";
    return out;
}

}  // namespace ui::views
