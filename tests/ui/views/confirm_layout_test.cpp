// The confirmation page's texts, its button's condition and its list's size.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/views/confirm_layout.hpp"

namespace {

using ui::views::ConfirmListInput;
using ui::views::ConfirmListSize;

// Pins the confirmation page's wording and sizing as plain functions called with plain values,
// with no frames. It covers the title and warning by dry-run mode, the hint and the button's
// enabled state under the four guard conditions, and the clip hint. It also covers the list
// height, worked out from page and measured sizes, and how many rows fit a viewport. Each case's
// numbers can be traced by hand.
TEST(ConfirmTexts, WordingFollowsTheModeAndTheGuardRails) {
    engine::PlanSummary s;
    s.count = 12;
    s.total_bytes = 3'400'000;
    EXPECT_EQ(ui::views::confirm_title(false, s), "12개 항목 · 3.4 MB를 영구 삭제합니다");
    EXPECT_EQ(ui::views::confirm_title(true, s), "모의 정리: 12개 항목 · 3.4 MB");
    EXPECT_EQ(ui::views::confirm_warning(false), "휴지통을 거치지 않습니다. 되돌릴 수 없습니다.");
    EXPECT_EQ(ui::views::confirm_warning(true), "모의 정리입니다. 아무것도 지우지 않고 지워질 양만 계산합니다.");

    struct Case {
        bool dry, armed, extra, ticked;
        const char* hint;
        bool enabled;
    };
    // The hint follows the first unmet guard. Not armed gives the wait text even when ticked.
    // Armed with the extra box unticked gives the tick text in either mode. Only after both does
    // the ready text appear, and it differs for a dry run.
    const std::vector<Case> cases = {
        {false, false, false, false, "잘못 누르는 것을 막으려고 잠시 기다립니다.", false},
        {false, false, true, true, "잘못 누르는 것을 막으려고 잠시 기다립니다.", false},
        {false, true, true, false, "위의 확인란을 켜야 누를 수 있습니다.", false},
        {true, true, true, false, "위의 확인란을 켜야 누를 수 있습니다.", false},
        {false, true, true, true, "누르면 곧바로 지우기 시작합니다. 중간에 멈출 수 있지만 지운 것은 돌아오지 않습니다.", true},
        {false, true, false, false, "누르면 곧바로 지우기 시작합니다. 중간에 멈출 수 있지만 지운 것은 돌아오지 않습니다.", true},
        {true, true, false, false, "누르면 계산을 시작합니다. 아무것도 지우지 않습니다.", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::views::confirm_hint(c.dry, c.armed, c.extra, c.ticked), c.hint)
            << c.dry << c.armed << c.extra << c.ticked;
        // confirm_enabled takes armed, ticked and extra in that order, not the order confirm_hint
        // uses. Enabled needs armed and, when extra is set, ticked.
        EXPECT_EQ(ui::views::confirm_enabled(c.armed, c.ticked, c.extra), c.enabled)
            << c.dry << c.armed << c.extra << c.ticked;
    }
    EXPECT_EQ(ui::views::confirm_clip_hint(9, 4), "묶음 9개 가운데 4개만 보입니다. 목록을 스크롤하면 모두 볼 수 있습니다.");
}

TEST(ConfirmListSize, EstimatesFirstThenUsesWhatThePageMeasured) {
    struct Case {
        const char* name;
        ConfirmListInput in;
        ConfirmListSize want;
    };
    // By the same sum with no categories or flags, 500 less 96 and 30 is 374, and 354 once the
    // estimated hint is off. A measured bottom of 150 replaces 96, so 500 gives 320 and 300 gives
    // 120, counted as clipped only past half a point over. A page of 100 falls under the 64 floor,
    // then 20 off gives 44. With no page height the list gets 240, clipped to 222 by an 18 hint.
    const std::vector<Case> cases = {
        // 500 - (96 + 2×26 + 26 + 32) - 30 = 264
        {"first frame estimate", {500.0f, 2, true, true, {}, {}, {}}, {264, false}},
        {"a list measured before the bottom", {500.0f, 0, false, false, {}, 900.0f, {}}, {354, true}},
        {"first frame: nothing measured, never clipped", {200.0f, 0, false, false, {}, {}, {}}, {74, false}},
        {"measured bottom replaces the estimate", {500.0f, 2, true, true, 150.0f, 100.0f, {}}, {320, false}},
        {"clipped: the hint's estimated 20 come off", {300.0f, 0, false, false, 150.0f, 400.0f, {}}, {100, true}},
        {"clipped: the measured hint comes off", {300.0f, 0, false, false, 150.0f, 400.0f, 17.0f}, {103, true}},
        {"at most half a point over is not clipped", {300.0f, 0, false, false, 150.0f, 120.5f, {}}, {120, false}},
        {"never below 64 before the hint", {100.0f, 3, false, false, {}, {}, {}}, {64, false}},
        {"a small page still clips", {100.0f, 0, false, false, 150.0f, 200.0f, 20.0f}, {44, true}},
        {"unbounded page: 240", {std::nullopt, 5, true, true, 999.0f, {}, {}}, {240, false}},
        {"unbounded page clipped", {std::nullopt, 0, false, false, {}, 300.0f, 18.0f}, {222, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::views::confirm_list_size(c.in), c.want) << c.name;
    }
}

TEST(ConfirmVisibleRows, CountsTheRowsThatFitTheViewport) {
    struct Case {
        float content, spacing;
        std::size_t categories;
        float viewport;
        // With zero categories the count is zero whatever the viewport. For 97.4, adding half a
        // point gives 97.9, which misses 98, so only three rows fit.
        std::uint32_t want;
    };
    // Rows 20 high, 6 apart: pitch 26, content 10 × 26 - 6 = 254.
    const std::vector<Case> cases = {
        {254, 6, 10, 100, 4},   // 20 + 3 × 26 = 98 fits four rows
        {254, 6, 10, 97.4, 3},
        {254, 6, 10, 97.5, 4},  // half a point of slack
        {254, 6, 10, 19, 0},    // not even one row
        {254, 6, 10, 400, 10},  // never more than there are
        {0, 0, 3, 50, 3},       // degenerate rows never divide by zero
        {254, 6, 0, 100, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::views::confirm_visible_rows(c.content, c.spacing, c.categories, c.viewport), c.want)
            << c.content << " " << c.categories << " " << c.viewport;
    }
}

}  // namespace
