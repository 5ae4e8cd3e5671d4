// Tab and Shift+Tab move the keyboard focus through the widgets in drawing
// order and wrap around; a widget that is not focusable, disabled or behind
// an open modal is never reached; Space and Return press what Tab reached.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "engine/catalog.hpp"
#include "ui/theme/theme.hpp"
#include "ui/views/harness.hpp"
#include "ui/views/pixels.hpp"
#include "ui/views/tab_focus.hpp"

namespace {

using namespace apptest;
using app::Msg;
using ui::views::tab_stop;
using ui::views::tab_target;
using viewtest::Harness;
using viewtest::kind_of;
using viewtest::kinds;
using viewtest::Node;
using viewtest::Role;

// A bare button node for tab_target: by default focusable, enabled and in top-level window 1.
Node node(std::uint32_t id, bool focusable = true, bool enabled = true, std::uint32_t root = 1) {
    Node n;
    n.role = Role::Button;
    n.id = id;
    n.focusable = focusable;
    n.enabled = enabled;
    n.root = root;
    return n;
}

TEST(TabTarget, NextAndPreviousStopInDrawingOrderWrappingAround) {
    // Stops: 10, 30, 60 (20 is not focusable, 40 disabled, 50 has no id
    // of its own, 70 lies in another top-level window).
    const std::vector<Node> nodes = {node(10),        node(20, false), node(30),         node(40, true, false),
                                     node(0),         node(60),        node(70, true, true, 2)};
    struct Case {
        const char* name;
        std::uint32_t current;
        bool backward;
        std::uint32_t scope;
        std::optional<std::uint32_t> want;
    };
    const std::vector<Case> cases = {
        {"forward", 10, false, 1, 30},
        {"forward past what cannot take it", 30, false, 1, 60},
        {"forward wraps", 60, false, 1, 10},
        {"backward", 60, true, 1, 30},
        {"backward wraps", 10, true, 1, 60},
        {"no focus: the first", 0, false, 1, 10},
        {"no focus backward: the last", 0, true, 1, 60},
        {"a focus Tab cannot reach counts as none", 20, false, 1, 10},
        {"another window's widget counts as none", 70, true, 1, 60},
        {"without a scope every window", 60, false, 0, 70},
        {"inside the other window only", 70, false, 2, 70},
        {"a window without stops", 0, false, 9, std::nullopt},
    };
    // tab_target answers with an index into nodes, or nothing; it is turned into that node's id
    // for the comparison. A current focus that is not a stop in the scope is taken as no focus,
    // scope 0 takes in every window, and a scope with no stops gives nothing.
    for (const auto& c : cases) {
        const auto i = tab_target(nodes, c.current, c.backward, c.scope);
        const std::optional<std::uint32_t> got = i ? std::optional<std::uint32_t>(nodes[*i].id) : std::nullopt;
        EXPECT_EQ(got, c.want) << c.name;
    }
    // An empty list has no target even with no scope.
    EXPECT_FALSE(tab_target({}, 0, false, 0).has_value());
}

// The tab stops of the last recorded frame in drawing order; scope 0 keeps every window's, a
// window id only that window's.
std::vector<std::uint32_t> stops_of(const Harness& h, std::uint32_t scope = 0) {
    std::vector<std::uint32_t> out;
    for (const auto& n : h.record().nodes()) {
        if (tab_stop(n, scope)) out.push_back(n.id);
    }
    return out;
}

// Presses Tab (or Shift+Tab) `n` times; the focus after each press.
std::vector<std::uint32_t> tab(Harness& h, const app::AppState& s, std::size_t n, bool backward = false) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < n; ++i) {
        h.key(s, ImGuiKey_Tab, backward);
        // ImGui's nav id is the widget holding the keyboard focus.
        out.push_back(GImGui->NavId);
    }
    return out;
}

