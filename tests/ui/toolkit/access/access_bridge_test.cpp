// The accessibility bridge when it cannot start: a thread the system refuses
// leaves no context behind (its wake-up descriptor closed), and a bridge
// whose bus cannot be reached ends its thread with the thread's default
// context taken back. Each in a process of its own: one bridge a process.
#include "ui/toolkit/access/access_bridge.hpp"

#include <dirent.h>
#include <glib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "support/display.hpp"
#include "support/testutil.hpp"

namespace {

std::atomic<bool> g_refuse_bridge_thread{false};
std::atomic<bool> g_bridge_thread_ended{false};
std::atomic<bool> g_default_taken_back{false};

}  // namespace

// The seams the bridge calls; inert unless a test arms them.
extern "C" void vorlix_test_before_bridge_thread() {
    if (g_refuse_bridge_thread.load()) throw std::system_error(EAGAIN, std::generic_category(), "thread");
}
extern "C" void vorlix_test_bridge_thread_ending() {
    g_default_taken_back.store(g_main_context_get_thread_default() == nullptr);
    g_bridge_thread_ended.store(true);
}

namespace {

// The event descriptors this process holds (a GLib context wakes through one).
int event_descriptors() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    while (const dirent* e = ::readdir(d)) {
        char target[256] = {};
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = ::readlink(path.c_str(), target, sizeof target - 1);
        if (len > 0 && std::string(target, static_cast<std::size_t>(len)) == "anon_inode:[eventfd]") ++n;
    }
    ::closedir(d);
    return n;
}

// A bus named, and not there: the bridge starts and its connection fails.
testutil::RunResult run_inner(const std::string& test, const std::string& none) {
    return testutil::run(testutil::disabled_test_argv(test),
                         testutil::RunOptions{std::nullopt,
                                              {"NO_AT_BRIDGE", "DBUS_SESSION_BUS_ADDRESS",
                                               testutil::env_entry("AT_SPI_BUS_ADDRESS", "unix:path=" + none)}});
}

TEST(AccessBridgeInner, DISABLED_AThreadThatCannotStartLeavesNothing) {
    ASSERT_TRUE(ui::toolkit::access::accessibility_bus_named());
    const int before = event_descriptors();
    g_refuse_bridge_thread.store(true);
    EXPECT_EQ(ui::toolkit::access::AccessBridge::connect("Vorlix"), nullptr);
    g_refuse_bridge_thread.store(false);
    EXPECT_EQ(event_descriptors(), before);
}

TEST(AccessBridgeInner, DISABLED_ABridgeThatFailsToStartLeavesItsThreadAsItFoundIt) {
    ASSERT_TRUE(ui::toolkit::access::accessibility_bus_named());
    ASSERT_NE(ui::toolkit::access::AccessBridge::connect("Vorlix"), nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_bridge_thread_ended.load() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(g_bridge_thread_ended.load()) << "the bridge's thread did not end";
    EXPECT_TRUE(g_default_taken_back.load());
}

TEST(AccessBridge, ABridgeThatCannotStartLeavesNothingBehind) {
    const testutil::TempDir tmp;
    const std::string none = tmp / "no-bus";
    for (const char* test : {"AccessBridgeInner.DISABLED_AThreadThatCannotStartLeavesNothing",
                             "AccessBridgeInner.DISABLED_ABridgeThatFailsToStartLeavesItsThreadAsItFoundIt"}) {
        SCOPED_TRACE(test);
        EXPECT_TRUE(testutil::passed_alone(run_inner(test, none)));
    }
}

}  // namespace
