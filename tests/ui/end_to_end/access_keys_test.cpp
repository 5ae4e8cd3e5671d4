// The window's keys offered to a screen reader first, as a toolkit offers
// them: a client over AT-SPI registers a key listener the way a screen
// reader does (synchronous, allowed to consume), takes Tab and lets Shift+Tab
// through. The window's focus, read through the same tree a screen reader
// reads, moves only for the key let through; the listener is told of each
// key in X's terms. Run in a private D-Bus session with its accessibility
// bus under a private display.
#include <atspi/atspi.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixture/fixture.hpp"
#include "support/atspi_reader.hpp"
#include "support/child.hpp"
#include "support/display.hpp"
#include "support/testutil.hpp"
#include "support/x_client.hpp"
#include "support/x_keys.hpp"
#include "support/session.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testutil::AtspiRef;

// A key as the listener was told of it.
struct HeardKey {
    bool press = false;
    unsigned keysym = 0;
    unsigned keycode = 0;
    unsigned modifiers = 0;
    std::string string;
};

std::vector<HeardKey> g_keys_heard;

// Takes Tab without Shift; every other key goes on to the window.
gboolean take_plain_tab(AtspiDeviceEvent* event, void*) {
    g_keys_heard.push_back({event->type == ATSPI_KEY_PRESSED_EVENT, event->id, event->hw_code, event->modifiers,
                            event->event_string != nullptr ? event->event_string : ""});
    const bool take = event->id == XK_Tab && (event->modifiers & ShiftMask) == 0;
    g_boxed_free(ATSPI_TYPE_DEVICE_EVENT, event);
    return take ? TRUE : FALSE;
}

void ignore_event(AtspiEvent* event, void*) { g_boxed_free(ATSPI_TYPE_EVENT, event); }

// Registers the listener for keys under no modifier and under Shift, both
// kinds, synchronous and consuming, as a screen reader does; and listens to
// the window's events, as one does (a bridge serves keys to clients that
// listen).
AtspiDeviceListener* listen_to_keys(AtspiDeviceListenerCB callback) {
    AtspiEventListener* events = atspi_event_listener_new(ignore_event, nullptr, nullptr);
    EXPECT_TRUE(atspi_event_listener_register(events, "object:state-changed", nullptr));
    AtspiDeviceListener* keys = atspi_device_listener_new(callback, nullptr, nullptr);
    for (const unsigned mask : {0U, static_cast<unsigned>(ShiftMask)}) {
        // The registry's answer says whether it could also grab the keys of
        // the whole display, which no test here needs; the keys a window
        // offers reach the listener either way, as they do a screen reader's.
        GError* error = nullptr;
        (void)atspi_register_keystroke_listener(
            keys, nullptr, mask, (1 << ATSPI_KEY_PRESSED_EVENT) | (1 << ATSPI_KEY_RELEASED_EVENT),
            static_cast<AtspiKeyListenerSyncType>(ATSPI_KEYLISTENER_SYNCHRONOUS | ATSPI_KEYLISTENER_CANCONSUME),
            &error);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
        if (error != nullptr) g_error_free(error);
    }
    return keys;
}

// The names of the widgets that hold the keyboard focus.
// The widgets holding the focus (the window holds it itself while no
// widget does).
std::vector<std::string> focused() {
    std::vector<std::string> out;
    if (AtspiRef app = testutil::find_app()) {
        testutil::walk(app.get(), [&](AtspiAccessible* a) {
            if (testutil::has_state(a, ATSPI_STATE_FOCUSED) && atspi_accessible_get_role(a, nullptr) != ATSPI_ROLE_FRAME) {
                out.push_back(testutil::name_of(a));
            }
        });
    }
    return out;
}

int heard(unsigned keysym, bool press) {
    int n = 0;
    for (const HeardKey& k : g_keys_heard) n += k.keysym == keysym && k.press == press ? 1 : 0;
    return n;
}

void type(const std::vector<testutil::KeyStroke>& strokes) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    testutil::send_strokes(d, strokes);
    XCloseDisplay(d);
}

TEST(AccessKeys, AScreenReaderTakesTheKeysItConsumesAndTheWindowGetsTheRest) {
    if (const char* tool = testutil::missing_session_tool()) GTEST_SKIP() << "no " << tool;
    const testutil::VirtualDisplay display(testutil::DisplayOptions{});
    EXPECT_TRUE(testutil::passed_alone(
        testutil::run_in_private_session("AccessKeysInner.DISABLED_TakenAndPassedKeys", display.name())));
}

