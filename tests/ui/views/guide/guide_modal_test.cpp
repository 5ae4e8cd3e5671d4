// The permission guide's modal in the whole window: what counts as a click
// on its backdrop.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/update_support.hpp"
#include "ui/views/harness.hpp"

namespace {

using app::PermissionGuide;

app::AppState guide_state(PermissionGuide g) {
    auto s = apptest::in_review();
    s.launch = ports::LaunchInfo{"/Applications/Vorlix.app", ports::LaunchKind::bundle(ports::Signing::Team)};
    s.fda = engine::FdaStatus::Missing;
    s.guide = g;
    return s;
}

bool closes(const std::vector<app::Msg>& msgs) {
    return std::ranges::any_of(msgs, [](const app::Msg& m) { return std::holds_alternative<app::Msg::CloseGuide>(m.data); });
}

ImRect modal_rect() {
    const ImGuiWindow* w = ImGui::FindWindowByName("vorlix_permission_guide");
    return w != nullptr ? w->Rect() : ImRect();
}

// Presses at one point and releases at another, a frame each.
std::vector<app::Msg> drag(viewtest::Harness& h, const app::AppState& s, ImVec2 from, ImVec2 to) {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<app::Msg> all;
    auto step = [&] {
        for (auto& m : h.frame(s)) all.push_back(std::move(m));
    };
    io.MousePos = from;
    step();
    io.MouseDown[0] = true;
    step();
    io.MousePos = to;
    step();
    io.MouseDown[0] = false;
    step();
    return all;
}

// A backdrop click is a press and a release both outside the guide: a
// drag that crosses its edge either way is no click on the backdrop.
TEST(GuideModal, ADragAcrossTheGuidesEdgeKeepsTheGuide) {
    struct Case {
        bool press_inside, release_inside, closes;
    };
    const Case cases[] = {{true, false, false}, {false, true, false}, {true, true, false}, {false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.press_inside) + std::to_string(c.release_inside));
        viewtest::Harness h(960, 640);
        const auto s = guide_state(PermissionGuide::Open);
        h.frames(s, 4);
        const ImRect modal = modal_rect();
        ASSERT_GT(modal.GetWidth(), 0.0f);
        const ImVec2 inside(modal.Min.x + 6, modal.Min.y + 6);
        const ImVec2 outside(6, 300);
        EXPECT_EQ(closes(drag(h, s, c.press_inside ? inside : outside, c.release_inside ? inside : outside)), c.closes);
    }
}

}  // namespace
