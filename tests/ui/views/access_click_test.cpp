// Clicks through accessibility, driven through real frames: a click the
// bridge delivers presses a widget as the pointer does (the same messages),
// and every guard rail holds for it: a disabled widget, a widget behind the
// guide's modal, and a click meant for another page or window press nothing.
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "ui/views/harness.hpp"

namespace {

using namespace apptest;
using app::Msg;
using viewtest::Harness;
using viewtest::kinds;
using viewtest::Node;
using viewtest::Role;

// The first enabled tick box of an item (not a category's "전체 선택").
const Node& item_tick_box(const Harness& h) {
    for (const Node& n : h.record().nodes()) {
        if (n.role == Role::CheckBox && n.enabled && !n.label.ends_with(" 전체 선택")) return n;
    }
    ADD_FAILURE() << "no item tick box";
    return h.record().nodes().front();
}

struct Target {
    const char* name;
    app::AppState state;
    std::function<const Node&(const Harness&)> widget;
};

std::vector<Target> targets() {
    const auto by_label = [](Role role, const char* label) {
        return [role, label](const Harness& h) -> const Node& { return h.find(role, label); };
    };
    return {
        {"start page, 살펴보기", fresh(), by_label(Role::Button, "살펴보기")},
        {"review, 비우기…", in_review(), by_label(Role::Button, "비우기…")},
        {"review, an item's tick box", in_review(), item_tick_box},
        {"review, a category's row", in_review(), by_label(Role::Button, "npm 캐시")},
        {"confirmation, 취소", armed(in_confirming({0})), by_label(Role::Button, "취소")},
        {"confirmation, armed 영구 삭제 (out of the keyboard's reach)", armed(in_confirming({0})),
         by_label(Role::Button, "영구 삭제")},
    };
}

TEST(AccessClick, PressesTheWidgetAsThePointerDoes) {
    for (const Target& t : targets()) {
        Harness pointer;
        pointer.frames(t.state, 2);
        const auto by_pointer = kinds(pointer.click(t.state, t.widget(pointer)));
        ASSERT_FALSE(by_pointer.empty()) << t.name;

        Harness access;
        access.frames(t.state, 2);
        const auto by_access = kinds(access.access_click(t.state, t.widget(access)));
        EXPECT_EQ(by_access, by_pointer) << t.name;
        // Delivered once: the next frame presses nothing.
        EXPECT_TRUE(access.frames(t.state, 2).empty()) << t.name;
    }
}

TEST(AccessClick, GuardRailsHoldForIt) {
    {
        SCOPED_TRACE("a delete button not yet armed");
        const auto s = in_confirming({0});
        Harness h;
        h.frames(s, 2);
        const Node& button = h.find(Role::Button, "영구 삭제");
        ASSERT_FALSE(button.enabled);
        EXPECT_TRUE(h.access_click(s, button).empty());
    }
    {
        SCOPED_TRACE("비우기… with nothing selected");
        auto s = in_review();
        select_only(s, {});
        Harness h;
        h.frames(s, 2);
        const Node& button = h.find(Role::Button, "비우기…");
        ASSERT_FALSE(button.enabled);
        EXPECT_TRUE(h.access_click(s, button).empty());
    }
    {
        SCOPED_TRACE("a click meant for another page");
        const auto s = in_review();
        Harness h;
        h.frames(s, 2);
        const Node button = h.find(Role::Button, "비우기…");
        const auto deliver = [&](std::optional<ui::toolkit::a11y::Click> click) {
            ImGui::SetCurrentContext(h.imgui());
            ui::toolkit::a11y::current().deliver(click);
        };
        deliver(ui::toolkit::a11y::Click{button.id, h.record().page() + 1, button.root});
        EXPECT_TRUE(h.frame(s).empty());
        deliver(ui::toolkit::a11y::Click{button.id, h.record().page(), button.root + 1});
        EXPECT_TRUE(h.frame(s).empty());
        deliver(std::nullopt);
    }
    {
        SCOPED_TRACE("a widget behind the guide's modal");
        auto s = in_review();
        s.guide = app::PermissionGuide::Open;
        Harness h;
        h.frames(s, 4);
        const Node button = h.find(Role::Button, "비우기…");
        EXPECT_FALSE(button.modal);
        EXPECT_TRUE(h.access_click(s, button).empty());
        // The modal's own widgets are pressed.
        bool pressed = false;
        for (const Node& n : h.record().nodes()) {
            if (n.modal && n.role == Role::Button && n.enabled) {
                Harness again;
                again.frames(s, 4);
                const Node& same = again.find(Role::Button, n.label);
                pressed = !again.access_click(s, same).empty();
                break;
            }
        }
        EXPECT_TRUE(pressed);
    }
}

}  // namespace
