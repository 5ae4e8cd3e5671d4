// The window on the accessibility bus, used as a screen reader uses it: a
// client over AT-SPI finds the window, reads the start page, presses
// "살펴보기", unticks an item and sees its tick follow, presses "비우기…",
// finds "영구 삭제" disabled and presses it (nothing is removed), waits for
// it to arm, presses it and reaches the done page. The same clicks by
// pointer, at the places the bus gives, leave a second test home exactly
// as the first. Run in a private D-Bus session with its accessibility bus
// under a private display.
#include <atspi/atspi.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fixture/fixture.hpp"
#include "support/bus_client.hpp"
#include "support/child.hpp"
#include "support/display.hpp"
#include "support/session.hpp"
#include "support/testutil.hpp"
#include "support/x_client.hpp"
#include "support/x_keys.hpp"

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
using namespace testutil::bus;
using testutil::DBUS_RUN_SESSION;
using Clock = std::chrono::steady_clock;

constexpr const char* ITEM = "~/Library/Caches/com.example.alpha";
constexpr const char* TITLE = "Vorlix — 시험용 홈";
// An item whose name is not UTF-8 (two bytes that begin no character).
constexpr const char* ODD_ITEM = "Library/Caches/com.example.\xff\xfename";

// The events the window sent, by type, as a screen reader hears them.
std::map<std::string, int> g_heard;

