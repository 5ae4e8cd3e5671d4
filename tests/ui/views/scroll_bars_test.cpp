// Scroll bars a user can see: in every scroll area of the window the handle
// ImGui draws is 8 wide and at least 12 long, in both themes and at both
// window sizes; and the items table's columns stay where they are when its
// body starts to scroll.
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "engine/format.hpp"
#include "ui/theme/theme.hpp"
#include "ui/views/harness.hpp"
#include "ui/views/every_screen.hpp"

namespace {

using namespace apptest;
using app::AppState;
using app::Msg;
using app::Phase;
using viewtest::Harness;
using viewtest::large_files;
using viewtest::review_with;
using viewtest::Role;
using viewtest::window_named;
using viewtest::with_phase;

// The idle page as a test home shows it, with the disk line in the header.
AppState idle() {
    auto s = fresh(engine::HomeKind::Fixture);
    s.volume = engine::VolumeSpace{500'000'000'000, 120'000'000'000};
    return s;
}

AppState confirming_every_category() {
    Phase::Confirming c;
    for (const auto id : engine::ALL_CATEGORIES) c.summary.per_category.push_back({id, 2, 4096});
    c.summary.count = 46;
    return with_phase(Phase{c});
}

AppState done_with_issues(std::size_t n) {
    engine::CleanReport r;
    for (std::size_t i = 0; i < n; ++i) {
        engine::ItemOutcome o;
        o.display_path = "~/Library/Caches/item" + std::to_string(i);
        o.status = engine::ItemStatus::skipped(engine::SkipReason::Kind::Cancelled);
        r.outcomes.push_back(o);
        r.counts.count(o.status);
    }
    return with_phase(Phase{Phase::Done{std::make_shared<const engine::CleanReport>(r)}});
}

struct Handle {
    float width = 0;
    float length = 0;
};

// The handle as drawn: the vertices inside the window's vertical bar in the
// handle's colour. ImGui paints a child window's bar into the draw list of
// the window around it when that one has drawn something already, into
// the child's own otherwise. The anti-aliased fill puts its opaque edge half a
// point inside the shape and its transparent fringe half a point outside,
// so the shape's size lies halfway between the two boxes.
std::optional<Handle> drawn_handle(ImGuiWindow* w, ui::theme::Color colour) {
    const ImRect bar = ImGui::GetWindowScrollbarRect(w, ImGuiAxis_Y);
    const ImU32 rgb = colour.packed() & ~IM_COL32_A_MASK;
    ImRect inner(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    ImRect fringe = inner;
    for (const ImGuiWindow* owner : {w, w->ParentWindow}) {
        if (owner == nullptr) continue;
        for (const ImDrawVert& v : owner->DrawList->VtxBuffer) {
            if (!bar.Contains(v.pos) || (v.col & ~IM_COL32_A_MASK) != rgb) continue;
            ((v.col & IM_COL32_A_MASK) == 0 ? fringe : inner).Add(v.pos);
        }
    }
    if (inner.Min.x > inner.Max.x || fringe.Min.x > fringe.Max.x) return std::nullopt;
    return Handle{(inner.GetWidth() + fringe.GetWidth()) * 0.5F, (inner.GetHeight() + fringe.GetHeight()) * 0.5F};
}

struct Area {
    std::string name;
    AppState state;
    std::string window;
    bool open_issues = false;
    bool large_view = false;
};

TEST(ScrollBars, EveryScrollAreaDrawsAHandle8WideAndAtLeast12Long) {
    const std::vector<Area> areas = {
        {"items table of 3,020 rows", review_with(3020), "vorlix_items_user_caches"},
        {"category list", review_with(3020), "vorlix_cats_list"},
        {"idle group list", idle(), "vorlix_idle_groups"},
        {"confirmation list", confirming_every_category(), "vorlix_confirm_list"},
        {"done issue list", done_with_issues(200), "vorlix_done_issue_rows", true},
        {"large-file table", large_files(200), "vorlix_large", false, true},
    };
    for (const auto& size : {std::pair{760.0F, 520.0F}, std::pair{960.0F, 640.0F}}) {
        for (const bool dark : {false, true}) {
            const auto& palette = dark ? ui::theme::Palette::DARK : ui::theme::Palette::LIGHT;
            for (const auto& a : areas) {
                const std::string where = a.name + " at " + std::to_string(static_cast<int>(size.first)) +
                                          (dark ? " dark" : " light");
                Harness h(size.first, size.second, dark);
                h.view.large_files_view = a.large_view;
                h.frames(a.state, 3);
                if (a.open_issues) {
                    h.click(a.state, h.find(Role::Button, "건너뛰거나 실패한 항목 200개"));
                    h.frames(a.state, 2);
                }
                ImGuiWindow* w = window_named(a.window);
                ASSERT_NE(w, nullptr) << where;
                if (!w->ScrollbarY) {
                    // The side list and the idle groups scroll only in the small window.
                    EXPECT_EQ(size.first, 960.0F) << where << ": no scroll bar";
                    continue;
                }
                const auto handle = drawn_handle(w, palette.stroke);
                ASSERT_TRUE(handle.has_value()) << where << ": no handle drawn";
                EXPECT_NEAR(handle->width, 8.0F, 0.01F) << where;
                EXPECT_GE(handle->length, 12.0F - 0.01F) << where;
            }
        }
    }
}

// The right edge of the size column's header, and whether the body scrolls.
std::pair<float, bool> size_column_edge(std::uint32_t items) {
    Harness h;
    const auto s = review_with(items);
    h.frames(s, 3);
    const ImGuiWindow* table = window_named("vorlix_items_user_caches");
    EXPECT_NE(table, nullptr);
    return {h.find(Role::Label, "크기").rect.x1, table != nullptr && table->ScrollbarY};
}

TEST(ScrollBars, TheItemsTableKeepsItsColumnsWhenItStartsToScroll) {
    const auto [still, still_scrolls] = size_column_edge(3);
    const auto [scrolling, scrolls] = size_column_edge(3020);
    ASSERT_FALSE(still_scrolls);
    ASSERT_TRUE(scrolls);
    EXPECT_EQ(scrolling, still) << "the size column stays where it was";

    // And the sizes of the rows line up under it, left of the bar.
    Harness h;
    const auto s = review_with(3020);
    h.frames(s, 3);
    ImGuiWindow* table = window_named("vorlix_items_user_caches");
    ASSERT_NE(table, nullptr);
    const float bar_left = ImGui::GetWindowScrollbarRect(table, ImGuiAxis_Y).Min.x;
    const auto& size = h.find(Role::Label, engine::format::bytes(4096 + 3019));
    EXPECT_EQ(size.rect.x1, scrolling);
    EXPECT_LE(size.rect.x1, bar_left);
}

}  // namespace
