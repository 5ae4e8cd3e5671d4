// The window's own widgets on their own: sizes, accessibility descriptions,
// and that a disabled or unfocusable button stays out of reach.
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ui/views/harness.hpp"
#include "ui/views/widgets.hpp"

namespace {

using ui::views::ActionKind;
using ui::views::Response;
using ui::views::TickState;
using viewtest::Harness;
using viewtest::Role;

const ui::views::ViewStyle STYLE{};

// A check box with no label argument is 26 by 26; passing a label, even an empty one, widens it to
// 32, and visible text such as the Korean label widens it further. Only TickState::On reads as
// toggled, so Partial reports false, and the `false` argument shows up as a disabled node.
TEST(CheckBox, IsTwentySixWideAndGrowsByItsVisibleText) {
    Harness h;
    Response bare, empty, labelled;
    h.frame_with([&] {
        bare = ui::views::check_box(STYLE, TickState::Off, true, "a");
        // Each later box is drawn inside its own pushed ID scope, so the three boxes get separate
        // ImGui IDs within the one window.
        ImGui::PushID(1);
        empty = ui::views::check_box(STYLE, TickState::Partial, true, "b", std::string_view());
        ImGui::PopID();
        ImGui::PushID(2);
        labelled = ui::views::check_box(STYLE, TickState::On, false, "c", std::string_view("보기"));
        ImGui::PopID();
    });
    EXPECT_FLOAT_EQ(bare.max.x - bare.min.x, 26.0F);
    EXPECT_FLOAT_EQ(bare.max.y - bare.min.y, 26.0F);
    EXPECT_FLOAT_EQ(empty.max.x - empty.min.x, 32.0F);
    EXPECT_GT(labelled.max.x - labelled.min.x, 32.0F);
    EXPECT_EQ(h.find(Role::CheckBox, "a").toggled, false);
    EXPECT_EQ(h.find(Role::CheckBox, "b").toggled, false) << "partial is not on";
    EXPECT_EQ(h.find(Role::CheckBox, "c").toggled, true);
    EXPECT_FALSE(h.find(Role::CheckBox, "c").enabled);
}

// The four cases cover focusable by enabled. Pointer clicks count exactly when the button is
// enabled. A button that is not focusable must never become the navigation target, by pointer or
// by keys.
TEST(ActionButton, ADisabledButtonIgnoresClicksAndAnUnfocusableOneNeverTakesTheFocus) {
    struct Case {
        bool focusable, enabled;
        bool clicks;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, true},
                         Case{false, false, false}}) {
        Harness h;
        int clicks = 0;
        auto body = [&] {
            if (ui::views::action_button(ActionKind::Primary, STYLE, "누르기", c.focusable, c.enabled).clicked) ++clicks;
        };
        h.frame_with(body);
        const auto node = h.find(Role::Button, "누르기");
        EXPECT_EQ(node.enabled, c.enabled);
        EXPECT_EQ(node.focusable, c.focusable);
        ImGuiIO& io = ImGui::GetIO();
        // Hover, press and release each get their own frame, so the button sees the pointer over
        // it before the press and counts a click on the release.
        io.MousePos = ImVec2(node.rect.cx(), node.rect.cy());
        h.frame_with(body);
        io.MouseDown[0] = true;
        h.frame_with(body);
        io.MouseDown[0] = false;
        h.frame_with(body);
        EXPECT_EQ(clicks, c.clicks ? 1 : 0) << c.focusable << c.enabled;
        if (!c.focusable) {
            EXPECT_NE(GImGui->NavId, node.id) << "a pointer press gives it no focus";
        }
        // The pointer is moved off the window so that it cannot press the button during the key
        // frames. Each key is held for one frame and then released for one frame.
        io.MousePos = ImVec2(-1, -1);
        const int pointer_clicks = clicks;
        for (ImGuiKey k : {ImGuiKey_DownArrow, ImGuiKey_RightArrow, ImGuiKey_Space, ImGuiKey_Enter}) {
            io.KeysDown[k] = true;
            h.frame_with(body);
            io.KeysDown[k] = false;
            h.frame_with(body);
        }
        // Only the unfocusable cases assert on keyboard clicks; a focusable, enabled button may
        // legitimately be pressed by Space or Enter.
        if (!c.focusable) {
            EXPECT_NE(GImGui->NavId, node.id);
            EXPECT_EQ(clicks, pointer_clicks) << "the keyboard cannot press it";
        }
        if (!c.enabled) {
            EXPECT_EQ(clicks, 0);
        }
    }
}

// In the fatal state all three steps show without the "(지금)" marker. In Review, only the second
// step carries it.
TEST(StepIndicator, FatalShowsEveryStepPendingAndReviewMarksTheSecond) {
    Harness h;
    const auto fatal = app::AppState::fatal("x");
    h.frame_with([&] { ui::views::step_indicator(fatal, STYLE); });
    for (const char* label : {"1단계 살펴보기", "2단계 고르기", "3단계 비우기"}) EXPECT_TRUE(h.has(Role::Label, label));
    auto review = app::AppState::initial(engine::HomeKind::Live, false);
    review.phase = app::Phase{app::Phase::Review{}};
    h.frame_with([&] { ui::views::step_indicator(review, STYLE); });
    EXPECT_TRUE(h.has(Role::Label, "1단계 살펴보기"));
    EXPECT_TRUE(h.has(Role::Label, "2단계 고르기 (지금)"));
    EXPECT_TRUE(h.has(Role::Label, "3단계 비우기"));
}

// A row button passed `true` reports itself as toggled, exposes its right-hand text as its value,
// and is 30 high. It counts a click on the mouse release, not on the press.
TEST(RowButton, DescribesItselfAndClicksOnRelease) {
    Harness h;
    int clicks = 0;
    auto body = [&] {
        if (ui::views::row_button(STYLE, true, "앱 캐시", STYLE.palette.text, "1.2 GB", STYLE.palette.weak_text).clicked) {
            ++clicks;
        }
    };
    h.frame_with(body);
    const auto node = h.find(Role::Button, "앱 캐시");
    EXPECT_EQ(node.value, "1.2 GB");
    EXPECT_EQ(node.toggled, true);
    EXPECT_FLOAT_EQ(node.rect.y1 - node.rect.y0, 30.0F);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(node.rect.cx(), node.rect.cy());
    h.frame_with(body);
    io.MouseDown[0] = true;
    h.frame_with(body);
    EXPECT_EQ(clicks, 0) << "a press alone is no click";
    io.MouseDown[0] = false;
    h.frame_with(body);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
