// The helper panel's controller over scripted ports: its constants, the
// refusals of show, one panel per bundle, following, hiding after four
// misses, the user's close, put away, drags, and the busy cell.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mac_services.hpp"
#include "platform_panel/panel.hpp"

namespace {

using platform_panel::Dict;
using platform_panel::PanelController;
using platform_panel::Point;
using platform_panel::Rect;
using platform_panel::Screen;

// Texts passed to show. Later tests compare the factory's recorded texts against these to tell
// whether a second show rebuilt the panel.
const ports::HelperTexts TEXTS{"권한 도우미", "아이콘을 목록으로 끌어 놓으세요", "잠금을 먼저 푸세요"};
const std::string APP = "/Applications/Vorlix.app";

// Records each call the controller makes. Origin moves, order-outs and fronts are counted.
// Visibility and mouse pass-through are plain flags, so a test can set them to mimic the user
// closing the panel or an icon drag in progress.
struct FakeWindow final : platform_panel::PanelWindow {
    // The 224-point height is the description's 196-point content plus 28 for the title bar. Every
    // placement number below is worked out with 224.
    Rect rect{0, 0, 300, 224};  // the content and its title bar
    bool visible = false;
    bool ignores = false;
    bool dragging = false;
    int moves = 0, outs = 0, fronts = 0;
    std::function<void()> on_move;   // runs inside set_frame_origin
    std::function<void()> on_front;  // runs inside order_front_regardless
    // Set to true by the destructor, so a test can see that the controller released the window
    // after the object itself is gone.
    bool* destroyed = nullptr;
    int* put_out = nullptr;  // counts order_out past the window's life

    ~FakeWindow() override {
        if (destroyed) *destroyed = true;
    }
    Rect frame() const override { return rect; }
    // Only the origin changes; width and height stay. Each call counts as a move even when the
    // point is the same, which is how HalfAPointIsNotWorthAMove tells whether the controller
    // skipped a move.
    void set_frame_origin(Point p) override {
        rect.x = p.x;
        rect.y = p.y;
        ++moves;
        if (on_move) on_move();
    }
    bool is_visible() const override { return visible; }
    void order_out() override {
        visible = false;
        ++outs;
        if (put_out) ++*put_out;
    }
    // Fronting makes the window visible, the opposite of order_out. The on_front hook lets a test
    // call back into the controller from inside a show.
    void order_front_regardless() override {
        visible = true;
        ++fronts;
        if (on_front) on_front();
    }
    bool ignores_mouse_events() const override { return ignores; }
    void set_ignores_mouse_events(bool v) override { ignores = v; }
    bool icon_dragging() const override { return dragging; }
};

// Records the description, path and texts of the last successful build and keeps a non-owning
// pointer to the newest window. With fail set, build returns null before counting, so a refused
// build leaves built at zero.
struct FakeFactory final : platform_panel::PanelFactory {
    bool fail = false;
    int built = 0;
    FakeWindow* last = nullptr;
    std::string path;
    ports::HelperTexts texts;
    const platform_panel::PanelDescription* description = nullptr;
    std::unique_ptr<platform_panel::PanelWindow> build(const platform_panel::PanelDescription& d, std::string_view p,
                                                       const ports::HelperTexts& t) override {
        if (fail) return nullptr;
        ++built;
        // Keeps the address rather than a copy, so Description can check that the controller
        // passes the shared PANEL object itself.
        description = &d;
        path = p;
        texts = t;
        auto w = std::make_unique<FakeWindow>();
        last = w.get();
        return w;
    }
};

// Process 77's window at a global rectangle, on a screen 900 points high.
struct FakeWindows final : platform_panel::SettingsWindowSource {
    std::optional<Rect> window;
    bool running = true;
    // Pid 77 is the only settings process, and the window-list entry carries the same pid so the
    // controller can match the two.
    std::vector<std::int32_t> settings_pids() override {
        return running ? std::vector<std::int32_t>{77} : std::vector<std::int32_t>{};
    }
    std::optional<std::vector<Dict>> window_list() override {
        std::vector<Dict> list;
        if (window) {
            // Flips the bottom-up Rect into a top-down Y by subtracting its top from the 900-point
            // screen height. For example, {100,200,800,600} has its top at 800 and is reported at
            // Y 100.
            auto bounds = std::make_shared<const Dict>(Dict{{{"X", window->x},
                                                             {"Y", 900 - window->top()},
                                                             {"Width", window->width},
                                                             {"Height", window->height}}});
            list.push_back(Dict{{{"kCGWindowOwnerPID", 77.0},
                                 {"kCGWindowBounds", bounds},
                                 {"kCGWindowLayer", 0.0},
                                 {"kCGWindowIsOnscreen", 1.0}}});
        }
        // Without a window the list is present but empty, which is not the same as a null
        // optional.
        return list;
    }
};

struct FakeScreens final : platform_panel::ScreenSource {
    // One screen with a full 1440 by 900 frame and a second rectangle 875 high. CORNER is computed
    // from the 875-high one.
    std::vector<Screen> list{{{0, 0, 1440, 900}, {0, 0, 1440, 875}}};
    std::vector<Screen> screens() override { return list; }
};

// Wires one controller to the fakes and a stepped clock. main_thread is read through the lambda on
// every call, so flipping it mid-test affects later calls. The fakes are declared before panel so
// they exist when it is constructed.
struct Rig {
    FakeFactory factory;
    platform_panel::SteppedTimers timers;
    FakeWindows windows;
    FakeScreens screens;
    bool main_thread = true;
    PanelController panel{{factory, timers, windows, screens, [this] { return main_thread; }}};