void on_event(AtspiEvent* event, void*) {
    ++g_heard[event->type != nullptr ? event->type : "?"];
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

int heard_in_all() {
    int n = 0;
    for (const auto& [type, count] : g_heard) n += count;
    return n;
}

// The whole clean, each widget pressed by `press`, on the window over `home`.
// `by_reader`: also press the delete button before it is armed, with the
// window unfocused so that it cannot arm meanwhile.
void clean_through(const fs::path& home_path, const Press& press, bool by_reader) {
    const std::string home = home_path.string();
    const Contents before = contents(home);
    testutil::Child window({testutil::vorlix_binary(), "--home", home}, {},
                           testutil::ChildOutput::ShownOnFailure);

    Ref frame = find(ATSPI_ROLE_FRAME, TITLE);
    ASSERT_TRUE(frame) << "no window on the accessibility bus";
    EXPECT_TRUE(find(ATSPI_ROLE_LABEL, "먼저 찾아서 보여 드립니다. 고르기 전에는 아무것도 지우지 않습니다."));
    EXPECT_TRUE(find(ATSPI_ROLE_LABEL, "1단계 살펴보기 (지금)"));
    Ref start = find(ATSPI_ROLE_PUSH_BUTTON, "살펴보기");
    ASSERT_TRUE(start);
    {
        // In window coordinates a widget is where it is on the screen, less
        // the window's place.
        AtspiComponent* window_part = atspi_accessible_get_component_iface(frame.get());
        AtspiComponent* button_part = atspi_accessible_get_component_iface(start.get());
        ASSERT_TRUE(window_part != nullptr && button_part != nullptr);
        AtspiRect* w = atspi_component_get_extents(window_part, ATSPI_COORD_TYPE_SCREEN, nullptr);
        AtspiRect* b = atspi_component_get_extents(button_part, ATSPI_COORD_TYPE_SCREEN, nullptr);
        AtspiRect* in = atspi_component_get_extents(button_part, ATSPI_COORD_TYPE_WINDOW, nullptr);
        ASSERT_TRUE(w != nullptr && b != nullptr && in != nullptr);
        EXPECT_EQ(in->x, b->x - w->x);
        EXPECT_EQ(in->y, b->y - w->y);
        EXPECT_EQ(in->width, b->width);
        EXPECT_GT(b->width, 0);
        EXPECT_LE(b->x + b->width, w->x + w->width);
        for (AtspiRect* r : {w, b, in}) g_free(r);
        g_object_unref(window_part);
        g_object_unref(button_part);
    }
    EXPECT_TRUE(has_state(start.get(), ATSPI_STATE_ENABLED));
    EXPECT_TRUE(has_state(start.get(), ATSPI_STATE_SENSITIVE));
    EXPECT_TRUE(has_state(start.get(), ATSPI_STATE_FOCUSABLE));
    EXPECT_TRUE(has_state(start.get(), ATSPI_STATE_SHOWING));
    EXPECT_TRUE(has_state(start.get(), ATSPI_STATE_VISIBLE));
    if (by_reader) {
        // Tab moves the keyboard focus: the widget that takes it says so,
        // and it alone holds the focused state.
        listen_for(300ms);
        g_heard.clear();
        Display* d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        testutil::send_strokes(d, testutil::tap(XK_Tab));
        XCloseDisplay(d);
        EXPECT_TRUE(wait_for([] { return g_heard["object:state-changed:focused"] > 0; }, 5s)) << "no event for Tab";
        EXPECT_TRUE(wait_for([&] {
            int focused = 0;
            if (Ref app = find_app()) walk(app.get(), [&](AtspiAccessible* a) { focused += has_state(a, ATSPI_STATE_FOCUSED); });
            return focused == 1;
        }, 5s)) << "not one widget holds the focus";

        // The guide opens as a modal dialog holding its own widgets, and its
        // "닫기" closes it.
        Ref guide = find(ATSPI_ROLE_PUSH_BUTTON, "권한 안내", 5s);
        ASSERT_TRUE(guide);
        press(guide.get());
        Ref dialog = find(ATSPI_ROLE_DIALOG, [](const std::string& n) { return !n.empty(); }, 10s);
        ASSERT_TRUE(dialog) << "no dialog for the guide";
        EXPECT_TRUE(has_state(dialog.get(), ATSPI_STATE_MODAL));
        Ref close;
        walk(dialog.get(), [&](AtspiAccessible* a) {
            if (!close && atspi_accessible_get_role(a, nullptr) == ATSPI_ROLE_PUSH_BUTTON && name_of(a) == "닫기") {
                close.reset(ATSPI_ACCESSIBLE(g_object_ref(a)));
            }
        });
        ASSERT_TRUE(close) << "the dialog does not hold its widgets";
        press(close.get());
        EXPECT_TRUE(wait_for([] { return !find(ATSPI_ROLE_DIALOG, [](const std::string&) { return true; }, 1s); }, 10s))
            << "the guide stayed open";
    }
    g_heard.clear();
    // A window that shows the same frame says nothing.
    listen_for(500ms);
    g_heard.clear();
    listen_for(1000ms);
    EXPECT_EQ(heard_in_all(), 0) << "events from a window that changed nothing";
    press(start.get());

    Ref item = find(ATSPI_ROLE_CHECK_BOX, ITEM, 60s);
    ASSERT_TRUE(item) << "no review";
    // The tree is read by calls, while events come as signals that are
    // dispatched only when the client's loop runs again: let them in.
    EXPECT_TRUE(wait_for([] { return g_heard["object:children-changed:remove"] > 0; }, 5s))
        << "the start page's widgets left unheard";
    EXPECT_TRUE(wait_for([] { return g_heard["object:children-changed:add"] > 0; }, 5s))
        << "the review's widgets came unheard";
    // The item of a name that is not UTF-8 is named as the window draws it,
    // and the bus (which drops a connection that sends anything else) still
    // answers: every text on it is UTF-8.
    EXPECT_TRUE(find(ATSPI_ROLE_CHECK_BOX, [](const std::string& n) {
        return n == "~/Library/Caches/com.example.\uFFFD\uFFFDname";
    }, 5s)) << "no tick box for the item whose name is not UTF-8";
    {
        Ref app = find_app();
        ASSERT_TRUE(app) << "the window left the bus";
        std::size_t texts = 0;
        walk(app.get(), [&](AtspiAccessible* a) {
            for (const std::string& t : {name_of(a), take_string(atspi_accessible_get_description(a, nullptr))}) {
                EXPECT_TRUE(g_utf8_validate(t.data(), static_cast<gssize>(t.size()), nullptr)) << t;
                texts += t.empty() ? 0 : 1;
            }
        });
        EXPECT_GT(texts, 10U);
    }
    ASSERT_TRUE(has_state(item.get(), ATSPI_STATE_CHECKED));
    g_heard.clear();
    press(item.get());
    EXPECT_TRUE(wait_for([&] {
        Ref now = find(ATSPI_ROLE_CHECK_BOX, ITEM);
        return now && !has_state(now.get(), ATSPI_STATE_CHECKED);
    })) << "the tick did not follow";
    EXPECT_TRUE(wait_for([] { return g_heard["object:state-changed:checked"] > 0; }, 5s)) << "no event for the tick";
    // The category of an item unticked among ticked ones is ticked in part.
    EXPECT_TRUE(wait_for([] {
        bool partial = false;
        if (Ref app = find_app()) {
            walk(app.get(), [&](AtspiAccessible* a) {
                partial = partial || (atspi_accessible_get_role(a, nullptr) == ATSPI_ROLE_CHECK_BOX &&
                                      name_of(a).ends_with(" 전체 선택") && has_state(a, ATSPI_STATE_INDETERMINATE) &&
                                      !has_state(a, ATSPI_STATE_CHECKED));
            });
        }
        return partial;
    }, 5s)) << "no category ticked in part";

    Ref empty = find(ATSPI_ROLE_PUSH_BUTTON, "비우기…");
    ASSERT_TRUE(empty);
    if (by_reader) hold_focus(false);
    press(empty.get());
    Ref remove = find(ATSPI_ROLE_PUSH_BUTTON, "영구 삭제");
    ASSERT_TRUE(remove) << "no confirmation";
    if (by_reader) {
        ASSERT_FALSE(has_state(remove.get(), ATSPI_STATE_ENABLED)) << "armed without the focus";
        press(remove.get());
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(find(ATSPI_ROLE_PUSH_BUTTON, "영구 삭제", 5s)) << "a disabled button left the page";
        EXPECT_EQ(differing(contents(home), before), std::vector<std::string>{}) << "a disabled button changed the home";
        hold_focus(true);
    }

    ASSERT_TRUE(wait_for([&] {
        Ref now = find(ATSPI_ROLE_PUSH_BUTTON, "영구 삭제");
        return now && has_state(now.get(), ATSPI_STATE_ENABLED);
    })) << "never armed";
    remove = find(ATSPI_ROLE_PUSH_BUTTON, "영구 삭제");
    press(remove.get());
    EXPECT_TRUE(find(ATSPI_ROLE_LABEL, [](const std::string& n) { return n.starts_with("지움 "); }, 60s))
        << "no done page";

    ASSERT_EQ(::kill(window.pid(), SIGTERM), 0);
    EXPECT_EQ(window.wait_for(20s), 0) << window.err();
}

TEST(AccessBus, AScreenReaderCleansATestHomeAsThePointerDoes) {
    if (const char* tool = testutil::missing_session_tool()) GTEST_SKIP() << "no " << tool;
    const testutil::HomeWatch home_watch;
    // At one pixel a point and at two: the places the bus gives are where
    // the pointer finds the widgets at either.
    for (const int dpi : {0, testutil::DOUBLE_DENSITY_DPI}) {
        SCOPED_TRACE(dpi == 0 ? "one pixel a point" : "two pixels a point");
        testutil::DisplayOptions options;
        options.dpi = dpi;
        const testutil::VirtualDisplay display(options);
        EXPECT_TRUE(testutil::passed_alone(
            testutil::run_in_private_session("AccessBusInner.DISABLED_ScreenReaderAndPointer", display.name())));
    }
    EXPECT_TRUE(home_watch.unchanged());
}

// Wherever the desktop's buses are missing, dead or turned off, the window
// opens, draws and closes as it does without any, and says nothing of it.
TEST(AccessBus, WithoutAWorkingBusTheWindowOpensAsWithoutOneAndSaysNothing) {
    if (const char* tool = testutil::missing_session_tool()) GTEST_SKIP() << "no " << tool;
    const testutil::HomeWatch home_watch;
    const testutil::TempDir tmp;
    const std::string none = tmp / "no-bus";
    // A session bus that offers no accessibility bus (nothing it could
    // start), and one that does.
    const std::string bare = tmp / "bare-session.conf";
    std::ofstream(bare) << testutil::session_bus_config(tmp.path(), false);
    const std::string full = tmp / "session.conf";
    std::ofstream(full) << testutil::session_bus_config(tmp.path());
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::vector<std::string> around;  // what the window's test runs inside
    };
    const std::vector<Case> cases = {
        {"no bus named", {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"}, {}},
        {"a session bus that is not there", {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + none, "AT_SPI_BUS_ADDRESS"}, {}},
        {"an accessibility bus that is not there", {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS=unix:path=" + none},
         {}},
        {"a session bus without an accessibility bus", {"AT_SPI_BUS_ADDRESS"},
         {DBUS_RUN_SESSION, "--config-file=" + bare, "--"}},
        {"the bridges turned off", {"NO_AT_BRIDGE=1", "AT_SPI_BUS_ADDRESS"},
         {DBUS_RUN_SESSION, "--config-file=" + full, "--"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testutil::VirtualDisplay display(testutil::DisplayOptions{});
        const testutil::SessionPlaces places;
        testutil::RunOptions opts;
        opts.env = places.env();
        opts.env.insert(opts.env.end(), c.env.begin(), c.env.end());
        opts.env.push_back("DISPLAY=" + display.name());
        opts.env.push_back("WAYLAND_DISPLAY");
        std::vector<std::string> argv = c.around;
        for (const auto& a : testutil::disabled_test_argv("AccessBusInner.DISABLED_WindowWithoutABus")) argv.push_back(a);
        EXPECT_TRUE(testutil::passed_alone(testutil::run(argv, opts)));
    }
    EXPECT_TRUE(home_watch.unchanged());
}

TEST(AccessBusInner, DISABLED_WindowWithoutABus) {
    const testutil::TempDir base;
    fs::create_directory(fs::path(base.path()) / "home");
    const auto made = fixture::create(fs::path(base.path()) / "home", base.path());
    ASSERT_TRUE(made);
    const testutil::TempDir out;
    testutil::Child window({testutil::vorlix_binary(), "--home", made->home.string()}, {}, out.path());
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const auto w = testutil::wait_for_vorlix_window(d, [&window] { return window.running(); }, 15000ms);
    ASSERT_TRUE(w.has_value()) << "no window: " << window.err();
    std::this_thread::sleep_for(1s);  // the first frames, and a bridge's time to fail
    EXPECT_TRUE(window.running());
    testutil::request_close(d, *w);
    EXPECT_EQ(window.wait_for(20s), std::optional<int>(0));
    XCloseDisplay(d);
    EXPECT_EQ(window.err(), "");
}

TEST(AccessBusInner, DISABLED_ScreenReaderAndPointer) {
    ASSERT_EQ(atspi_init(), 0);
    EXPECT_TRUE(testutil::bus_in_runtime_dir());
    AtspiEventListener* listener = atspi_event_listener_new(on_event, nullptr, nullptr);
    for (const char* type : {"object:state-changed", "object:children-changed", "object:property-change"}) {
        ASSERT_TRUE(atspi_event_listener_register(listener, type, nullptr));
    }
    const testutil::TempDir base;
    fs::create_directory(fs::path(base.path()) / "reader");
    fs::create_directory(fs::path(base.path()) / "pointer");
    const auto by_reader = fixture::create(fs::path(base.path()) / "reader", base.path());
    const auto by_pointer = fixture::create(fs::path(base.path()) / "pointer", base.path());
    ASSERT_TRUE(by_reader && by_pointer);
    for (const auto& home : {by_reader->home, by_pointer->home}) {
        testutil::make_dirs((home / ODD_ITEM).string());
        testutil::write_file((home / ODD_ITEM / "x").string(), std::string(64, 'x'));
    }
    const Contents start = contents(by_reader->home);
    const Contents pointer_start = contents(by_pointer->home);

    clean_through(by_reader->home, press_by_action, true);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    clean_through(by_pointer->home, press_by_pointer(d), false);
    XCloseDisplay(d);
    g_object_unref(listener);

    // Files hold bytes made from their whole path, so each home is compared
    // with its own start: the same paths gone, nothing else changed.
    const auto by_reader_gone = removed_from(start, contents(by_reader->home));
    EXPECT_FALSE(by_reader_gone.empty()) << "nothing was removed";
    EXPECT_TRUE(contents(by_reader->home).contains("Library/Caches/com.example.alpha")) << "the unticked item went";
    EXPECT_EQ(by_reader_gone, removed_from(pointer_start, contents(by_pointer->home)));
}

// The reader's view is each window as it is now, whichever window it meets:
// nothing is answered for a window from what was read of it before. A
// reader that kept what it read would hold a window that it met before its
// first frame as one without a frame, and never find it.
TEST(AccessBus, EveryWindowTheReaderMeetsIsAskedAnew) {
    if (const char* tool = testutil::missing_session_tool()) GTEST_SKIP() << "no " << tool;
    const testutil::VirtualDisplay display(testutil::DisplayOptions{});
    EXPECT_TRUE(testutil::passed_alone(
        testutil::run_in_private_session("AccessBusInner.DISABLED_EveryWindowAskedAnew", display.name())));
}

// Whether the process has stopped, every thread of it (the bridge's too).
bool stopped(pid_t pid) {
    std::error_code ec;
    bool all = true;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "stat");
        std::string line;
        std::getline(in, line);
        const auto close = line.rfind(')');
        all = all && close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
    }
    return all && !ec;
}

// The application of the process on the desktop, asked anew.
Ref app_of(pid_t pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    Ref found;
    const gint n = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < n && !found; ++i) {
        Ref app(atspi_accessible_get_child_at_index(desktop, i, nullptr));
        if (app && atspi_accessible_get_process_id(app.get(), nullptr) == static_cast<guint>(pid)) {
            found = std::move(app);
        }
    }
    g_object_unref(desktop);
    return found;
}

TEST(AccessBusInner, DISABLED_EveryWindowAskedAnew) {
    ASSERT_EQ(atspi_init(), 0);
    const testutil::TempDir base;
    fs::create_directory(fs::path(base.path()) / "home");
    const auto made = fixture::create(fs::path(base.path()) / "home", base.path());
    ASSERT_TRUE(made);
    const std::vector<std::string> argv = {testutil::vorlix_binary(), "--home", made->home.string()};
    {
        // A window found first, as every test finds its window.
        testutil::Child first(argv, {}, testutil::ChildOutput::ShownOnFailure);
        ASSERT_TRUE(wait_for([] { return static_cast<bool>(find_app()); })) << "no window on the accessibility bus";
        ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
        ASSERT_EQ(first.wait_for(20s), 0);
    }
    testutil::Child second(argv, {}, testutil::ChildOutput::ShownOnFailure);
    Ref app;
    ASSERT_TRUE(wait_for([&] {
        app = app_of(second.pid());
        return app && atspi_accessible_get_child_count(app.get(), nullptr) > 0;
    })) << "no second window on the accessibility bus";
    // Time for the client library to read the window's tree in bulk, as it
    // does for each application it meets: what a reader that kept what it
    // read would answer from.
    (void)wait_for([&] { return (app->cached_properties & ATSPI_CACHE_CHILDREN) != 0; }, 5s);

    // The window stopped: a question asked of it gets no answer (within a
    // second, however lately it came).
    atspi_set_timeout(1000, 0);
    ASSERT_EQ(::kill(second.pid(), SIGSTOP), 0);
    ASSERT_TRUE(wait_for([&] { return stopped(second.pid()); }, 5s));
    EXPECT_EQ(atspi_accessible_get_child_count(app.get(), nullptr), -1) << "answered for a window that did not answer";
    ASSERT_EQ(::kill(second.pid(), SIGCONT), 0);
    ASSERT_EQ(::kill(second.pid(), SIGTERM), 0);
    EXPECT_EQ(second.wait_for(20s), 0);
}

// What a screen reader is given to speak without a key: every notice that
// starts showing (its name and text, one entry each) and every widget that
// takes the focus (the names of the containers it is in, then its own).
std::vector<std::string> g_spoken;

std::string description_of(AtspiAccessible* a) { return take_string(atspi_accessible_get_description(a, nullptr)); }

void on_spoken(AtspiEvent* event, void*) {
    AtspiAccessible* source = event->source;
    const std::string type = event->type != nullptr ? event->type : "";
    if (source != nullptr && event->detail1 == 1) {
        atspi_accessible_clear_cache(source);
        const AtspiRole role = atspi_accessible_get_role(source, nullptr);
        if (type == "object:state-changed:showing" && role == ATSPI_ROLE_NOTIFICATION) {
            g_spoken.push_back("notice: " + name_of(source) + " | " + description_of(source));
        } else if (type == "object:state-changed:focused") {
            std::string line = "focus:";
            Ref parent(atspi_accessible_get_parent(source, nullptr));
            while (parent && atspi_accessible_get_role(parent.get(), nullptr) == ATSPI_ROLE_PANEL) {
                line += " [" + name_of(parent.get()) + "]";
                parent.reset(atspi_accessible_get_parent(parent.get(), nullptr));
            }
            g_spoken.push_back(line + " " + name_of(source));
        }
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

bool heard(const std::function<bool(const std::string&)>& line, std::chrono::seconds limit = 30s) {
    return wait_for([&] { return std::ranges::any_of(g_spoken, line); }, limit);
}

bool heard_starting(const std::string& prefix, std::chrono::seconds limit = 30s) {
    return heard([&](const std::string& l) { return l.starts_with(prefix); }, limit);
}

// The texts of the window's tree that are showing, each with its place: what
// a review of the screen reads.
std::vector<std::pair<std::string, AtspiRect>> showing_texts() {
    std::vector<std::pair<std::string, AtspiRect>> out;
    Ref app = find_app();
    if (!app) return out;
    walk(app.get(), [&](AtspiAccessible* a) {
        if (atspi_accessible_get_role(a, nullptr) != ATSPI_ROLE_LABEL || !has_state(a, ATSPI_STATE_SHOWING)) return;
        AtspiComponent* c = atspi_accessible_get_component_iface(a);
        if (c == nullptr) return;
        AtspiRect* r = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, nullptr);
        if (r != nullptr) out.emplace_back(name_of(a), *r);
        g_free(r);
        g_object_unref(c);
    });
    return out;
}

bool shows_text(const std::string& text) {
    return std::ranges::any_of(showing_texts(), [&](const auto& t) { return t.first == text; });
}

TEST(AccessBus, EachPageIsHeardAsItOpensAndItsTextsAreThePageShown) {
    if (const char* tool = testutil::missing_session_tool()) GTEST_SKIP() << "no " << tool;
    const testutil::VirtualDisplay display(testutil::DisplayOptions{});
    EXPECT_TRUE(testutil::passed_alone(
        testutil::run_in_private_session("AccessBusInner.DISABLED_PagesHeard", display.name())));
}

TEST(AccessBusInner, DISABLED_PagesHeard) {
    ASSERT_EQ(atspi_init(), 0);
    AtspiEventListener* listener = atspi_event_listener_new(on_spoken, nullptr, nullptr);
    for (const char* type : {"object:state-changed:showing", "object:state-changed:focused"}) {
        ASSERT_TRUE(atspi_event_listener_register(listener, type, nullptr));
    }
    const testutil::TempDir base;
    fs::create_directory(fs::path(base.path()) / "home");
    const auto made = fixture::create(fs::path(base.path()) / "home", base.path());
    ASSERT_TRUE(made);
    testutil::Child window({testutil::vorlix_binary(), "--home", made->home.string()}, {},
                           testutil::ChildOutput::ShownOnFailure);
    Ref start = find(ATSPI_ROLE_PUSH_BUTTON, "살펴보기");
    ASSERT_TRUE(start) << "no window on the accessibility bus";
    listen_for(300ms);
    g_spoken.clear();

    // The review says its step and its figures, and its texts are the
    // review's, each where it is drawn, once the page has changed.
    press_by_action(start.get());
    EXPECT_TRUE(heard([](const std::string& l) {
        return l.starts_with("notice: 2단계 고르기 | 찾음 ") && l.find(" · 선택 ") != std::string::npos;
    })) << testing::PrintToString(g_spoken);
    EXPECT_TRUE(wait_for([] { return shows_text("2단계 고르기 (지금)") && !shows_text("1단계 살펴보기 (지금)"); }, 10s));
    {
        Ref frame = find(ATSPI_ROLE_FRAME, TITLE);
        ASSERT_TRUE(frame);
        AtspiComponent* c = atspi_accessible_get_component_iface(frame.get());
        AtspiRect* w = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, nullptr);
        ASSERT_NE(w, nullptr);
        for (const auto& [text, r] : showing_texts()) {
            EXPECT_GT(r.width, 0) << text;
            EXPECT_GE(r.x, w->x) << text;
            EXPECT_LE(r.y + r.height, w->y + w->height) << text;
        }
        g_free(w);
        g_object_unref(c);
    }

    // A category row out of the list's view, pressed through accessibility,
    // shows its category as Space on it does.
    Ref row = find(ATSPI_ROLE_PUSH_BUTTON, "Cargo 레지스트리 사본");
    ASSERT_TRUE(row);
    EXPECT_FALSE(has_state(row.get(), ATSPI_STATE_SHOWING)) << "the row should lie out of the list's view";
    press_by_action(row.get());
    EXPECT_TRUE(find(ATSPI_ROLE_LABEL, "내려받은 crate 사본입니다. 지우면 다음 빌드에 네트워크가 필요합니다.", 10s))
        << "the row's category is not shown";

    // The confirmation: the focus enters its page, a panel named by its
    // heading that holds its texts, at "취소".
    g_spoken.clear();
    Ref empty = find(ATSPI_ROLE_PUSH_BUTTON, "비우기…");
    ASSERT_TRUE(empty);
    press_by_action(empty.get());
    EXPECT_TRUE(heard([](const std::string& l) {
        return l.starts_with("focus: [") && l.find("를 영구 삭제합니다] 취소") != std::string::npos;
    })) << testing::PrintToString(g_spoken);
    Ref cancel = find(ATSPI_ROLE_PUSH_BUTTON, "취소");
    ASSERT_TRUE(cancel);
    Ref page(atspi_accessible_get_parent(cancel.get(), nullptr));
    ASSERT_TRUE(page);
    EXPECT_EQ(atspi_accessible_get_role(page.get(), nullptr), ATSPI_ROLE_PANEL);
    std::vector<std::string> inside;
    walk(page.get(), [&](AtspiAccessible* a) {
        if (atspi_accessible_get_role(a, nullptr) == ATSPI_ROLE_LABEL) inside.push_back(name_of(a));
    });
    ASSERT_GE(inside.size(), 3U);
    EXPECT_EQ(inside[0], name_of(page.get()));
    EXPECT_EQ(inside[1], "휴지통을 거치지 않습니다. 되돌릴 수 없습니다.");
    // A row of the list is one text: its name, count and size.
    EXPECT_TRUE(std::ranges::any_of(inside, [](const std::string& t) { return t.starts_with("npm 캐시 ") && t.ends_with(" KB"); }))
        << testing::PrintToString(inside);

    // Back on the review, which says itself again; the focus that went with
    // the confirmation is the window's.
    g_spoken.clear();
    press_by_action(cancel.get());
    EXPECT_TRUE(heard_starting("notice: 2단계 고르기 | ")) << testing::PrintToString(g_spoken);
    EXPECT_TRUE(heard_starting("focus: " + std::string(TITLE))) << testing::PrintToString(g_spoken);
    EXPECT_LT(std::ranges::find_if(g_spoken, [](const std::string& l) { return l.starts_with("focus: "); }),
              std::ranges::find_if(g_spoken, [](const std::string& l) { return l.starts_with("notice: "); }))
        << "the page's notice comes after the focus, so that it is what is heard";

    // Cleaning, then the done page with its outcome.
    empty = find(ATSPI_ROLE_PUSH_BUTTON, "비우기…");
    ASSERT_TRUE(empty);
    press_by_action(empty.get());
    ASSERT_TRUE(wait_for([&] {
        Ref now = find(ATSPI_ROLE_PUSH_BUTTON, "영구 삭제");
        return now && has_state(now.get(), ATSPI_STATE_ENABLED);
    })) << "never armed";
    g_spoken.clear();
    press_by_action(find(ATSPI_ROLE_PUSH_BUTTON, "영구 삭제").get());
    EXPECT_TRUE(heard([](const std::string& l) {
        return l.starts_with("notice: ") && l.find("확보(예상) | ") != std::string::npos &&
               l.find("지움 ") != std::string::npos;
    }, 60s)) << testing::PrintToString(g_spoken);
    EXPECT_TRUE(wait_for([] { return !shows_text("2단계 고르기 (지금)"); }, 10s)) << "the review's texts stayed";

    // From the done page by Tab and "다시 살펴보기" to a new review, which
    // draws a button of the same id. The done page's button held the focus
    // when its page went: it still answers (a screen reader asks the widget
    // it left), but a click through it presses nothing on the review.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 6 && !heard_starting("focus: 다시 살펴보기", 1s); ++i) {
        testutil::send_strokes(d, testutil::tap(XK_Tab));
    }
    XCloseDisplay(d);
    ASSERT_TRUE(heard_starting("focus: 다시 살펴보기", 1s)) << testing::PrintToString(g_spoken);
    Ref again = find(ATSPI_ROLE_PUSH_BUTTON, "다시 살펴보기");
    ASSERT_TRUE(again);
    g_spoken.clear();
    press_by_action(again.get());
    ASSERT_TRUE(heard_starting("notice: 2단계 고르기 | ")) << testing::PrintToString(g_spoken);
    // A choice a new scan would undo: a category off by default, ticked.
    const std::string tick_name = "Cargo 레지스트리 사본 전체 선택";
    const auto ticked = [&] {
        Ref tick = find(ATSPI_ROLE_CHECK_BOX, tick_name);
        return tick && has_state(tick.get(), ATSPI_STATE_CHECKED);
    };
    Ref tick = find(ATSPI_ROLE_CHECK_BOX, tick_name);
    ASSERT_TRUE(tick);
    ASSERT_FALSE(ticked());
    press_by_action(tick.get());
    ASSERT_TRUE(wait_for(ticked, 10s)) << "the tick did not take";
    // A scan slow enough to show its own page in between (under the
    // sanitizers) takes the done page's button with it for good: then it
    // offers nothing to click, which is as safe.
    if (AtspiAction* action = atspi_accessible_get_action_iface(again.get())) {
        GError* error = nullptr;
        atspi_action_do_action(action, 0, &error);
        if (error != nullptr) g_error_free(error);
        g_object_unref(action);
        EXPECT_FALSE(wait_for([&] { return !ticked(); }, 3s)) << "a click on the done page's button scanned again";
    } else {
        EXPECT_TRUE(has_state(again.get(), ATSPI_STATE_DEFUNCT));
    }

    ASSERT_EQ(::kill(window.pid(), SIGTERM), 0);
    EXPECT_EQ(window.wait_for(20s), 0) << window.err();
    g_object_unref(listener);
}

}  // namespace