TEST(TabFocus, TheConfirmationPageTabsPastTheConfirmButtonAndWraps) {
    // With Trash items: the tick box, "취소" and the armed confirm button.
    auto s = in_confirming({0, 4});
    // Arming and ticking the extra confirmation enable the confirm button; it is still expected to
    // be left out of the stops, so Tab never lands on it.
    app::update(s, Msg::Arm{});
    app::update(s, Msg::SetExtraConfirm{true});
    Harness h;
    h.frames(s, 2);
    const auto& confirm = h.find(Role::Button, "영구 삭제");
    ASSERT_TRUE(confirm.enabled);
    const std::uint32_t tick = h.find(Role::CheckBox, "휴지통 항목은 복구할 수 없음을 확인했습니다").id;
    const std::uint32_t cancel = h.find(Role::Button, "취소").id;
    ASSERT_EQ(GImGui->NavId, cancel) << "the page opens on 취소";

    const auto stops = stops_of(h);
    ASSERT_GE(stops.size(), 2u);
    EXPECT_EQ(std::count(stops.begin(), stops.end(), confirm.id), 0);
    const auto at = std::find(stops.begin(), stops.end(), cancel);
    ASSERT_NE(at, stops.end());
    EXPECT_NE(std::find(stops.begin(), at, tick), at) << "the tick box is drawn before 취소";

    // Forward round from 취소: every stop once, in order, back to 취소.
    std::vector<std::uint32_t> want;
    const auto from = static_cast<std::size_t>(at - stops.begin());
    // With stops tick, 취소, X and from 1: indices 2, 0, 1 give X, tick, 취소, ending where it began.
    for (std::size_t i = 1; i <= stops.size(); ++i) want.push_back(stops[(from + i) % stops.size()]);
    EXPECT_EQ(tab(h, s, stops.size()), want);
    // And back again with Shift+Tab.
    std::vector<std::uint32_t> back;
    // Backward from 1 with three stops: (1 + 3 - 1) % 3 = 0, then 2, then 1, so tick, X, 취소.
    for (std::size_t i = 1; i <= stops.size(); ++i) back.push_back(stops[(from + stops.size() - i) % stops.size()]);
    EXPECT_EQ(tab(h, s, stops.size(), true), back);
    EXPECT_EQ(GImGui->NavId, cancel);
    EXPECT_FALSE(GImGui->NavDisableHighlight) << "the focus is shown";

    // Space and Return press what Tab reached: back to the tick box, which
    // is on, so it asks to turn it off.
    for (std::size_t i = 0; i < stops.size() && GImGui->NavId != tick; ++i) tab(h, s, 1, true);
    ASSERT_EQ(GImGui->NavId, tick);
    EXPECT_EQ(kinds(h.key(s, ImGuiKey_Space)), std::vector<std::size_t>{kind_of<Msg::SetExtraConfirm>()});
    // One Tab forward from the tick box is expected to reach 취소, where Return asks to cancel the
    // confirmation.
    tab(h, s, 1);
    EXPECT_EQ(kinds(h.key(s, ImGuiKey_Enter)), std::vector<std::size_t>{kind_of<Msg::CancelConfirm>()});
}

TEST(TabFocus, ControlTabMovesNothing) {
    const auto s = in_confirming({0});
    Harness h;
    h.frames(s, 2);
    const std::uint32_t cancel = h.find(Role::Button, "취소").id;
    ImGuiIO& io = ImGui::GetIO();
    // Control is held only for this one Tab and released at once, so the frames after it see no
    // modifier.
    io.KeyCtrl = true;
    h.key(s, ImGuiKey_Tab);
    io.KeyCtrl = false;
    EXPECT_EQ(GImGui->NavId, cancel);
}

TEST(TabFocus, TheReviewTabsThroughTheSideListAndTheItemsWithoutTheDisabledTickBox) {
    const auto s = in_review();
    Harness h;
    h.frames(s, 2);
    const auto stops = stops_of(h);
    // The blocked item's tick box is drawn but disabled.
    const auto& blocked = h.find(Role::CheckBox, "~/x/com.busy.app");
    EXPECT_FALSE(blocked.enabled);
    EXPECT_EQ(std::count(stops.begin(), stops.end(), blocked.id), 0);
    // One press more than there are stops: from no focus the first press lands on the first stop,
    // and the last press wraps back to it.
    const auto got = tab(h, s, stops.size() + 1);
    std::vector<std::uint32_t> want(stops.begin(), stops.end());
    want.push_back(stops.front());
    EXPECT_EQ(got, want) << "from no focus: the first stop, then round to it again";
}

