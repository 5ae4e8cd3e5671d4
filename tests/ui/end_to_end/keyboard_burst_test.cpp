// Keys typed faster than the window draws: Tab, Shift+Tab, Space and Return
// sent in one flush act as the same keys sent one at a time (the same focus
// walk, the same messages, the same state), in the real window under a
// private display with the keys made by the X server. The confirmation's
// delete button stays out of the keyboard's reach either way. And a click
// made while a key waits for a screen reader's verdict lands where it was
// made, after the key.
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/update_support.hpp"
#include "support/child.hpp"
#include "support/display.hpp"
#include "support/testutil.hpp"
#include "support/x_client.hpp"
#include "support/x_keys.hpp"
#include "support/session.hpp"
#include "ui/vorlix_app.hpp"
#include "ui/run.hpp"
#include "ui/toolkit/loop/runner.hpp"
#include "ui/toolkit/access/a11y.hpp"
#include "ui/views/draw.hpp"
#include "ui/views/view_state.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testutil::KeyStroke;

constexpr const char* DELETE_LABEL = "영구 삭제";

// What the window did with the keys.
struct Trace {
    std::vector<std::string> walk;       // the focused widget each time it changed ("" for none)
    std::vector<std::size_t> kinds;      // the views' messages, in order
    std::vector<std::uint32_t> focused;  // every focus shown, by id
    std::optional<std::uint32_t> delete_button;
    std::optional<app::AppState> end;
    int tabs = 0;  // Tab presses the views saw
    std::vector<std::size_t> kinds_at_tab;  // how many messages came before each
    std::vector<Clock::time_point> tab_seen;  // the frame that saw each
    std::vector<Clock::time_point> press_sent;  // when each press went out, sent one by one
    Clock::time_point sent;       // when the keys went out
    Clock::time_point last_tab;   // the frame that saw the last Tab press
};

// The label of the drawn widget with the id; none for an id no widget of
// the frame has (a widget that has just gone, before the focus moves on).
std::optional<std::string> label_of(std::uint32_t id) {
    if (id == 0) return "";
    for (const auto& n : ui::toolkit::access::a11y::current().nodes()) {
        if (n.id == id) return n.label.empty() ? "#" + std::to_string(id) : n.label;
    }
    return std::nullopt;
}

// Where the views drew a button, for a pointer on another thread to click:
// its centre in the window's pixels.
class Aim {
public:
    explicit Aim(std::string label) : label_(std::move(label)) {}
    // From the frames, after the views.
    void note(float scale) {
        namespace a11y = ui::toolkit::access::a11y;
        if (const auto* n = a11y::current().find(a11y::Role::Button, label_)) {
            const auto x = static_cast<std::int64_t>((n->rect.x0 + n->rect.x1) / 2.0F * scale);
            const auto y = static_cast<std::int64_t>((n->rect.y0 + n->rect.y1) / 2.0F * scale);
            centre_.store(x << 32 | y);
        }
    }
    // None before a frame drew it.
    std::optional<std::pair<int, int>> centre() const {
        const std::int64_t c = centre_.load();
        if (c < 0) return std::nullopt;
        return std::pair(static_cast<int>(c >> 32), static_cast<int>(c & 0xFFFFFFFF));
    }

private:
    std::string label_;
    std::atomic<std::int64_t> centre_{-1};
};

// The views over a state that only their own messages change, as the
// application would dispatch them (without carrying out effects).
class KeysApp : public ui::toolkit::loop::App {
public:
    KeysApp(ui::toolkit::Context& ctx, app::AppState state, Trace& trace, std::atomic<int>& presses,
            Aim* aim = nullptr)
        : state_(std::move(state)), trace_(trace), presses_(presses), aim_(aim) {
        ui::prepare_look(ctx, ui::ThemeChoice::Light);
        view_.now = 1'700'000'000;
    }
    ~KeysApp() override {
        trace_.end = state_;
        ui::toolkit::access::a11y::forget_current();
    }
    KeysApp(const KeysApp&) = delete;
    KeysApp& operator=(const KeysApp&) = delete;

