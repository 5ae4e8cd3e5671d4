// Layout stays in points: the review, the confirmation page and the done
// screen lay out the same widgets at the same points whatever the screen's
// pixels per point, with the atlas made for that scale; and a pointer that
// arrives in pixels hits the widget drawn there.
#include <imgui.h>
#include <imgui_internal.h>

#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "ui/toolkit/content_scale.hpp"
#include "ui/views/at_scale.hpp"
#include "ui/views/harness.hpp"

namespace {

using app::AppState;
using app::Msg;
using app::Phase;
using viewtest::AtScale;
using viewtest::Harness;
using viewtest::kind_of;
using viewtest::kinds;
using viewtest::Role;

constexpr float SCALES[] = {1.0F, 1.5F, 2.0F};

AppState done_state() {
    auto s = apptest::fresh();
    engine::CleanReport r;
    r.removed_alloc_bytes = 1'234'567;
    for (const auto& status : {engine::ItemStatus::removed(), engine::ItemStatus::partially_removed()}) {
        engine::ItemOutcome o;
        o.display_path = "~/Library/Caches/com.example." + std::to_string(r.outcomes.size());
        o.status = status;
        r.outcomes.push_back(o);
        r.counts.count(status);
    }
    s.phase = Phase{Phase::Done{std::make_shared<const engine::CleanReport>(r)}};
    return s;
}

// Every widget and every window of the last frame, with its rectangle in
// points, one line each.
std::vector<std::string> layout_of(const Harness& h) {
    std::vector<std::string> out;
    const auto rect = [](std::ostringstream& o, float x0, float y0, float x1, float y1) {
        o << " [" << x0 << ", " << y0 << " – " << x1 << ", " << y1 << "]";
    };
    for (const auto& n : h.record().nodes()) {
        std::ostringstream o;
        o << static_cast<int>(n.role) << " " << n.label << " = " << n.value;
        rect(o, n.rect.x0, n.rect.y0, n.rect.x1, n.rect.y1);
        if (n.cut) o << " cut";
        out.push_back(o.str());
    }
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active) continue;
        std::ostringstream o;
        o << "window " << w->Name << " scroll " << w->Scroll.y << " content " << w->ContentSize.x << " x "
          << w->ContentSize.y;
        rect(o, w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
        out.push_back(o.str());
    }
    return out;
}

TEST(ScaleLayout, ReviewConfirmationAndDoneLayOutInTheSamePointsAtEveryScale) {
    const std::pair<const char*, AppState> screens[] = {
        {"review", apptest::in_review()},
        {"confirmation", apptest::in_confirming({0, 1, 3, 4})},
        {"done", done_state()},
    };
    // The atlas is made once a scale, for every screen.
    std::vector<std::vector<std::string>> at_one;
    for (const float scale : SCALES) {
        SCOPED_TRACE(scale);
        const AtScale at(scale);
        for (std::size_t i = 0; i < std::size(screens); ++i) {
            SCOPED_TRACE(screens[i].first);
            Harness h;
            ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
            h.frames(screens[i].second, 4);
            auto layout = layout_of(h);
            ASSERT_GT(layout.size(), 10U);
            if (scale == 1.0F) {
                at_one.push_back(std::move(layout));
            } else {
                EXPECT_EQ(layout, at_one[i]);
            }
        }
    }
}

// A click as the window's backend reports it at 2 pixels a point: the
// display and the pointer in pixels, taken into points before each frame.
std::vector<Msg> click_in_pixels(Harness& h, const AppState& state, float scale, float px, float py) {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<Msg> all;
    const ImVec2 display(960.0F * scale, 640.0F * scale);
    for (const bool down : {false, true, false}) {
        io.DisplaySize = display;
        io.MousePos = ImVec2(px, py);
        io.MouseDown[0] = down;
        ui::toolkit::input_to_points(io, scale);
        for (auto& m : h.frame(state)) all.push_back(std::move(m));
    }
    return all;
}

TEST(ScaleLayout, APointerInPixelsHitsTheButtonDrawnThere) {
    const AppState state = apptest::in_confirming({0, 1, 3, 4});
    for (const float scale : SCALES) {
        SCOPED_TRACE(scale);
        Harness h;
        h.frames(state, 3);
        const auto cancel = h.find(Role::Button, "취소");
        // A pixel just inside the button's right edge; its point, read as
        // a pixel, would lie left of the button at any scale above 1.
        const float px = (cancel.rect.x1 - 1.0F) * scale;
        const float py = cancel.rect.cy() * scale;
        EXPECT_EQ(kinds(click_in_pixels(h, state, scale, px, py)), std::vector<std::size_t>{kind_of<Msg::CancelConfirm>()});
        EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 960.0F);
    }
}

}  // namespace