TEST(TabFocus, AnOpenGuideKeepsTheFocusInside) {
    auto s = in_review();
    send(s, Msg::OpenGuide{});
    Harness h;
    h.frames(s, 3);
    const ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    ASSERT_NE(modal, nullptr);
    // The modal's own id serves as the scope, keeping only the guide's stops.
    const auto inside = stops_of(h, modal->ID);
    ASSERT_FALSE(inside.empty());
    ASSERT_LT(inside.size(), stops_of(h).size()) << "the review behind has stops of its own";
    // Twice round the guide and one press more, so a wrap at either end would show if the focus
    // escaped to the review.
    for (const auto id : tab(h, s, inside.size() * 2 + 1)) {
        EXPECT_NE(std::find(inside.begin(), inside.end(), id), inside.end()) << id;
    }
    // Tab must not close the guide: exactly one popup stays on ImGui's open stack.
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 1) << "the guide stays open";
}

// Whether the id is a window's as one item of the window around it.
bool is_window_item(std::uint32_t id) {
    // A child window takes an item id in its parent, its ChildId; a focus on that id would be the
    // whole child window rather than a widget in it.
    for (const ImGuiWindow* w : GImGui->Windows) {
        if ((w->Flags & ImGuiWindowFlags_ChildWindow) != 0 && w->ChildId == id) return true;
    }
    return false;
}

// The last frame's pixels, read at 960 by 640.
ui::toolkit::raster::Canvas picture() { return viewtest::last_frame_pixels(960, 640); }

using viewtest::differing;

TEST(FocusLook, TheConfirmationPageOpensWithTheWholeRingThatTabGives) {
    const auto s = in_confirming({0, 4});
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Harness h(960, 640, dark);
        ImGuiIO& io = ImGui::GetIO();
        // The pointer moves over empty page after the click that opened it.
        for (int i = 0; i < 3; ++i) {
            // The pointer moves 5 points each frame, so it is seen moving rather than resting
            // where the opening click was.
            io.MousePos = ImVec2(700.0F + static_cast<float>(i) * 5.0F, 480.0F);
            h.frame(s);
        }
        const auto cancel = h.find(Role::Button, "취소");
        ASSERT_EQ(GImGui->NavId, cancel.id);
        const auto opened = picture();
        // The ring's left side lies left of the page's clip: it is drawn.
        const int ring_x = static_cast<int>(std::floor(cancel.rect.x0 - 3.0F));
        const int y = static_cast<int>(cancel.rect.cy());
        EXPECT_NE(opened.at(ring_x, y), opened.at(ring_x - 6, y)) << "the ring's left side";
        EXPECT_NE(opened.at(static_cast<int>(cancel.rect.x1) + 2, y), opened.at(static_cast<int>(cancel.rect.x1) + 8, y))
            << "the ring's right side";
        // Away and back by keyboard: the same focus looks the same.
        h.key(s, ImGuiKey_Tab, true);
        // Shift+Tab then Tab returns to 취소; no differing pixel means the opening ring matches the
        // one Tab draws.
        h.key(s, ImGuiKey_Tab);
        ASSERT_EQ(GImGui->NavId, cancel.id);
        EXPECT_EQ(differing(opened, picture()), 0);
    }
}

// How far a pixel is from a colour, in the channel furthest from it.
int gap_to(std::uint32_t pixel, ui::toolkit::Color c) {
    // The pixel is read as 0xRRGGBB in its low 24 bits. For 0x00FF8040 against (250, 128, 70) the
    // gaps are 5, 0 and 6, so 6.
    const int r = static_cast<int>((pixel >> 16) & 0xFFU) - c.r;
    const int g = static_cast<int>((pixel >> 8) & 0xFFU) - c.g;
    const int b = static_cast<int>(pixel & 0xFFU) - c.b;
    return std::max({std::abs(r), std::abs(g), std::abs(b)});
}

