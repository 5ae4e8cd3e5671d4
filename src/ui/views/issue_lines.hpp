// The done screen's lines for the items that were not removed completely.
#pragma once

#include <optional>
#include <vector>

#include "engine/clean_records.hpp"
#include "ui/views/view_state.hpp"

namespace ui::views {

// The outcome's status in the report's wording, with its first path error;
// none for a removed item.
std::optional<IssueLine> outcome_line(const engine::CleanReport& report, const engine::ItemOutcome& outcome);
// One line per outcome that has one, in the report's order.
std::vector<IssueLine> issue_lines(const engine::CleanReport& report);

}  // namespace ui::views