    void ui(ui::toolkit::Context& ctx) override {
        std::vector<app::Msg> out;
        ui::views::draw(state_, view_, out);
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab), true)) {
            ++trace_.tabs;
            trace_.kinds_at_tab.push_back(trace_.kinds.size());
            trace_.last_tab = Clock::now();
            trace_.tab_seen.push_back(trace_.last_tab);
        }
        for (const ImGuiKey k : {ImGuiKey_Tab, ImGuiKey_Space, ImGuiKey_Enter}) {
            if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), true)) presses_.fetch_add(1);
        }
        const ImGuiContext& g = *GImGui;
        const std::uint32_t focus = g.NavDisableHighlight ? 0 : g.NavId;
        if (focus != 0) trace_.focused.push_back(focus);
        const auto label = label_of(focus);
        if (label && (trace_.walk.empty() || trace_.walk.back() != *label)) trace_.walk.push_back(*label);
        if (const auto* n =
                ui::toolkit::access::a11y::current().find(ui::toolkit::access::a11y::Role::Button, DELETE_LABEL)) {
            trace_.delete_button = n->id;
        }
        if (aim_ != nullptr) aim_->note(ctx.pixel_scale());
        if (!out.empty()) ctx.request_repaint();
        for (app::Msg& m : out) {
            // Only the application's own count arms the confirmation.
            if (std::holds_alternative<app::Msg::Arm>(m.data)) continue;
            trace_.kinds.push_back(m.data.index());
            app::update(state_, std::move(m));
        }
    }

private:
    app::AppState state_;
    ui::views::ViewState view_;
    Trace& trace_;
    std::atomic<int>& presses_;
    Aim* aim_;
};

// Waits until the window has drawn a frame after `before` frames and the
// views have seen `presses` key presses, then for it to settle (no frame
// for a while).
void settle(const std::atomic<std::uint64_t>& frames, std::uint64_t before, const std::atomic<int>& seen_presses,
            int presses) {
    const auto limit = Clock::now() + 30s;
    while ((frames.load() <= before || seen_presses.load() < presses) && Clock::now() < limit) {
        std::this_thread::sleep_for(5ms);
    }
    std::uint64_t seen = frames.load();
    auto quiet_since = Clock::now();
    while (Clock::now() - quiet_since < 200ms && Clock::now() < limit) {
        std::this_thread::sleep_for(10ms);
        if (const auto now = frames.load(); now != seen) {
            seen = now;
            quiet_since = Clock::now();
        }
    }
}

// Runs the window over `start`, counting its frames in `frames`, until a
// quit is asked through `handle` (set before the first frame).
std::expected<void, std::string> run_keys_window(const app::AppState& start, Trace& trace, std::atomic<int>& presses,
                                                 std::atomic<std::uint64_t>& frames,
                                                 std::optional<ui::toolkit::RepaintHandle>& handle, Aim* aim = nullptr,
                                                 const ui::toolkit::loop::WindowOptions& window =
                                                     ui::window_options("Vorlix — 키 입력")) {
    ui::toolkit::loop::RunnerOptions options;
    options.after_frame = [&frames](std::uint64_t, ui::toolkit::Context&) { frames.fetch_add(1); };
    return ui::toolkit::loop::run_window(window, options,
                                         [&](ui::toolkit::Context& ctx) -> std::unique_ptr<ui::toolkit::loop::App> {
                                             handle = ctx.repaint_handle();
                                             return std::make_unique<KeysApp>(ctx, start, trace, presses, aim);
                                         });
}

bool is_press(const KeyStroke& s) { return s.down && s.keysym != XK_Shift_L; }

