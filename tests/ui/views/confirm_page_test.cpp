// The confirmation page's guard rails, driven through real frames: the
// confirm button is never reachable by keyboard, "취소" opens focused, a
// disabled confirm button sends nothing, and the Trash needs its tick.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "ui/views/harness.hpp"

namespace {

using namespace apptest;
using app::Msg;
using viewtest::Harness;
using viewtest::kind_of;
using viewtest::kinds;
using viewtest::Role;

// Drives the confirmation page through the view harness, frame by frame, and checks its guard
// rails by what the frames send. Each test builds its state with the apptest helpers and renders a
// few frames so the page lays out. It then presses keys or clicks found nodes and compares the
// kinds of the messages returned. TICK labels the extra tick box, which is drawn with category 4
// in the selection and not with 0 alone. The harness's view holds the page's measurements and
// focus flag.
constexpr const char* TICK = "휴지통 항목은 복구할 수 없음을 확인했습니다";

// Takes the state by value and applies SetExtraConfirm through app::update, so the caller's state
// stays unticked. Composed as ticked(armed(...)), it yields a state that is both armed and ticked.
app::AppState ticked(app::AppState s) {
    app::update(s, Msg::SetExtraConfirm{true});
    return s;
}

TEST(ConfirmPage, KeyboardNavigationNeverReachesTheConfirmButton) {
    Harness h;
    const auto s = armed(in_confirming({0, 1}));
    h.frames(s, 2);
    const auto& confirm = h.find(Role::Button, "영구 삭제");
    EXPECT_TRUE(confirm.enabled);
    // The button is live yet not focusable, which is what keeps keyboard navigation off it in the
    // loop below.
    EXPECT_FALSE(confirm.focusable);
    const ImGuiID confirm_id = confirm.id;
    std::vector<Msg> msgs;
    for (ImGuiKey k : {ImGuiKey_RightArrow, ImGuiKey_DownArrow, ImGuiKey_RightArrow, ImGuiKey_Tab, ImGuiKey_UpArrow,
                       ImGuiKey_RightArrow, ImGuiKey_LeftArrow, ImGuiKey_RightArrow}) {
        for (auto& m : h.key(s, k)) msgs.push_back(std::move(m));
        EXPECT_NE(GImGui->NavId, confirm_id) << "after key " << k;
    }
    // Space and Enter press whatever holds the focus; none of these keys may have sent
    // ConfirmClean.
    for (auto& m : h.key(s, ImGuiKey_Space)) msgs.push_back(std::move(m));
    for (auto& m : h.key(s, ImGuiKey_Enter)) msgs.push_back(std::move(m));
    for (const auto k : kinds(msgs)) EXPECT_NE(k, kind_of<Msg::ConfirmClean>());
}

TEST(ConfirmPage, ReturnOrSpaceRightAfterOpeningPressesCancel) {
    for (const ImGuiKey k : {ImGuiKey_Enter, ImGuiKey_Space, ImGuiKey_KeyPadEnter}) {
        Harness h;
        const auto s = armed(in_confirming({0}));
        h.frame(s);
        // One frame is enough: the page moves focus to 취소 on its first frame and records that, so
        // an activation key then cancels.
        EXPECT_TRUE(h.view.confirm_focus_done);
        EXPECT_EQ(GImGui->NavId, h.find(Role::Button, "취소").id) << "취소 holds the focus";
        EXPECT_EQ(kinds(h.key(s, k)), std::vector<std::size_t>{kind_of<Msg::CancelConfirm>()}) << "key " << k;
    }
}

TEST(ConfirmPage, ReturnWithAModifierPressesNothing) {
    Harness h;
    const auto s = armed(in_confirming({0}));
    h.frame(s);
    // The third argument of key adds a modifier; the empty result shows no button took that Enter.
    EXPECT_TRUE(h.key(s, ImGuiKey_Enter, true).empty());
}

TEST(ConfirmPage, TheConfirmButtonWorksOnlyWhenArmedAndTickedForTheTrash) {
    struct Case {
        const char* name;
        app::AppState state;
        bool sends;
        const char* hint;
    };
    const std::vector<Case> cases = {
        {"not armed", in_confirming({0}), false, "잘못 누르는 것을 막으려고 잠시 기다립니다."},
        {"armed", armed(in_confirming({0})), true,
         "누르면 곧바로 지우기 시작합니다. 중간에 멈출 수 있지만 지운 것은 돌아오지 않습니다."},
        {"trash, armed, no tick", armed(in_confirming({0, 4})), false, "위의 확인란을 켜야 누를 수 있습니다."},
        {"trash, ticked, not armed", ticked(in_confirming({0, 4})), false, "잘못 누르는 것을 막으려고 잠시 기다립니다."},
        {"trash, armed and ticked", ticked(armed(in_confirming({0, 4}))), true,
         "누르면 곧바로 지우기 시작합니다. 중간에 멈출 수 있지만 지운 것은 돌아오지 않습니다."},
    };
    for (const auto& c : cases) {
        Harness h;
        h.frames(c.state, 2);
        const auto& button = h.find(Role::Button, "영구 삭제");
        EXPECT_EQ(button.enabled, c.sends) << c.name;
        EXPECT_TRUE(h.has(Role::Label, c.hint)) << c.name;
        // The click is made even on a disabled button, so an empty want proves a disabled button
        // sends nothing.
        const auto msgs = h.click(c.state, button);
        const std::vector<std::size_t> want =
            c.sends ? std::vector<std::size_t>{kind_of<Msg::ConfirmClean>()} : std::vector<std::size_t>{};
        EXPECT_EQ(kinds(msgs), want) << c.name;
    }
}

TEST(ConfirmPage, TheTrashTickSendsTheOppositeOfItsState) {
    const auto off = in_confirming({0, 4});
    const auto on = ticked(in_confirming({0, 4}));
    for (const auto* s : {&off, &on}) {
        Harness h;
        h.frames(*s, 2);
        const auto& tick = h.find(Role::CheckBox, TICK);
        // The box's toggled state mirrors extra_confirm_ticked, and a click sends its negation
        // rather than a fixed true.
        const bool was = s->phase.as<app::Phase::Confirming>()->extra_confirm_ticked;
        EXPECT_EQ(tick.toggled, was);
        const auto msgs = h.click(*s, tick);
        ASSERT_EQ(kinds(msgs), std::vector<std::size_t>{kind_of<Msg::SetExtraConfirm>()});
        EXPECT_EQ(std::get<Msg::SetExtraConfirm>(msgs[0].data).ticked, !was);
    }
    Harness h;
    h.frames(in_confirming({0}), 2);
    EXPECT_FALSE(h.has(Role::CheckBox, TICK)) << "no Trash, no tick box";
}

TEST(ConfirmPage, ADryRunSaysSoAndOffersAPrimaryButton) {
    auto s = armed(in_confirming({0}));
    s.dry_run = true;
    Harness h;
    h.frames(s, 2);
    EXPECT_TRUE(h.has(Role::Label, "모의 정리: 1개 항목 · 4.1 KB"));
    EXPECT_TRUE(h.has(Role::Label, "모의 정리입니다. 아무것도 지우지 않고 지워질 양만 계산합니다."));
    EXPECT_TRUE(h.has(Role::Label, "누르면 계산을 시작합니다. 아무것도 지우지 않습니다."));
    // In a dry run the delete button is replaced by the run button, which still sends
    // ConfirmClean.
    EXPECT_FALSE(h.has(Role::Button, "영구 삭제"));
    EXPECT_EQ(kinds(h.click(s, h.find(Role::Button, "모의 정리 실행"))),
              std::vector<std::size_t>{kind_of<Msg::ConfirmClean>()});
}

TEST(ConfirmPage, EveryVisitStartsWithoutMeasurements) {
    Harness h;
    const auto confirming = in_confirming({0});
    h.frames(confirming, 3);
    EXPECT_TRUE(h.view.confirm_bottom_height.has_value());
    EXPECT_TRUE(h.view.confirm_list_height.has_value());
    EXPECT_TRUE(h.view.confirm_focus_done);
    h.frame(in_review());
    EXPECT_FALSE(h.view.confirm_bottom_height.has_value());
    EXPECT_FALSE(h.view.confirm_list_height.has_value());
    // The hint height is only checked cleared here; the three frames above never asserted it was
    // set.
    EXPECT_FALSE(h.view.confirm_hint_height.has_value());
    EXPECT_FALSE(h.view.confirm_focus_done);
}

TEST(ConfirmPage, AListThatFitsIsAsHighAsItsRows) {
    // Rows are 20 high and 6 apart; only a list that scrolls is held at
    // its minimum scrolled height.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> items;
        float height;
    };
    // One row is 20 high. Three rows are 3 × 20 plus two gaps of 6, which is 72. The window, with
    // no scrollbar, must equal the height the view records.
    const std::vector<Case> cases = {
        {"one category", {0}, 20.0F},
        {"three categories", {0, 3, 4}, 3 * 20.0F + 2 * 6.0F},
    };
    for (const auto& c : cases) {
        Harness h;
        const auto s = in_confirming(c.items);
        h.frames(s, 3);
        const ImGuiWindow* list = viewtest::window_named("vorlix_confirm_list");
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_EQ(list->Size.y, c.height) << c.name;
        EXPECT_FALSE(list->ScrollbarY) << c.name;
        EXPECT_EQ(h.view.confirm_list_height, c.height) << c.name;
    }
}

}  // namespace