    // One tick advances the clock by exactly TICK_SECONDS, so each call fires the follow timer
    // once if it is running.
    void tick() { timers.advance_to(timers.now() + platform_panel::TICK_SECONDS); }
    // Dereferences without a check, so it is only valid after a successful show.
    const platform_panel::PanelState& state() const { return *panel.state(); }
    // The most recently built window; after a change of bundle this is the new one.
    FakeWindow& window() { return *factory.last; }
};

// Waiting near the first screen's top-right corner, 24 points in.
constexpr Point CORNER{1440 - 300 - 24, 875 - 224 - 24};

// Pins the panel's layout constants and timing values. It then checks that show hands the factory
// that same description object, the path as given and the texts.
TEST(Panel, Description) {
    const auto& d = platform_panel::PANEL;
    EXPECT_EQ(d.content, (Rect{0, 0, 300, 196}));
    EXPECT_EQ(d.style_mask, 147u);
    EXPECT_EQ(d.backing, 2);
    EXPECT_FALSE(d.deferred);
    EXPECT_FALSE(d.released_when_closed);
    EXPECT_TRUE(d.floating);
    EXPECT_TRUE(d.becomes_key_only_if_needed);
    EXPECT_FALSE(d.hides_on_deactivate);
    EXPECT_EQ(d.level, 3);
    EXPECT_EQ(d.collection_behaviour, 257u);
    EXPECT_EQ(d.icon, (Rect{118, 110, 64, 64}));
    EXPECT_EQ(d.message.frame, (Rect{16, 52, 268, 40}));
    EXPECT_EQ(d.message.font_size, 13);
    EXPECT_FALSE(d.message.secondary_colour);
    EXPECT_EQ(d.hint.frame, (Rect{16, 14, 268, 34}));
    EXPECT_EQ(d.hint.font_size, 11.5);
    EXPECT_TRUE(d.hint.secondary_colour);
    EXPECT_EQ(platform_panel::TICK_SECONDS, 0.5);
    EXPECT_EQ(platform_panel::MISSES_TO_HIDE, 4u);
    EXPECT_EQ(platform_panel::PANEL_GAP, 12);
    EXPECT_EQ(platform_panel::CORNER_INSET, 24);
    EXPECT_EQ(platform_panel::MOVE_TOLERANCE, 0.5);

    Rig rig;
    ASSERT_TRUE(rig.panel.show(APP, TEXTS));
    EXPECT_EQ(rig.factory.description, &platform_panel::PANEL);
    EXPECT_EQ(rig.factory.path, APP);
    EXPECT_EQ(rig.factory.texts, TEXTS);
}

// Each refusal must leave nothing behind: no state, no counted build and no live timer. A fresh
// Rig per case keeps the cases independent.
TEST(Panel, RefusalsCreateNoPanel) {
    struct Case {
        const char* name;
        std::string path;
        bool main_thread;
        bool build_fails;
        std::string_view text;
    };
    const std::vector<Case> cases = {
        {"off the main thread", APP, false, false, "주 스레드에서 불러야 합니다"},
        {"empty path", "", true, false, "앱 번들 경로가 절대 경로가 아닙니다"},
        {"relative path", "Applications/Vorlix.app", true, false, "앱 번들 경로가 절대 경로가 아닙니다"},
        {"not UTF-8", "/Applications/Vor\xC3lix.app", true, false, "앱 번들 경로가 UTF-8 이 아닙니다"},
        {"cannot be made", APP, true, true, "도우미 창을 만들지 못했습니다"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.main_thread = c.main_thread;
        // A failing build returns null before built is incremented, so the zero build count below
        // holds for this case too.
        rig.factory.fail = c.build_fails;
        const auto r = rig.panel.show(c.path, TEXTS);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.text);
        EXPECT_EQ(rig.panel.state(), nullptr);
        EXPECT_EQ(rig.factory.built, 0);
        EXPECT_EQ(rig.timers.live(), 0u);
    }
}

TEST(Panel, OnePanelPerBundle) {
    Rig rig;
    ASSERT_TRUE(rig.panel.show(APP, TEXTS));
    FakeWindow* first = rig.factory.last;
    bool first_destroyed = false;
    int first_outs = 0;
    first->destroyed = &first_destroyed;
    first->put_out = &first_outs;
    // Lose the window after a sighting so that the panel hides.
    rig.windows.window = Rect{100, 200, 800, 600};
    // One tick sights the window, which makes later misses count. The five ticks that follow pass
    // MISSES_TO_HIDE.
    rig.tick();
    rig.windows.window.reset();
    for (int i = 0; i < 5; ++i) rig.tick();
    ASSERT_TRUE(rig.state().hidden);

    // The same bundle, also when spelled with other separators: the first
    // panel and its texts stay, and the follow state starts afresh.
    for (const std::string& same : std::vector<std::string>{APP, "/Applications//Vorlix.app/", "/./Applications/Vorlix.app"}) {
        // Different texts on purpose. The factory's recorded texts staying TEXTS shows there was
        // no rebuild, and bundle_path keeps the first spelling.
        ASSERT_TRUE(rig.panel.show(same, ports::HelperTexts{"다른", "글", "들"}));
        EXPECT_EQ(rig.factory.built, 1);
        EXPECT_EQ(rig.factory.texts, TEXTS);
        EXPECT_EQ(rig.state().bundle_path, APP);
        EXPECT_FALSE(rig.state().hidden);
        EXPECT_FALSE(rig.state().seen);
        EXPECT_EQ(rig.state().misses, 0u);
        EXPECT_TRUE(rig.state().active);
        EXPECT_TRUE(first->visible);
        // Showing the same bundle again restarts following without leaving a second timer running.
        EXPECT_EQ(rig.timers.live(), 1u);
    }

    // Another bundle replaces it: the old one is put out and released.
    const int outs = first_outs;
    ASSERT_TRUE(rig.panel.show("/Applications/Other.app", TEXTS));
    EXPECT_EQ(first_outs, outs + 1);
    EXPECT_TRUE(first_destroyed);
    EXPECT_EQ(rig.factory.built, 2);
    EXPECT_EQ(rig.state().bundle_path, "/Applications/Other.app");
    EXPECT_EQ(rig.timers.live(), 1u) << "the old timer stopped, one new";

    // ".." is a component of its own: not the same bundle.
    ASSERT_TRUE(rig.panel.show("/Applications/x/../Other.app", TEXTS));
    EXPECT_EQ(rig.factory.built, 3);
}

// The states the timer moves the panel through, step by step.
TEST(Panel, FollowingHiddenClosedAndPutAway) {
    // Hide is the put-away. UserCloses clears visibility behind the controller's back and then
    // ticks so the controller notices.
    enum class Do { Show, Tick, Hide, UserCloses };
    struct Step {
        const char* name;
        Do action;
        std::optional<Rect> window;  // the settings window during the step
        bool visible, active, hidden, seen;
        std::uint32_t misses;
        Point origin;
        std::size_t timers;
    };
    const Rect there{100, 200, 800, 600};
    const Rect moved{300, 100, 700, 500};
    // there's right edge is 100+800 = 900; adding PANEL_GAP 12 gives x 912. Its top is 200+600 =
    // 800; minus the 224-point window gives y 576, so the two tops align.
    const Point beside_there{912, 576};
    // The same for moved: 300+700+12 = 1012 and 100+500-224 = 376.
    const Point beside_moved{1012, 376};
    // Steps run in order on one Rig, and each checks the state after its action. Misses before a
    // first sighting keep counting but never hide, as the fifth miss at the corner shows.
    const std::vector<Step> steps = {
        {"shown without a window: the corner", Do::Show, std::nullopt, true, true, false, false, 0, CORNER, 1},
        {"a miss before any sighting", Do::Tick, std::nullopt, true, true, false, false, 1, CORNER, 1},
        {"more misses", Do::Tick, std::nullopt, true, true, false, false, 2, CORNER, 1},
        {"", Do::Tick, std::nullopt, true, true, false, false, 3, CORNER, 1},
        {"four misses but never seen: stays", Do::Tick, std::nullopt, true, true, false, false, 4, CORNER, 1},
        {"", Do::Tick, std::nullopt, true, true, false, false, 5, CORNER, 1},
        {"the window appears: beside it", Do::Tick, there, true, true, false, true, 0, beside_there, 1},
        {"it moves: the panel follows", Do::Tick, moved, true, true, false, true, 0, beside_moved, 1},
        {"gone once", Do::Tick, std::nullopt, true, true, false, true, 1, beside_moved, 1},
        {"twice", Do::Tick, std::nullopt, true, true, false, true, 2, beside_moved, 1},
        {"three times", Do::Tick, std::nullopt, true, true, false, true, 3, beside_moved, 1},
        {"four: hidden", Do::Tick, std::nullopt, false, true, true, true, 4, beside_moved, 1},
        {"hidden, still looking", Do::Tick, std::nullopt, false, true, true, true, 5, beside_moved, 1},
        {"back: shown beside its new place", Do::Tick, there, true, true, false, true, 0, beside_there, 1},
        {"closed by the user: timer stops", Do::UserCloses, there, false, false, false, true, 0, beside_there, 0},
        {"no timer, nothing follows", Do::Tick, moved, false, false, false, true, 0, beside_there, 0},
        {"shown again: following", Do::Show, moved, true, true, false, false, 0, beside_moved, 1},
        {"put away", Do::Hide, moved, false, false, false, false, 0, beside_moved, 0},
        {"put away stays put", Do::Tick, there, false, false, false, false, 0, beside_moved, 0},
        {"shown again", Do::Show, there, true, true, false, false, 0, beside_there, 1},
    };
    Rig rig;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // The settings window is set before the action, so a Show step places the panel against it
        // at once.
        rig.windows.window = s.window;
        switch (s.action) {
            case Do::Show: ASSERT_TRUE(rig.panel.show(APP, TEXTS)); break;
            case Do::Tick: rig.tick(); break;
            case Do::Hide: rig.panel.hide(); break;
            case Do::UserCloses:
                rig.window().visible = false;
                rig.tick();
                break;
        }
        const auto& st = rig.state();
        EXPECT_EQ(rig.window().visible, s.visible);
        EXPECT_EQ(st.active, s.active);
        EXPECT_EQ(st.hidden, s.hidden);
        EXPECT_EQ(st.seen, s.seen);
        EXPECT_EQ(st.misses, s.misses);
        // The window's own origin is compared, so a step that makes no move keeps the previous
        // point.
        EXPECT_EQ((Point{rig.window().rect.x, rig.window().rect.y}), s.origin);
        EXPECT_EQ(rig.timers.live(), s.timers);
        // The state holds a timer exactly when one timer is live.
        EXPECT_EQ(st.timer.has_value(), s.timers == 1);
    }
    // Every show in the table was for the same bundle, so one window served throughout.
    EXPECT_EQ(rig.factory.built, 1);
}