// Opens the window over `start`, types the strokes (all in one flush, or
// each on its own once the window has settled), and closes it once every
// press has been seen (or after a long while: a lost press is never seen).
Trace type_into_window(const app::AppState& start, const std::vector<KeyStroke>& strokes, bool burst,
                       ui::toolkit::loop::WindowOptions window = ui::window_options("Vorlix — 키 입력")) {
    Trace trace;
    std::atomic<std::uint64_t> frames{0};
    std::atomic<int> presses{0};
    std::optional<ui::toolkit::RepaintHandle> handle;  // set before the first frame
    std::thread typist([&] {
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) {
            std::fputs("the typist cannot open the display\n", stderr);
            std::_Exit(1);
        }
        if (!testutil::has_key_strokes(d)) {
            std::fputs("the display has no test extension\n", stderr);
            std::_Exit(1);
        }
        settle(frames, 0, presses, 0);  // the first frames, with the fonts baked
        if (frames.load() == 0) {
            std::fputs("the window drew nothing\n", stderr);
            std::_Exit(1);
        }
        // To the screen's far corner, away from the widgets of a smaller
        // window: no hover may differ between two runs. (It may be there
        // already, from the run before: no frame need follow.)
        testutil::move_pointer(d, DisplayWidth(d, DefaultScreen(d)) - 1, DisplayHeight(d, DefaultScreen(d)) - 1);
        settle(frames, 0, presses, 0);
        trace.sent = Clock::now();
        int sent_presses = 0;
        if (burst) {
            for (const auto& s : strokes) sent_presses += is_press(s) ? 1 : 0;
            const std::uint64_t at = frames.load();
            testutil::send_strokes(d, strokes);
            XSync(d, False);
            settle(frames, at, presses, sent_presses);
        } else {
            for (const KeyStroke& s : strokes) {
                sent_presses += is_press(s) ? 1 : 0;
                const std::uint64_t at = frames.load();
                if (is_press(s)) trace.press_sent.push_back(Clock::now());
                testutil::send_strokes(d, {s});
                XSync(d, False);
                settle(frames, at, presses, sent_presses);
            }
        }
        handle->request_quit();
        XCloseDisplay(d);
    });
    const auto ran = run_keys_window(start, trace, presses, frames, handle, nullptr, window);
    typist.join();
    EXPECT_TRUE(ran.has_value()) << ran.error();
    return trace;
}

template <class T>
std::size_t kind() {
    return app::Msg::Data(T{}).index();
}

std::vector<KeyStroke> taps(const std::vector<std::vector<KeyStroke>>& each) {
    std::vector<KeyStroke> out;
    for (const auto& t : each) out.insert(out.end(), t.begin(), t.end());
    return out;
}

std::string joined(const std::vector<std::string>& walk) {
    std::string out;
    for (const auto& s : walk) out += "[" + s + "] ";
    return out;
}

TEST(KeyboardBurst, KeysSentAtOnceActAsTheSameKeysSentOneByOne) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const auto r = testutil::run_disabled_test_with_display("KeyboardBurstInner.DISABLED_BurstsActAsSlowKeys");
    EXPECT_TRUE(testutil::passed_alone(r));
}

TEST(KeyboardBurst, ControlQStillAsksToQuit) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const auto r = testutil::run_disabled_test_with_display("KeyboardBurstInner.DISABLED_ControlQAsksToQuit");
    EXPECT_TRUE(testutil::passed_alone(r));
}

void bursts_act_as_slow_keys() {
    using testutil::tap;
    auto confirming = apptest::in_confirming({0, 4});
    app::update(confirming, app::Msg::Arm{});
    app::update(confirming, app::Msg::SetExtraConfirm{true});
    const struct {
        const char* name;
        app::AppState start;
        std::vector<KeyStroke> strokes;
        std::size_t least_moves;  // focus changes the slow keys make
        std::optional<std::size_t> slow_sends;
    } cases[] = {
        // The start page: the second Tab reaches the guide's button, which
        // Space presses; one Tab lost would start a scan instead.
        {"start", apptest::fresh(), taps({tap(XK_Tab), tap(XK_Tab), tap(XK_space)}), 2, kind<app::Msg::OpenGuide>()},
        {"review",
         apptest::in_review(),
         taps({tap(XK_Tab), tap(XK_Tab), tap(XK_Tab), tap(XK_Tab, true), tap(XK_space), tap(XK_Tab), tap(XK_Tab),
               tap(XK_Return)}),
         5,
         std::nullopt},
        // Round the confirmation page and back, then Return on what holds
        // the focus: never the delete button.
        {"confirmation",
         confirming,
         taps({tap(XK_Tab), tap(XK_Tab), tap(XK_Tab), tap(XK_Tab, true), tap(XK_Tab, true), tap(XK_Tab, true),
               tap(XK_Return)}),
         4,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Trace slow = type_into_window(c.start, c.strokes, false);
        const Trace burst = type_into_window(c.start, c.strokes, true);
        ASSERT_GE(slow.walk.size(), c.least_moves) << joined(slow.walk);
        if (c.slow_sends) {
            EXPECT_NE(std::find(slow.kinds.begin(), slow.kinds.end(), *c.slow_sends), slow.kinds.end());
        }
        EXPECT_EQ(burst.walk, slow.walk) << "slow:  " << joined(slow.walk) << "\nburst: " << joined(burst.walk);
        EXPECT_EQ(burst.kinds, slow.kinds);
        ASSERT_TRUE(slow.end && burst.end);
        EXPECT_TRUE(*burst.end == *slow.end) << app::phase_label(burst.end->phase) << " / "
                                            << app::phase_label(slow.end->phase);
        for (const Trace* t : {&slow, &burst}) {
            for (const auto k : t->kinds) EXPECT_NE(k, kind<app::Msg::ConfirmClean>()) << "the keys confirmed the clean";
            if (t->delete_button) {
                for (const auto id : t->focused) EXPECT_NE(id, *t->delete_button) << "the keys reached the delete button";
            }
        }
        if (c.start.phase.is<app::Phase::Confirming>()) {
            EXPECT_TRUE(slow.delete_button && burst.delete_button) << "the delete button was drawn";
        }
    }
}

TEST(KeyboardBurstInner, DISABLED_BurstsActAsSlowKeys) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    bursts_act_as_slow_keys();
}

