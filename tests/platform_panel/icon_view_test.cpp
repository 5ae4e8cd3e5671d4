// The draggable icon: the three-point threshold, one session per drag, the
// offered operations, and the panel's mouse pass-through around a drag.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform_panel/description.hpp"
#include "platform_panel/icon_view.hpp"

namespace {

using platform_panel::DraggingContext;
using platform_panel::DragItem;
using platform_panel::DragOperation;
using platform_panel::IconView;
using platform_panel::Point;
using platform_panel::Rect;

// Records every call the view makes through its ports, so the tests can check their count and
// order.
struct FakePorts final : platform_panel::IconViewPorts {
    std::vector<bool> ignores;  // every set_window_ignores_mouse_events
    std::vector<std::pair<std::string, Rect>> drawn;
    std::vector<DragItem> sessions;
    void set_window_ignores_mouse_events(bool v) override { ignores.push_back(v); }
    void draw_icon(const std::string& path, const Rect& bounds) override { drawn.emplace_back(path, bounds); }
    void begin_session(const DragItem& item) override { sessions.push_back(item); }
};

const std::string APP_PATH = "/Applications/Vorlix.app";
const Rect BOUNDS = platform_panel::PANEL.icon;

// A drag starts once the straight-line distance from the press reaches 3, with equality counting.
// Each start turns on mouse pass-through once and opens exactly one session.
TEST(IconView, ADragStartsAtThreePoints) {
    EXPECT_EQ(platform_panel::DRAG_THRESHOLD, 3.0);
    struct Case {
        Point to;
        bool drags;
    };
    const std::vector<Case> cases = {
        {{12.9, 10}, false}, {{13, 10}, true},      {{10, 7.1}, false},   {{10, 7}, true},
        {{11.8, 12.4}, true},  // 1.8, 2.4: exactly 3
        {{12.1, 12.1}, false},  // 2.97
        {{10, 10}, false},     {{40, -30}, true},
    };
    for (const auto& c : cases) {
        FakePorts ports;
        IconView view(APP_PATH, BOUNDS);
        view.mouse_down({10, 10});
        view.mouse_dragged(c.to, ports);
        EXPECT_EQ(view.dragging(), c.drags) << c.to.x << "," << c.to.y;
        EXPECT_EQ(ports.sessions.size(), c.drags ? 1u : 0u);
        EXPECT_EQ(ports.ignores, c.drags ? std::vector<bool>{true} : std::vector<bool>{});
    }
}

TEST(IconView, OneSessionPerDragAndAFreshPressAfterItEnds) {
    FakePorts ports;
    IconView view(APP_PATH, BOUNDS);
    // Without a press the view has no starting point, so any drag is ignored.
    view.mouse_dragged({50, 50}, ports);
    EXPECT_TRUE(ports.sessions.empty()) << "no press, no drag";

    view.mouse_down({0, 0});
    view.mouse_dragged({5, 0}, ports);
    // Once dragging, further moves open no second session.
    view.mouse_dragged({20, 0}, ports);
    ASSERT_EQ(ports.sessions.size(), 1u);
    // The item carries the path and the icon's bounds, here 0, 0, 64, 64.
    EXPECT_EQ(ports.sessions[0], (DragItem{APP_PATH, Rect{0, 0, 64, 64}, true}));

    // A cancelled drop: the panel takes the mouse again.
    view.session_ended(ports);
    // Ending the session clears both the drag and the press and turns pass-through off, so the
    // recorded flags read true, then false.
    EXPECT_FALSE(view.dragging());
    EXPECT_FALSE(view.pressed_at());
    EXPECT_EQ(ports.ignores, (std::vector<bool>{true, false}));
    view.mouse_dragged({40, 0}, ports);
    EXPECT_EQ(ports.sessions.size(), 1u) << "the ended drag's press is forgotten";
    // A fresh press is needed, and the move of 4 from it opens the second session.
    view.mouse_down({1, 1});
    view.mouse_dragged({1, 5}, ports);
    EXPECT_EQ(ports.sessions.size(), 2u);
}

TEST(IconView, AReleaseWithoutADragForgetsThePress) {
    FakePorts ports;
    IconView view(APP_PATH, BOUNDS);
    view.mouse_down({3, 3});
    EXPECT_EQ(view.pressed_at(), (Point{3, 3}));
    // Releasing without a drag forgets the press, so the later move of about 38 starts nothing.
    view.mouse_up();
    view.mouse_dragged({30, 30}, ports);
    EXPECT_TRUE(ports.sessions.empty());
    EXPECT_FALSE(view.dragging());
}

TEST(IconView, CopyOnlyToOtherApplications) {
    // Copy is offered only outside the application; inside it nothing is offered.
    EXPECT_EQ(IconView::source_operation_mask(DraggingContext::OutsideApplication), DragOperation::Copy);
    EXPECT_EQ(IconView::source_operation_mask(DraggingContext::WithinApplication), DragOperation::None);
    EXPECT_EQ(static_cast<int>(DragOperation::Copy), 1);
    EXPECT_TRUE(IconView::ignores_modifier_keys());
    EXPECT_TRUE(IconView::accepts_first_mouse());
}

TEST(IconView, DrawingAndDraggingWithAndWithoutAPath) {
    FakePorts ports;
    IconView with_path(APP_PATH, BOUNDS);
    with_path.draw(ports);
    ASSERT_EQ(ports.drawn.size(), 1u);
    EXPECT_EQ(ports.drawn[0], std::make_pair(APP_PATH, Rect{0, 0, 64, 64}));

    // Without a path nothing is drawn. A move of exactly 3 still opens a session, whose item has
    // neither a path nor an image rectangle.
    IconView without(std::nullopt, BOUNDS);
    without.draw(ports);
    EXPECT_EQ(ports.drawn.size(), 1u) << "nothing drawn";
    without.mouse_down({0, 0});
    without.mouse_dragged({0, 3}, ports);
    ASSERT_EQ(ports.sessions.size(), 1u);
    EXPECT_EQ(ports.sessions[0], (DragItem{std::nullopt, std::nullopt, true})) << "the URL without an image";
}

}  // namespace