// With no settings window, the panel goes to the first listed screen's corner, 24 points in. With
// no screen, or one too small for the panel, it goes to 0,0. A window at the right edge pushes the
// panel to its left.
TEST(Panel, PlacementWhenShown) {
    struct Case {
        const char* name;
        std::vector<Screen> screens;
        std::optional<Rect> window;
        Point origin;
    };
    // First screen: x = -1920+1920-300-24 = -324 and y = 1040-224-24 = 792, even though a second
    // screen follows. Right edge: 540+900 reaches 1440, so x = 540-12-300 = 228 and y = 800-224 =
    // 576.
    const std::vector<Case> cases = {
        {"no window: first screen's corner", {{{0, 0, 1440, 900}, {0, 0, 1440, 875}}}, std::nullopt, CORNER},
        {"the first screen counts",
         {{{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}}, {{0, 0, 1440, 900}, {0, 0, 1440, 875}}},
         std::nullopt,
         {-300 - 24, 1040 - 224 - 24}},
        {"a screen smaller than the panel: its origin", {{{0, 0, 200, 100}, {0, 0, 200, 100}}}, std::nullopt, {0, 0}},
        {"no screens at all", {}, std::nullopt, {0, 0}},
        {"window touching the right edge: left of it",
         {{{0, 0, 1440, 900}, {0, 0, 1440, 875}}},
         Rect{540, 200, 900, 600},
         {228, 576}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.screens.list = c.screens;
        rig.windows.window = c.window;
        ASSERT_TRUE(rig.panel.show(APP, TEXTS));
        EXPECT_EQ((Point{rig.window().rect.x, rig.window().rect.y}), c.origin);
    }
}

// The second show recomputes CORNER. The nudged window is moved only when an axis is off by more
// than MOVE_TOLERANCE, so 0.5 stays put and 0.6 moves.
TEST(Panel, HalfAPointIsNotWorthAMove) {
    struct Case {
        double dx, dy;
        bool moves;
    };
    const std::vector<Case> cases = {{0, 0, false}, {0.5, 0, false}, {0, -0.5, false}, {0.5, 0.5, false},
                                     {0.6, 0, true}, {0, -0.6, true}};
    for (const auto& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.panel.show(APP, TEXTS));
        rig.window().rect.x = CORNER.x + c.dx;
        rig.window().rect.y = CORNER.y + c.dy;
        // Resetting the count after the first show leaves only the second show's move, if there is
        // one.
        rig.window().moves = 0;
        ASSERT_TRUE(rig.panel.show(APP, TEXTS));
        EXPECT_EQ(rig.window().moves, c.moves ? 1 : 0) << c.dx << "," << c.dy;
    }
}