// Presses of one key stamped with one millisecond, as synthetic input,
// remote desktops and on-screen keyboards send them: each reaches the
// views. The server stamps the strokes it makes itself with its own clock,
// so these are sent as it would deliver them, with the stamp fixed.
TEST(KeyboardBurst, PressesOfOneKeyInTheSameMillisecondEachReachTheWindow) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const auto r = testutil::run_disabled_test_with_display("KeyboardBurstInner.DISABLED_SameMillisecondPresses");
    EXPECT_TRUE(testutil::passed_alone(r));
}

// A key stroke of the window as the server delivers it, stamped `time`.
void send_key(Display* d, Window w, unsigned long keysym, bool down, Time time) {
    XEvent e{};
    e.xkey.type = down ? KeyPress : KeyRelease;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.time = time;
    e.xkey.x = 5;
    e.xkey.y = 5;
    e.xkey.keycode = XKeysymToKeycode(d, keysym);
    e.xkey.same_screen = True;
    XSendEvent(d, w, False, down ? KeyPressMask : KeyReleaseMask, &e);
}

constexpr int SAME_MILLISECOND_TABS = 8;

void same_millisecond_presses() {
    constexpr int TABS = SAME_MILLISECOND_TABS;
    std::atomic<std::uint64_t> frames{0};
    std::atomic<int> presses{0};
    Trace trace;
    std::optional<ui::toolkit::RepaintHandle> handle;  // set before the first frame
    std::thread typist([&] {
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) std::_Exit(1);
        settle(frames, 0, presses, 0);
        const auto w = testutil::find_vorlix_window(d);
        if (!w) {
            std::fputs("the window was not found\n", stderr);
            std::_Exit(1);
        }
        constexpr Time STAMP = 700'000;
        for (int i = 0; i < TABS; ++i) {
            send_key(d, *w, XK_Tab, true, STAMP);
            send_key(d, *w, XK_Tab, false, STAMP);
        }
        XSync(d, False);
        // A lost press never comes: a while is long enough.
        const auto limit = Clock::now() + 5s;
        while (presses.load() < TABS && Clock::now() < limit) std::this_thread::sleep_for(5ms);
        settle(frames, 0, presses, 0);
        handle->request_quit();
        XCloseDisplay(d);
    });
    const auto ran = run_keys_window(apptest::in_review(), trace, presses, frames, handle);
    typist.join();
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(trace.tabs, TABS);
}

TEST(KeyboardBurstInner, DISABLED_SameMillisecondPresses) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    same_millisecond_presses();
}

// The same keys while a screen reader listens to them: each key is offered
// to its listener first and waits for the verdict, and the window still acts
// on every one as it does alone. Run in a private D-Bus session with its
// accessibility bus.
TEST(KeyboardBurst, WithAScreenReadersKeyListenerKeysActAsTheyDoAlone) {
    if (const char* tool = testutil::missing_session_tool()) GTEST_SKIP() << "no " << tool;
    const testutil::VirtualDisplay display(testutil::DisplayOptions{});
    EXPECT_TRUE(testutil::passed_alone(
        testutil::run_in_private_session("KeyboardBurstInner.DISABLED_BurstsBesideAKeyListener", display.name())));
}

// The presses the listener was told of, once it is ready; none before.
std::optional<int> presses_heard(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line) || line != "ready") return std::nullopt;
    int n = 0;
    while (std::getline(in, line)) ++n;
    return n;
}

