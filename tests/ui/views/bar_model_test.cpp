// What the action bar holds in every phase.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "ui/views/bar_model.hpp"

namespace {

using namespace apptest;
using app::AppState;
using app::Phase;
using ui::views::ActionKind;
using ui::views::BarAction;
using ui::views::BarButton;
using ui::views::BarModel;

// Checks action_bar_model against a table of app states, one for each phase and sub-case. Each
// state is paired with an optional found-bytes figure and the exact BarModel expected. States come
// from apptest's fresh and in_review helpers, shaped either by sending messages or by setting the
// phase directly. The comparison runs case by case, so a failure names its case. In the review
// cases the figure drives the found text and the selection decides whether the clean button is
// enabled.
AppState in_phase(Phase phase, bool dry_run = false) {
    auto s = fresh();
    s.phase = std::move(phase);
    s.dry_run = dry_run;
    return s;
}

TEST(ActionBarModel, EveryPhaseHasItsTextAndButtons) {
    Phase::Scanning stopping;
    stopping.stop_requested = true;
    Phase::Cleaning cleaning_stopping;
    cleaning_stopping.stop_requested = true;
    // select_only with an empty list leaves a review with nothing selected, so the clean button is
    // disabled and both sizes read 0 B.
    auto review_empty = in_review();
    select_only(review_empty, {});
    auto review_large_running = in_review();
    // A large-file search started from review swaps the large-file button for the stop-search
    // button; its found figure of 0 reads 0 B.
    send(review_large_running, app::Msg::StartLargeScan{});

    // again and rescan share their text and action but differ in kind: Primary on the done and
    // aborted screens, Secondary beside the review's clean button.
    const BarButton again{ActionKind::Primary, "다시 살펴보기", true, BarAction::StartScan};
    const BarButton start_over{ActionKind::Secondary, "처음으로", true, BarAction::StartOver};
    const BarButton rescan{ActionKind::Secondary, "다시 살펴보기", true, BarAction::StartScan};
    const BarButton large{ActionKind::Secondary, "큰 파일 찾아보기", true, BarAction::ShowLargeFiles};
    struct Case {
        const char* name;
        AppState state;
        // Passed as action_bar_model's second argument: in review, 24788 shows as 24.8 KB and an
        // empty figure as 0 B.
        std::optional<std::uint64_t> found;
        // Filled in this order: a first button list, the text, a flag that is false only in the
        // review cases, then a second button list. The fatal case expects an empty model.
        BarModel want;
    };
    const std::vector<Case> cases = {
        {"idle", in_phase(Phase{Phase::Idle{}}), {}, {{}, "지우기 전에는 항상 무엇을 지울지 보여 드리고 한 번 더 묻습니다.", true, {}}},
        {"scanning",
         in_phase(Phase{Phase::Scanning{}}),
         {},
         {{{ActionKind::Secondary, "그만두기", true, BarAction::Stop}},
          "읽기만 합니다. 이 단계에서는 아무것도 지우지 않습니다.",
          true,
          {}}},
        {"scanning, stop asked",
         in_phase(Phase{stopping}),
         {},
         {{{ActionKind::Secondary, "그만두기", false, BarAction::Stop}},
          "읽기만 합니다. 이 단계에서는 아무것도 지우지 않습니다.",
          true,
          {}}},
        {"review",
         in_review(),
         24788,
         {{},
          "찾음 24.8 KB · 선택 12.1 KB(예상)",
          false,
          {{ActionKind::Primary, "비우기…", true, BarAction::PrepareClean}, rescan, large}}},
        {"review, nothing selected, no statistics",
         review_empty,
         {},
         {{}, "찾음 0 B · 선택 0 B(예상)", false, {{ActionKind::Primary, "비우기…", false, BarAction::PrepareClean}, rescan, large}}},
        {"review, large search running",
         review_large_running,
         0,
         {{},
          "찾음 0 B · 선택 12.1 KB(예상)",
          false,
          {{ActionKind::Primary, "비우기…", true, BarAction::PrepareClean},
           rescan,
           {ActionKind::Secondary, "찾기 멈추기", true, BarAction::StopLargeScan}}}},
        {"confirming", in_confirming({0}), {}, {{}, "확인을 기다리고 있습니다. 위에서 고르십시오.", true, {}}},
        {"cleaning",
         in_phase(Phase{Phase::Cleaning{}}),
         {},
         {{{ActionKind::Secondary, "멈추기", true, BarAction::Stop}}, "이미 지운 것은 돌아오지 않습니다", true, {}}},
        {"dry-run cleaning, stop asked",
         in_phase(Phase{cleaning_stopping}, true),
         {},
         {{{ActionKind::Secondary, "멈추기", false, BarAction::Stop}}, "", true, {}}},
        {"done", in_phase(Phase{Phase::Done{}}), {}, {{}, "끝났습니다. 창을 닫아도 됩니다.", true, {again, start_over}}},
        {"aborted", in_phase(Phase{Phase::Aborted{}}), {}, {{}, "끝났습니다. 창을 닫아도 됩니다.", true, {again, start_over}}},
        {"fatal", AppState::fatal("x"), {}, {}},
    };
    // Each case is checked on its own, so one mismatch does not hide the rest.
    for (const auto& c : cases) EXPECT_EQ(ui::views::action_bar_model(c.state, c.found), c.want) << c.name;
}

}  // namespace
