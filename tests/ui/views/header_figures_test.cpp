// The header's disk figures by phase, and the bar's segments.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "ui/views/header_figures.hpp"

namespace {

using namespace apptest;
using app::Phase;
using ui::views::DiskBar;
using ui::views::DiskFigures;

// Cleaning phase with a planned total and the bytes already shown as freed; every other field
// keeps its default.
Phase cleaning(std::uint64_t plan_bytes, std::uint64_t shown) {
    Phase::Cleaning c;
    c.summary.total_bytes = plan_bytes;
    c.shown_bytes = shown;
    return Phase{c};
}

TEST(DiskFigures, PendingFollowsThePhaseAndNeverExceedsTheUsedSpace) {
    // Selected 4096 + 8000 gives the 12096 pending in the review row.
    const auto review = in_review().phase;  // selected 4096 + 8000
    const auto confirming = in_confirming({0, 1}).phase;
    struct Case {
        const char* name;
        engine::VolumeSpace volume;
        Phase phase;
        DiskFigures want;
    };
    // Volume is {total, available}. Available is capped at total, used is total minus available,
    // and the last two figures are the pending amount and that amount capped at used. Cleaning
    // pends the plan minus shown, e.g. 300 − 100 = 200, and it stays at 0 when shown exceeds the
    // plan.
    const std::vector<Case> cases = {
        {"idle", {1000, 400}, Phase{Phase::Idle{}}, {1000, 400, 600, 0, 0}},
        {"review selection", {1'000'000, 400'000}, review, {1'000'000, 400'000, 600'000, 12096, 12096}},
        {"confirming plan", {1'000'000, 400'000}, confirming, {1'000'000, 400'000, 600'000, 12288, 12288}},
        {"cleaning, part shown", {1000, 400}, cleaning(300, 100), {1000, 400, 600, 200, 200}},
        {"cleaning, shown beyond the plan", {1000, 400}, cleaning(300, 500), {1000, 400, 600, 0, 0}},
        {"selection above used", {1000, 990}, cleaning(300, 0), {1000, 990, 10, 300, 10}},
        {"available above total", {1000, 5000}, cleaning(300, 0), {1000, 1000, 0, 300, 0}},
        {"done", {1000, 400}, Phase{Phase::Done{}}, {1000, 400, 600, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::views::disk_figures(c.volume, c.phase), c.want) << c.name;
}

TEST(DiskBar, AFreeingAmountIsAtLeastThreePointsWideAndNothingShowsWithoutOne) {
    constexpr std::uint64_t TB = 1'000'000'000'000;
    struct Case {
        const char* name;
        DiskFigures figures;
        float width;
        DiskBar want;
    };
    // kept is (used − freeing share) / total, and freeing is the capped pending / total, but no
    // narrower than 3 points of a bar counted as at least 40 wide. For example, one byte at width
    // 600 gives 3/600 and one at width 10 gives 3/40. An empty volume yields zeros instead of
    // dividing by zero.
    const std::vector<Case> cases = {
        {"nothing selected", {TB, TB / 100, TB - TB / 100, 0, 0}, 600, {0.99f, 0.0f}},
        {"one byte on a nearly full disk", {TB, TB / 100, TB - TB / 100, 1, 1}, 600, {0.99f - 3.0f / 600, 3.0f / 600}},
        {"narrow bar counts as 40 wide", {TB, 0, TB, 1, 1}, 10, {1.0f - 3.0f / 40, 3.0f / 40}},
        {"a real share", {1000, 500, 500, 250, 250}, 600, {0.25f, 0.25f}},
        {"all used space freed", {1000, 500, 500, 500, 500}, 600, {0.0f, 0.5f}},
        {"empty volume", {0, 0, 0, 0, 0}, 600, {0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        const auto got = ui::views::disk_bar(c.figures, c.width);
        EXPECT_FLOAT_EQ(got.kept, c.want.kept) << c.name;
        EXPECT_FLOAT_EQ(got.freeing, c.want.freeing) << c.name;
    }
}

}  // namespace
