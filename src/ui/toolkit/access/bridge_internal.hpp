// What the files of the accessibility bridge share: the bridge's own data
// of an accessible object, the state of the bridge's thread, what that
// thread shares with the frame loop, and the calls from one part of the
// bridge to another. Only the bridge's own files include it.
#pragma once

#include <atk/atk.h>
#include <glib.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/toolkit/access/access_bridge.hpp"
#include "ui/toolkit/access/access_tree.hpp"
#include "ui/toolkit/access/key_line.hpp"

namespace ui::toolkit::access {

// What the frame loop and the bridge's thread share, under the lock.
struct AccessBridge::Shared {
    std::mutex mu;
    std::optional<AccessFrame> pending;  // the frame to show next; none: the window went
    bool pending_set = false;
    bool scheduled = false;
    bool attached = false;
    std::optional<a11y::Click> click;
    std::function<void()> wake;
    std::string app_name;
    GMainContext* context = nullptr;
    bool failed = false;
    // Keys handed over and not yet offered, and the verdicts not yet taken.
    access::KeyLine keys;
    bool keys_scheduled = false;
    std::vector<KeyVerdict> verdicts;
    std::size_t key_listeners = 0;

    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    // Only a bridge whose thread never started goes: a started one lives
    // as long as the process.
    ~Shared() {
        if (context != nullptr) g_main_context_unref(context);
    }
};

}  // namespace ui::toolkit::access

namespace ui::toolkit::access::bridge {

// What an accessible object stands for. A group is a named part of the
// page holding its own widgets and texts; a notice is a page's message for
// a screen reader (see a11y::Role).
enum class Kind : std::uint8_t { App, Frame, Dialog, Group, Notice, Widget };

// The bridge's own data of one accessible object. Lives as long as the
// object; only the bridge's thread touches it.
struct BusObject {
    Kind kind = Kind::Widget;
    AtkObject* self = nullptr;
    std::string name;         // as announced (a paced text may hold back its announcement)
    std::string description;
    a11y::Node node;          // a widget's record; a dialog's root window in node.root
    std::vector<AtkObject*> children;  // one reference each
    int index = -1;
    bool defunct = false;
    bool focused = false;
    bool showing = false;  // a notice: announced (it starts hidden)
    std::uint32_t page = 0;  // the page it was published with: its clicks are for that page alone
    access::AnnouncePacer pacer;
};

struct VxAccessible {
    AtkObject parent;
    BusObject* obj;
};

inline BusObject* obj_of(gpointer p) { return reinterpret_cast<VxAccessible*>(p)->obj; }

// ---- The bridge's state, on its thread. ----

// One of ATK's key event listeners, as ATK's utility class adds it.
struct KeyListener {
    guint id = 0;
    AtkKeySnoopFunc func = nullptr;
    gpointer data = nullptr;
};

// Made once and never freed: the thread that reads it serves the bus until
// the process has ended, past the static destructors at exit (a client
// that leaves then still takes its key listener away), so nothing of it
// may be a static of its own.
struct State {
    AtkObject* app = nullptr;
    AtkObject* frame = nullptr;  // while a window is attached and has published
    AccessFrame shown;            // the frame the objects describe
    AtkObject* focus = nullptr;   // the widget holding the keyboard focus
    // The focused widget of the page that went (one reference): out of the
    // tree, but still answering until the next page change (its click is
    // for its own page, so it presses nothing). A screen reader speaks a new
    // focus with the container it entered (the confirmation's heading and
    // texts) only when it can still ask the widget it left.
    AtkObject* parting = nullptr;
    std::vector<AtkObject*> fresh_notices;  // to announce once the focus is told (one reference each)
    bool timer_armed = false;
    GMainContext* context = nullptr;
    std::vector<KeyListener> key_listeners;
    guint last_listener_id = 0;
};

// The bridge thread's state: made and read only on that thread.
inline State* g_bridge_state = nullptr;

// What the frame loop and the bridge's thread share; the bridge's GLib
// callbacks reach it here.
inline AccessBridge::Shared* g_bridge_shared = nullptr;

// ---- Between the bridge's parts ----

// The accessible objects (bridge_objects): a new one of the kind, in the
// role, under the parent (none for the application); a state change told;
// an object and its children gone for good.
AtkObject* make_object(Kind kind, AtkRole role, AtkObject* parent);
AtkRole role_of(a11y::Role r);
void notify_state(AtkObject* a, AtkStateType state, bool value);
void make_defunct(AtkObject* a);

// Following the published record (bridge_record).
// Brings the objects to the frame (none: the window has gone).
void show(State& s, const std::optional<AccessFrame>& next);

// The hand-over of frames and clicks (bridge_handover): the widget's click
// asked for the frame loop (false: nothing is pressed), and a frame (none:
// the window went) handed to the bridge's thread.
bool deliver_click(const BusObject& o);
void hand_over(AccessBridge::Shared& sh, std::optional<AccessFrame> frame);

// ATK's key event listeners (bridge_keys), as ATK's utility class adds and
// removes them.
guint util_add_key_listener(AtkKeySnoopFunc func, gpointer data);
void util_remove_key_listener(guint id);

}  // namespace ui::toolkit::access::bridge