// While icon_dragging is true, ticks neither follow the window nor count misses. Six ticks with no
// window would otherwise pass the four that hide a sighted panel.
TEST(Panel, ADragHoldsThePanelStill) {
    Rig rig;
    rig.windows.window = Rect{100, 200, 800, 600};
    ASSERT_TRUE(rig.panel.show(APP, TEXTS));
    FakeWindow& w = rig.window();
    w.dragging = true;
    // Pass-through is set as during a drag. Ticks and shows made under the drag must leave it on.
    w.ignores = true;
    rig.windows.window = Rect{300, 100, 700, 500};
    w.moves = 0;
    rig.tick();
    EXPECT_EQ(w.moves, 0);
    EXPECT_TRUE(w.ignores);
    rig.windows.window.reset();
    for (int i = 0; i < 6; ++i) rig.tick();
    EXPECT_FALSE(rig.state().hidden) << "no misses counted under a drag";

    ASSERT_TRUE(rig.panel.show(APP, TEXTS));
    EXPECT_TRUE(w.ignores) << "show leaves a dragging panel passing the mouse through";

    w.dragging = false;
    rig.tick();
    EXPECT_FALSE(w.ignores) << "the next tick takes the mouse back";
    // Set again by hand to check that show, and not only a tick, clears pass-through once no drag
    // is running.
    w.ignores = true;
    ASSERT_TRUE(rig.panel.show(APP, TEXTS));
    EXPECT_FALSE(w.ignores);
}

