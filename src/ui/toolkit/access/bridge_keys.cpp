// The key path on the bridge's side: ATK's key event listeners (a screen
// reader's, through the bus) as they are added and removed, and the keys
// the frame loop offers them, told in order on the bridge's thread, each
// with its verdict handed back.
#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/toolkit/access/bridge_internal.hpp"

namespace ui::toolkit::access::bridge {

namespace {

void count_key_listeners() {
    std::lock_guard lock(g_bridge_shared->mu);
    g_bridge_shared->key_listeners = g_bridge_state->key_listeners.size();
}

}  // namespace

guint util_add_key_listener(AtkKeySnoopFunc func, gpointer data) {
    State& s = *g_bridge_state;
    s.key_listeners.push_back(KeyListener{++s.last_listener_id, func, data});
    count_key_listeners();
    return s.last_listener_id;
}

void util_remove_key_listener(guint id) {
    std::erase_if(g_bridge_state->key_listeners, [id](const KeyListener& l) { return l.id == id; });
    count_key_listeners();
}

namespace {

// Whether any listener consumed the key. Each is told of it, as a toolkit
// tells them, even after one consumed it.
bool tell_key_listeners(const KeyOffer& key) {
    // The key's text when it begins with a graphic character, else the key
    // symbol's name ("Tab", "KP_Home"), which is what a screen reader speaks.
    std::string string = key.text;
    const gunichar first = string.empty() ? 0 : g_utf8_get_char_validated(string.c_str(), -1);
    if (string.empty() || first == static_cast<gunichar>(-1) || first == static_cast<gunichar>(-2) ||
        !g_unichar_isgraph(first)) {
        string = key.name;
    }
    AtkKeyEventStruct event{};
    event.type = key.press ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
    event.state = key.state;
    event.keyval = key.keysym;
    event.length = static_cast<gint>(string.size());
    event.string = string.data();
    event.keycode = key.keycode;
    event.timestamp = key.time;
    // The bridge's listener waits for the screen reader in a loop of its
    // own, where the listeners may change (the last client leaving takes
    // the bridge's away): each is looked up again before it is called.
    const std::vector<KeyListener>& current = g_bridge_state->key_listeners;
    const std::vector<KeyListener> listeners = current;
    bool consumed = false;
    for (const KeyListener& l : listeners) {
        const bool still =
            std::any_of(current.begin(), current.end(), [&](const KeyListener& now) { return now.id == l.id; });
        if (still && l.func(&event, l.data) != 0) consumed = true;
    }
    return consumed;
}

gboolean deliver_keys(gpointer) {
    AccessBridge::Shared& sh = *g_bridge_shared;
    for (;;) {
        std::optional<access::KeyLine::Entry> next;
        {
            std::lock_guard lock(sh.mu);
            next = sh.keys.take();
            if (!next) {
                sh.keys_scheduled = false;
                return G_SOURCE_REMOVE;
            }
        }
        const bool consumed = tell_key_listeners(next->key);
        std::function<void()> wake;
        {
            std::lock_guard lock(sh.mu);
            sh.keys.answered();
            if (next->ticket != 0 && sh.attached) {
                sh.verdicts.push_back(KeyVerdict{next->ticket, consumed});
                wake = sh.wake;
            }
        }
        if (wake) wake();
    }
}

}  // namespace

}  // namespace ui::toolkit::access::bridge

namespace ui::toolkit::access {

std::uint64_t AccessBridge::offer_key(KeyOffer key, bool wait) {
    Shared& sh = *shared_;
    std::lock_guard lock(sh.mu);
    if (sh.failed || !sh.attached || sh.key_listeners == 0) return 0;
    const std::optional<std::uint64_t> ticket =
        sh.keys.hand_over(std::move(key), wait, access::KeyLine::Clock::now());
    if (!ticket) return 0;
    if (!sh.keys_scheduled) {
        sh.keys_scheduled = true;
        // Before the frames' idle work: a key waits for its verdict.
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, bridge::deliver_keys, nullptr, nullptr);
        g_source_attach(source, sh.context);
        g_source_unref(source);
    }
    return *ticket;
}

std::vector<KeyVerdict> AccessBridge::take_key_verdicts() {
    std::lock_guard lock(shared_->mu);
    return std::exchange(shared_->verdicts, {});
}

}  // namespace ui::toolkit::access
