// ATK objects over the published record, served by ATK's AT-SPI bridge on
// a thread of its own. Everything of GLib, ATK and the bridge happens on
// that thread; the frame loop only hands over frames and keys and takes
// clicks and the keys' verdicts, under one lock that neither side holds
// while it works.
//
// This file starts that thread and serves the bus on it, and attaches and
// detaches the window; the accessible objects are in bridge_objects,
// following the published record in bridge_record, the hand-over of frames
// and clicks in bridge_handover, the key path in bridge_keys.
#include "ui/toolkit/access/access_bridge.hpp"

#include <atk-bridge.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "ui/toolkit/access/bridge_internal.hpp"

// Seams for tests only, defined by no part of the program: one called right
// before the bridge's thread is started (it may throw as a failed start
// does), one called on that thread when it ends (only a bridge that failed
// to start ends).
extern "C" void vorlix_test_before_bridge_thread() __attribute__((weak));
extern "C" void vorlix_test_bridge_thread_ending() __attribute__((weak));

namespace ui::toolkit::access {

bool accessibility_bus_named() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    if (const char* off = std::getenv("NO_AT_BRIDGE"); off != nullptr && std::strcmp(off, "1") == 0) return false;
    return set("AT_SPI_BUS_ADDRESS") || set("DBUS_SESSION_BUS_ADDRESS");
}

namespace bridge {

namespace {

// How much lower than the window's threads the bridge's runs.
constexpr int BRIDGE_NICENESS = 10;

// The bridge's messages are its own business: a desktop without a working
// accessibility bus opens the window as any other does, without a word.
void quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

AtkObject* util_get_root() { return g_bridge_state != nullptr ? g_bridge_state->app : nullptr; }
const gchar* util_toolkit_name() { return "Vorlix"; }
const gchar* util_toolkit_version() { return "1"; }

// The bridge's context as this thread's default, for as long as it lives.
class ThreadDefault {
public:
    explicit ThreadDefault(GMainContext* context) : context_(context) { g_main_context_push_thread_default(context_); }
    ~ThreadDefault() { g_main_context_pop_thread_default(context_); }
    ThreadDefault(const ThreadDefault&) = delete;
    ThreadDefault& operator=(const ThreadDefault&) = delete;

private:
    GMainContext* context_;
};

void serve_bus(AccessBridge::Shared* sh) {
    (void)pthread_setname_np(pthread_self(), "vorlix-a11y");
    // Answering the bus yields to the frames: on a busy machine the drawing
    // threads come first.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), BRIDGE_NICENESS);
    GMainContext* context = sh->context;
    // Taken back whichever way this returns: a bridge that fails to start
    // leaves the thread as it found it.
    const ThreadDefault in_force(context);
    for (const char* domain : {"atk-bridge", "dbind", "Atspi", "GLib", "GLib-GObject", "Atk"}) {
        g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK), quiet, nullptr);
    }
    g_bridge_state = new State;
    g_bridge_state->context = context;
    AtkUtilClass* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = util_get_root;
    util->get_toolkit_name = util_toolkit_name;
    util->get_toolkit_version = util_toolkit_version;
    util->add_key_event_listener = util_add_key_listener;
    util->remove_key_event_listener = util_remove_key_listener;
    g_bridge_state->app = make_object(Kind::App, ATK_ROLE_APPLICATION, nullptr);
    obj_of(g_bridge_state->app)->name = access::bus_text(sh->app_name);
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        std::lock_guard lock(sh->mu);
        sh->failed = true;
        return;
    }
    // The bridge's connection and its events on this thread's context (the
    // bridge must be running to take it).
    atk_bridge_set_event_context(context);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    g_main_loop_run(loop);
}

void bridge_thread(AccessBridge::Shared* sh) {
    serve_bus(sh);
    if (vorlix_test_bridge_thread_ending) vorlix_test_bridge_thread_ending();
}

}  // namespace

}  // namespace bridge

AccessBridge* AccessBridge::connect(std::string_view app_name) {
    // One bridge a process, for as long as it runs: the bridge registers
    // the application once, and the thread serving the bus never ends
    // before the process does (its objects may still be asked for).
    static AccessBridge* bridge = [&]() -> AccessBridge* {
        if (!accessibility_bus_named()) return nullptr;
        // Released, context and all, unless the thread starts.
        auto drop = [](AccessBridge* b) { delete b; };
        std::unique_ptr<AccessBridge, decltype(drop)> b(new AccessBridge, drop);
        auto shared = std::make_unique<Shared>();
        shared->app_name = std::string(app_name);
        shared->context = g_main_context_new();
        bridge::g_bridge_shared = shared.get();
        try {
            if (vorlix_test_before_bridge_thread) vorlix_test_before_bridge_thread();
            std::thread(bridge::bridge_thread, shared.get()).detach();
        } catch (const std::system_error&) {
            bridge::g_bridge_shared = nullptr;
            return nullptr;
        }
        b->shared_ = shared.release();
        return b.release();
    }();
    return bridge;
}

void AccessBridge::attach(std::function<void()> wake) {
    std::lock_guard lock(shared_->mu);
    shared_->attached = true;
    shared_->wake = std::move(wake);
    shared_->click.reset();
    shared_->verdicts.clear();
    sent_.reset();
}

void AccessBridge::detach() {
    {
        std::lock_guard lock(shared_->mu);
        shared_->attached = false;
        shared_->wake = nullptr;
        shared_->click.reset();
        shared_->verdicts.clear();
    }
    sent_.reset();
    bridge::hand_over(*shared_, std::nullopt);
}

}  // namespace ui::toolkit::access