// Calls that arrive while the cell is in use: a nested show is refused, a
// nested hide and a tick do nothing.
TEST(Panel, TheCellInUse) {
    Rig rig;
    ASSERT_TRUE(rig.panel.show(APP, TEXTS));
    FakeWindow& w = rig.window();
    // Holds the nested show's result; the assertion below that it is filled proves on_front ran.
    std::optional<std::expected<void, std::string>> nested;
    w.on_front = [&] {
        nested = rig.panel.show(APP, TEXTS);
        rig.panel.hide();
        EXPECT_TRUE(rig.panel.in_use());
    };
    w.on_move = [&] { rig.tick(); };  // the timer fires in the middle of the show
    w.rect.x += 5;  // so that the show moves the panel
    // The outer show fires both hooks: its move runs a tick, and its fronting runs a nested show
    // and hide. All three must find the cell in use.
    ASSERT_TRUE(rig.panel.show(APP, TEXTS));
    ASSERT_TRUE(nested);
    ASSERT_FALSE(*nested);
    EXPECT_EQ(nested->error(), "도우미 창을 고치는 중입니다");
    EXPECT_TRUE(rig.state().active) << "the nested hide did nothing";
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(rig.state().misses, 0u) << "the tick was skipped";
    EXPECT_FALSE(rig.panel.in_use());

    w.on_front = nullptr;
    w.on_move = nullptr;
    // With the hooks cleared, a normal tick counts a miss, so the panel still follows after the
    // nested calls.
    rig.tick();
    EXPECT_EQ(rig.state().misses, 1u);
}

