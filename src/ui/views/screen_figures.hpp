// The small figures of the simple screens and the step indicator: the idle
// overview's rows, the progress fractions and which step a phase is on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "engine/catalog.hpp"

namespace ui::views {

// One run of consecutive catalog rows of the same group.
struct GroupRow {
    std::string_view group;  // the group's name
    std::string titles;      // the categories' titles joined by " · "

    bool operator==(const GroupRow&) const = default;
};

std::vector<GroupRow> idle_group_rows();

// done / total of the scan, 0 when the total is 0.
float scan_fraction(const app::Phase::Scanning& scanning);

// The clean's item count: the larger of the phase's total and the plan's.
std::uint32_t clean_item_count(const app::Phase::Cleaning& cleaning);
float clean_fraction(const app::Phase::Cleaning& cleaning);

// The step (1..3) a phase is on; none in Fatal.
std::optional<int> current_step(const app::Phase& phase);

// The three steps' names, first to last.
inline constexpr std::array<std::string_view, 3> STEP_LABELS{"살펴보기", "고르기", "비우기"};

// The accessible text of a step: "{}단계 {}{}" with " (지금)" on the current one.
std::string step_label(int step, std::string_view label, bool current);

}  // namespace ui::views