TEST(AccessKeysInner, DISABLED_TakenAndPassedKeys) {
    ASSERT_EQ(atspi_init(), 0);
    AtspiDeviceListener* keys = listen_to_keys(take_plain_tab);
    const testutil::TempDir base;
    fs::create_directory(fs::path(base.path()) / "home");
    const auto made = fixture::create(fs::path(base.path()) / "home", base.path());
    ASSERT_TRUE(made);
    testutil::Child window({testutil::vorlix_binary(), "--home", made->home.string()}, {},
                           testutil::ChildOutput::ShownOnFailure);
    ASSERT_TRUE(testutil::wait_for([] { return static_cast<bool>(testutil::find_app()); })) << "no window on the bus";
    testutil::listen_for(1s);  // the first frames
    EXPECT_EQ(focused(), std::vector<std::string>{}) << "a page opens with nothing focused";

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const unsigned tab_code = XKeysymToKeycode(d, XK_Tab);
    const unsigned shift_code = XKeysymToKeycode(d, XK_Shift_L);
    XCloseDisplay(d);

    // Tab, taken: the listener hears it go down and up, and the window,
    // past the second after which it would let a key through, has moved
    // no focus.
    type(testutil::tap(XK_Tab));
    EXPECT_TRUE(testutil::wait_for([] { return heard(XK_Tab, true) == 1 && heard(XK_Tab, false) == 1; }, 10s))
        << "the listener was not told of Tab";
    testutil::listen_for(1500ms);
    EXPECT_EQ(focused(), std::vector<std::string>{}) << "a consumed Tab reached the window";
    ASSERT_FALSE(g_keys_heard.empty());
    {
        const HeardKey& tab = g_keys_heard.front();
        EXPECT_TRUE(tab.press);
        EXPECT_EQ(tab.keycode, tab_code);
        EXPECT_EQ(tab.modifiers, 0U);
        EXPECT_EQ(tab.string, "Tab");
    }

    // Shift+Tab, let through: the focus moves to one widget. Under Shift
    // the Tab key is the left tab's symbol, with Shift in the mask.
    g_keys_heard.clear();
    type(testutil::tap(XK_Tab, true));
    EXPECT_TRUE(testutil::wait_for([] { return focused().size() == 1; }, 10s)) << "Shift+Tab did not reach the window";
    const std::vector<std::string> after_shift_tab = focused();
    ASSERT_GE(g_keys_heard.size(), 4U) << "Shift and Tab, down and up";
    EXPECT_EQ(g_keys_heard[0].keycode, shift_code);
    EXPECT_TRUE(g_keys_heard[0].press);
    EXPECT_EQ(g_keys_heard[0].modifiers, 0U) << "the mask as it was before the key";
    EXPECT_EQ(g_keys_heard[1].keycode, tab_code);
    EXPECT_EQ(g_keys_heard[1].keysym, static_cast<unsigned>(XK_ISO_Left_Tab));
    EXPECT_EQ(g_keys_heard[1].modifiers, static_cast<unsigned>(ShiftMask));
    EXPECT_EQ(g_keys_heard[1].string, "ISO_Left_Tab");

    // Tab again, taken: the focus stays where Shift+Tab put it.
    type(testutil::tap(XK_Tab));
    EXPECT_TRUE(testutil::wait_for([] { return heard(XK_Tab, false) == 1; }, 10s));
    testutil::listen_for(1500ms);
    EXPECT_EQ(focused(), after_shift_tab) << "a consumed Tab moved the focus";

    g_object_unref(keys);
    ASSERT_EQ(::kill(window.pid(), SIGTERM), 0);
    EXPECT_EQ(window.wait_for(20s), 0) << window.err();
}

// A screen reader's stand-in for the keyboard's tests: a synchronous key
// listener that consumes nothing and writes a line for each press it is told
// of into the file VORLIX_KEYS_HEARD names, after the line "ready", and
// answers after VORLIX_KEYS_ANSWER_AFTER_MS milliseconds (0 or none: at
// once), as a busy screen reader does. Runs until it is stopped.
gboolean count_press(AtspiDeviceEvent* event, void*) {
    if (event->type == ATSPI_KEY_PRESSED_EVENT) {
        std::ofstream(std::getenv("VORLIX_KEYS_HEARD"), std::ios::app) << event->id << '\n';
        if (const char* ms = std::getenv("VORLIX_KEYS_ANSWER_AFTER_MS")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(ms, nullptr, 10)));
        }
    }
    g_boxed_free(ATSPI_TYPE_DEVICE_EVENT, event);
    return FALSE;
}

TEST(AccessKeysInner, DISABLED_ListenerThatConsumesNothing) {
    ASSERT_NE(std::getenv("VORLIX_KEYS_HEARD"), nullptr);
    ASSERT_EQ(atspi_init(), 0);
    AtspiDeviceListener* keys = listen_to_keys(count_press);
    std::ofstream(std::getenv("VORLIX_KEYS_HEARD"), std::ios::app) << "ready\n";
    for (;;) testutil::listen_for(1s);
    g_object_unref(keys);
}

}  // namespace