// Hide with no panel creates no state. Off the main thread, both hide and tick are ignored, so the
// panel stays active and counts no miss. Back on the main thread, hide puts it away.
TEST(Panel, HideWithoutAPanelOrOffTheMainThread) {
    Rig rig;
    rig.panel.hide();
    EXPECT_EQ(rig.panel.state(), nullptr);
    ASSERT_TRUE(rig.panel.show(APP, TEXTS));
    rig.main_thread = false;
    rig.panel.hide();
    rig.tick();
    EXPECT_TRUE(rig.state().active);
    EXPECT_EQ(rig.state().misses, 0u) << "a tick off the main thread does nothing";
    rig.main_thread = true;
    rig.panel.hide();
    EXPECT_FALSE(rig.state().active);
}

// Linux cannot make the panel; a non-bundle launch never gets that far.
TEST(Panel, TheProcessPanelOnLinux) {
    // A valid path reaches the factory and fails there. A relative path is refused before that.
    EXPECT_EQ(platform_panel::show(APP, TEXTS).error(), "도우미 창을 만들지 못했습니다");
    EXPECT_EQ(platform_panel::show("Vorlix.app", TEXTS).error(), "앱 번들 경로가 절대 경로가 아닙니다");
    std::string off_main;
    // Running show on a joined thread puts it off the main thread. join returns only after
    // off_main has been written.
    std::thread([&] { off_main = platform_panel::show(APP, TEXTS).error(); }).join();
    EXPECT_EQ(off_main, "주 스레드에서 불러야 합니다");
    platform_panel::hide();

    // The system helper panel fails the same way. MacServices built over it refuses with its own
    // text before the panel is reached.
    auto helper = platform_panel::system_helper_panel();
    EXPECT_EQ(helper->show(APP, TEXTS).error(), "도우미 창을 만들지 못했습니다");
    helper->hide();
    const auto services = platform::MacServices::system(platform_panel::system_helper_panel());
    EXPECT_EQ(services->show_permission_helper(TEXTS).error().text, "Finder 에서 연 Vorlix 앱에서만 할 수 있습니다");
    services->hide_permission_helper();
}

}  // namespace