// The stand-in for a screen reader's key listener
// (AccessKeysInner.DISABLED_ListenerThatConsumesNothing), writing what it
// heard into `heard` and answering each press after `answer_after`; started
// in `dir`, which holds its output.
std::vector<std::string> listener_argv() {
    return testutil::disabled_test_argv("AccessKeysInner.DISABLED_ListenerThatConsumesNothing");
}
std::vector<std::string> listener_env(const fs::path& heard, std::chrono::milliseconds answer_after = 0ms) {
    return {"VORLIX_KEYS_HEARD=" + heard.string(),
            "VORLIX_KEYS_ANSWER_AFTER_MS=" + std::to_string(answer_after.count())};
}

// Whether the listener is ready within a while.
::testing::AssertionResult listening(testutil::Child& listener, const fs::path& heard) {
    const auto limit = Clock::now() + 30s;
    while (!presses_heard(heard) && listener.running() && Clock::now() < limit) std::this_thread::sleep_for(20ms);
    if (presses_heard(heard)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the listener did not start: " << listener.err();
}

TEST(KeyboardBurstInner, DISABLED_BurstsBesideAKeyListener) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    const testutil::TempDir tmp;
    const fs::path heard = fs::path(tmp.path()) / "heard";
    testutil::Child listener(listener_argv(), listener_env(heard), tmp.path());
    ASSERT_TRUE(listening(listener, heard));
    bursts_act_as_slow_keys();
    same_millisecond_presses();
    // Every press went by the listener: the slow and the burst run of each
    // case, and the Tabs of one millisecond.
    EXPECT_GE(presses_heard(heard).value_or(0), 2 * (3 + 8 + 7) + SAME_MILLISECOND_TABS);
    EXPECT_TRUE(listener.running());
}

// A click made while a key waits for the screen reader's verdict: the
// listener answers each press only after a while, and meanwhile the pointer
// goes to the guide's button, clicks it and moves away. The click lands on
// the button, where it was made, and after the Tab.
TEST(KeyboardBurst, AClickBehindAKeyHeldForAScreenReaderLandsWhereItWasMadeAfterTheKey) {
    if (const char* tool = testutil::missing_session_tool()) GTEST_SKIP() << "no " << tool;
    const testutil::VirtualDisplay display(testutil::DisplayOptions{});
    EXPECT_TRUE(testutil::passed_alone(
        testutil::run_in_private_session("KeyboardBurstInner.DISABLED_ClickBehindAHeldKey", display.name())));
}

// Long enough for the pointer's moves and the click to come while the Tab
// waits, short of the second after which the window would let it go.
constexpr auto LISTENER_ANSWERS_AFTER = 600ms;

TEST(KeyboardBurstInner, DISABLED_ClickBehindAHeldKey) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    const testutil::TempDir tmp;
    const fs::path heard = fs::path(tmp.path()) / "heard";
    testutil::Child listener(listener_argv(), listener_env(heard, LISTENER_ANSWERS_AFTER), tmp.path());
    ASSERT_TRUE(listening(listener, heard));
    Trace trace;
    std::atomic<std::uint64_t> frames{0};
    std::atomic<int> presses{0};
    Aim guide("권한 안내");
    std::optional<ui::toolkit::RepaintHandle> handle;  // set before the first frame
    std::thread typist([&] {
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr || !testutil::has_key_strokes(d)) {
            std::fputs("the typist cannot make strokes on the display\n", stderr);
            std::_Exit(1);
        }
        settle(frames, 0, presses, 0);
        const auto w = testutil::find_vorlix_window(d);
        const auto on_guide = guide.centre();
        if (!w || !on_guide) {
            std::fputs("no window, or no guide button drawn\n", stderr);
            std::_Exit(1);
        }
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(d, *w, DefaultRootWindow(d), on_guide->first, on_guide->second, &x, &y, &child);
        const int screen = DefaultScreen(d);
        const int far_x = DisplayWidth(d, screen) - 1;
        const int far_y = DisplayHeight(d, screen) - 1;
        testutil::move_pointer(d, far_x, far_y);
        settle(frames, 0, presses, 0);
        trace.sent = Clock::now();
        testutil::send_strokes(d, testutil::tap(XK_Tab));
        XTestFakeMotionEvent(d, screen, x, y, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XTestFakeMotionEvent(d, screen, far_x, far_y, CurrentTime);
        XSync(d, False);
        settle(frames, 0, presses, 1);
        handle->request_quit();
        XCloseDisplay(d);
    });
    const auto ran = run_keys_window(apptest::fresh(), trace, presses, frames, handle, &guide);
    typist.join();
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_EQ(trace.tabs, 1) << "the Tab did not reach the window";
    EXPECT_GE(trace.last_tab - trace.sent, LISTENER_ANSWERS_AFTER - 100ms) << "the Tab did not wait for the listener";
    EXPECT_EQ(trace.kinds, std::vector<std::size_t>{kind<app::Msg::OpenGuide>()})
        << "the click did not land on the guide's button";
    EXPECT_EQ(trace.kinds_at_tab, std::vector<std::size_t>{0}) << "the click acted before the Tab";
    EXPECT_TRUE(listener.running());
}