TEST(FocusLook, ACategoryRowHoldingTheFocusShowsTheRingOnEverySide) {
    const auto s = in_review();
    // A row that is not the review's current one, and the current one.
    for (const std::size_t at : {std::size_t{3}, std::size_t{0}}) {
        for (const bool dark : {false, true}) {
            const std::string title(engine::CATALOG[at].title);
            SCOPED_TRACE(title + (dark ? ", dark" : ", light"));
            Harness h(960, 640, dark);
            h.frames(s, 2);
            const auto row = h.find(Role::Button, title);
            // The unfocused picture is taken first, before any Tab, so the same spots can be
            // compared without the ring.
            const auto unfocused = picture();
            // Tab at most once per stop until the row holds the focus.
            for (std::size_t i = 0; i < stops_of(h).size() && GImGui->NavId != row.id; ++i) tab(h, s, 1);
            ASSERT_EQ(GImGui->NavId, row.id);
            const auto focused = picture();
            const ui::toolkit::Color accent = (dark ? ui::theme::Palette::DARK : ui::theme::Palette::LIGHT).accent;
            const int cx = static_cast<int>(row.rect.cx());
            const int cy = static_cast<int>(row.rect.cy());
            const int x0 = static_cast<int>(std::floor(row.rect.x0));
            const int y0 = static_cast<int>(std::floor(row.rect.y0));
            // The edges are rounded outward, so x0 - 3 and x1 + 2 are both the third pixel outside
            // the row, and likewise y0 - 3 and y1 + 2.
            const int x1 = static_cast<int>(std::ceil(row.rect.x1));
            const int y1 = static_cast<int>(std::ceil(row.rect.y1));
            // Just outside the row on each side: the ring, where nothing was before.
            const struct {
                const char* side;
                int x;
                int y;
            } sides[] = {{"left", x0 - 3, cy}, {"right", x1 + 2, cy}, {"top", cx, y0 - 3}, {"bottom", cx, y1 + 2}};
            for (const auto& p : sides) {
                // 48 is the most any channel may differ from the accent for a pixel to count as
                // the ring; before the focus came, the same pixel must be further off.
                EXPECT_LE(gap_to(focused.at(p.x, p.y), accent), 48) << p.side;
                EXPECT_GT(gap_to(unfocused.at(p.x, p.y), accent), 48) << p.side;
            }
        }
    }
}

TEST(FocusLook, EscapeWithoutAModalLeavesTheFocusOnItsWidget) {
    struct Case {
        const char* page;
        app::AppState state;
        int tabs;  // presses of Tab before Escape
    };
    const Case cases[] = {
        {"confirmation", in_confirming({0, 4}), 0},
        {"review", in_review(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        Harness h;
        h.frames(c.state, 2);
        // With 0 presses the confirmation page keeps the focus it opened with; the review gets two
        // presses so a widget holds the focus.
        tab(h, c.state, static_cast<std::size_t>(c.tabs));
        const std::uint32_t focus = GImGui->NavId;
        ASSERT_NE(focus, 0u);
        const auto before = picture();
        // Escape, then two more frames so anything it changes is drawn before the focus and the
        // picture are compared.
        h.key(c.state, ImGuiKey_Escape);
        h.frames(c.state, 2);
        EXPECT_EQ(GImGui->NavId, focus);
        EXPECT_FALSE(is_window_item(GImGui->NavId));
        EXPECT_EQ(differing(before, picture()), 0) << "no frame around the page";
    }
}

TEST(FocusLook, ArrowsNeverPutTheFocusOnATableOrAPageAsAWhole) {
    auto s = in_review();
    auto report = std::make_shared<engine::large::LargeScanReport>();
    // Three large files with distinct sizes, 900,000,000 less 0, 1 and 2 bytes, so the large-file
    // table has rows to move among.
    for (int i = 0; i < 3; ++i) {
        engine::large::LargeFile f;
        f.display_path = "~/Downloads/big-" + std::to_string(i) + ".iso";
        f.path = "/home/u/Downloads/big-" + std::to_string(i) + ".iso";
        f.alloc_bytes = 900'000'000 - static_cast<std::uint64_t>(i);
        report->files.push_back(f);
    }
    s.large.data = app::LargeJob::Done{report};
    Harness h;
    h.view.large_files_view = true;
    h.frames(s, 2);
    const std::uint32_t again = h.find(Role::Button, "다시 살펴보기").id;
    // Tab at most once per stop until 다시 살펴보기 holds the focus.
    for (std::size_t i = 0; i < stops_of(h).size() && GImGui->NavId != again; ++i) tab(h, s, 1);
    ASSERT_EQ(GImGui->NavId, again);
    for (const ImGuiKey k : {ImGuiKey_UpArrow, ImGuiKey_UpArrow, ImGuiKey_LeftArrow, ImGuiKey_DownArrow,
                             ImGuiKey_RightArrow}) {
        // Each arrow is followed by one more frame before the focus is checked, so the move has
        // been applied.
        h.key(s, k);
        h.frame(s);
        SCOPED_TRACE(k);
        EXPECT_FALSE(is_window_item(GImGui->NavId));
        const auto stops = stops_of(h);
        // The focus must be one of this frame's tab stops and never a child window's own item id.
        EXPECT_NE(std::find(stops.begin(), stops.end(), GImGui->NavId), stops.end()) << "a widget holds the focus";
    }
}

}  // namespace
