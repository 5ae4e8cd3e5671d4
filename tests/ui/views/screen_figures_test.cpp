// The idle overview's rows, the progress fractions, the step of each phase
// and a meter bar's geometry.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "ui/views/meter_geometry.hpp"
#include "ui/views/screen_figures.hpp"

namespace {

using app::Phase;
using ui::views::MeterPiece;

TEST(IdleOverview, OneRowPerRunOfTheCatalogsGroups) {
    const auto rows = ui::views::idle_group_rows();
    // Six rows, compared in order with the group names; a row's titles are joined with a middle
    // dot.
    ASSERT_EQ(rows.size(), 6u);
    const std::vector<std::string> names = {"앱과 시스템", "Xcode", "개발 도구", "브라우저", "버린 파일", "직접 정리(안내만)"};
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].group, names[i]);
    EXPECT_EQ(rows[0].titles, "앱 캐시 · 로그와 진단 보고서");
    EXPECT_EQ(rows[4].titles, "휴지통");
}

TEST(Progress, FractionsNeverDivideByZeroAndFollowTheLargerCount) {
    Phase::Scanning s;
    // A fresh Scanning counts 23 steps; with total set to 0 the fraction falls back to 0 instead
    // of dividing.
    EXPECT_EQ(s.total, 23u);
    EXPECT_EQ(ui::views::scan_fraction(s), 0.0f);
    s.done_count = 23;
    EXPECT_EQ(ui::views::scan_fraction(s), 1.0f);
    s.total = 0;
    EXPECT_EQ(ui::views::scan_fraction(s), 0.0f);

    Phase::Cleaning c;
    EXPECT_EQ(ui::views::clean_fraction(c), 0.0f);
    // The count is the larger of the plan's count and total: with 4 and 0 it is 4, so 1 done gives
    // 0.25; with 4 and 6 it is 6, so 6 done gives 1.
    c.summary.count = 4;
    c.total = 0;
    c.done_items = 1;
    EXPECT_EQ(ui::views::clean_item_count(c), 4u);
    EXPECT_EQ(ui::views::clean_fraction(c), 0.25f);
    c.done_items = 6;  // more reported done than the plan announced
    c.total = 6;
    EXPECT_EQ(ui::views::clean_item_count(c), 6u);
    EXPECT_EQ(ui::views::clean_fraction(c), 1.0f);
}

TEST(Steps, EachPhaseIsOnItsStep) {
    EXPECT_EQ(ui::views::current_step(Phase{Phase::Idle{}}), 1);
    EXPECT_EQ(ui::views::current_step(Phase{Phase::Scanning{}}), 1);
    EXPECT_EQ(ui::views::current_step(Phase{Phase::Review{}}), 2);
    EXPECT_EQ(ui::views::current_step(Phase{Phase::Confirming{}}), 3);
    EXPECT_EQ(ui::views::current_step(Phase{Phase::Cleaning{}}), 3);
    EXPECT_EQ(ui::views::current_step(Phase{Phase::Done{}}), 3);
    EXPECT_EQ(ui::views::current_step(Phase{Phase::Aborted{}}), 3);
    // Fatal sits on no step; step_label adds (지금) only for the current step.
    EXPECT_EQ(ui::views::current_step(Phase{Phase::Fatal{}}), std::nullopt);
    EXPECT_EQ(ui::views::step_label(2, "고르기", true), "2단계 고르기 (지금)");
    EXPECT_EQ(ui::views::step_label(3, "비우기", false), "3단계 비우기");
}

TEST(MeterGeometry, SegmentsStayInsideTheBar) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float Inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> fractions;
        std::vector<MeterPiece> want;
    };
    const std::vector<Case> cases = {
        {"over full", {1.5f}, {{0, {10, 110}}}},
        {"negative", {-1.0f}, {}},
        {"not a number", {NaN}, {}},
        {"infinite", {Inf}, {}},
        {"two that overflow end at the edge", {0.7f, 0.6f}, {{0, {10, 80}}, {1, {80, 110}}}},
        {"an empty first segment", {0.0f, 0.25f}, {{1, {10, 35}}}},
        {"zero", {0.0f}, {}},
    };
    for (const auto& c : cases) {
        // The bar runs from 10 to 110. Pieces go end to end and are cut at 110: 0.7 covers 10 to
        // 80, and 0.6 would reach 140 but stops at 110. Negative, NaN, infinite and zero fractions
        // give no piece, and an empty piece keeps its index, so the 0.25 after it is index 1.
        const auto got = ui::views::meter_pieces(10, 100, c.fractions);
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].index, c.want[i].index) << c.name;
            EXPECT_FLOAT_EQ(got[i].span.left, c.want[i].span.left) << c.name;
            EXPECT_FLOAT_EQ(got[i].span.right, c.want[i].span.right) << c.name;
        }
    }
    // The expected radii match half the argument rounded down, at most 6: 9 gives 4, 20 gives 6, 1
    // gives 0.
    EXPECT_EQ(ui::views::meter_radius(9), 4);
    EXPECT_EQ(ui::views::meter_radius(10), 5);
    EXPECT_EQ(ui::views::meter_radius(20), 6);
    EXPECT_EQ(ui::views::meter_radius(1), 0);
}

}  // namespace
