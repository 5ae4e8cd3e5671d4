/*
 * Turns a clean report's outcomes into the done screen's issue lines. Each line takes the
 * outcome's status wording, chosen by dry run or real run, plus its first path error. Outcomes
 * whose status has no wording are skipped.
 */
#include "ui/views/issue_lines.hpp"

#include "ui/text/text.hpp"

namespace ui::views {

std::optional<IssueLine> outcome_line(const engine::CleanReport& report, const engine::ItemOutcome& outcome) {
    auto status = report.dry_run ? ui::text::item_status_dry(outcome.status) : ui::text::item_status(outcome.status);
    // A status with no wording means the item needs no line.
    if (!status) return std::nullopt;
    std::string text = std::move(*status);
    if (!outcome.errors.empty()) {
        const auto& first = outcome.errors.front();
        // Only the first error is shown, with its own display path and operation name.
        text += " — " + first.display_path + " (" +
                ui::text::path_error(engine::path_op_name(first.op), first.err) + ")";
    }
    return IssueLine{outcome.display_path, std::move(text)};
}

std::vector<IssueLine> issue_lines(const engine::CleanReport& report) {
    std::vector<IssueLine> lines;
    for (const auto& outcome : report.outcomes) {
        if (auto line = outcome_line(report, outcome)) lines.push_back(std::move(*line));
    }
    return lines;
}

}  // namespace ui::views