// Control+Q still asks the window's quit hook, and a yes ends the window.
TEST(KeyboardBurstInner, DISABLED_ControlQAsksToQuit) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    std::atomic<std::uint64_t> frames{0};
    std::atomic<int> presses{0};
    std::atomic<int> asked{0};
    std::atomic<bool> ended{false};
    Trace trace;
    std::thread typist([&] {
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) std::_Exit(1);
        settle(frames, 0, presses, 0);
        testutil::send_strokes(d, {{XK_Control_L, true}, {XK_q, true}, {XK_q, false}, {XK_Control_L, false}});
        XSync(d, False);
        const auto limit = Clock::now() + 30s;
        while (!ended.load() && Clock::now() < limit) std::this_thread::sleep_for(10ms);
        if (!ended.load()) {
            std::fputs("Control+Q did not end the window\n", stderr);
            std::_Exit(1);
        }
        XCloseDisplay(d);
    });
    ui::toolkit::loop::RunnerOptions options;
    options.after_frame = [&frames](std::uint64_t, ui::toolkit::Context&) { frames.fetch_add(1); };
    options.may_quit = [&asked] {
        asked.fetch_add(1);
        return true;
    };
    const auto ran =
        ui::toolkit::loop::run_window(ui::window_options("Vorlix — 키 입력"), options,
                                      [&](ui::toolkit::Context& ctx) -> std::unique_ptr<ui::toolkit::loop::App> {
                                          return std::make_unique<KeysApp>(ctx, apptest::fresh(), trace, presses);
                                      });
    ended.store(true);
    typist.join();
    EXPECT_TRUE(ran.has_value());
    EXPECT_EQ(asked.load(), 1);
}

// scripts/bench-window: 20 Tab taps sent at once to a window as large as
// the screen, over the review: how many the views missed, and how long
// after the keys went out the last one was seen.
TEST(XvfbBench, DISABLED_TabBurst) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    auto window = ui::window_options("Vorlix — 키 입력");
    window.width = DisplayWidth(d, DefaultScreen(d));
    window.height = DisplayHeight(d, DefaultScreen(d));
    XCloseDisplay(d);
    constexpr int TAPS = 20;
    std::vector<KeyStroke> strokes;
    for (int i = 0; i < TAPS; ++i) {
        for (const auto& s : testutil::tap(XK_Tab)) strokes.push_back(s);
    }
    const Trace t = type_into_window(apptest::in_review(), strokes, true, window);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.last_tab - t.sent).count();
    // The taps missed, and the milliseconds to the last one seen.
    std::printf("tab-burst: %d %lld\n", TAPS - t.tabs, static_cast<long long>(t.tabs > 0 ? ms : -1));
}

// scripts/bench-window --reader: Tab taps sent one at a time to the review,
// each once the window has settled: from the moment a press goes out to the
// end of the frame whose views see it (median), which includes a screen
// reader's verdict on it when one listens.
TEST(XvfbBench, DISABLED_KeyToFrame) {
    constexpr int TAPS = 15;
    std::vector<KeyStroke> strokes;
    for (int i = 0; i < TAPS; ++i) {
        for (const auto& s : testutil::tap(XK_Tab)) strokes.push_back(s);
    }
    const Trace t = type_into_window(apptest::in_review(), strokes, false);
    ASSERT_EQ(t.tab_seen.size(), t.press_sent.size()) << "a Tab was lost";
    std::vector<double> ms;
    for (std::size_t i = 0; i < t.tab_seen.size(); ++i) {
        ms.push_back(std::chrono::duration<double, std::milli>(t.tab_seen[i] - t.press_sent[i]).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("key-to-frame-ms: %.2f\n", ms[ms.size() / 2]);
}

}  // namespace
