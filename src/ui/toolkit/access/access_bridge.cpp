// ATK objects over the published record, served by ATK's AT-SPI bridge on
// a thread of its own. Everything of GLib, ATK and the bridge happens on
// that thread; the frame loop only hands over frames and keys and takes
// clicks and the keys' verdicts, under one lock that neither side holds
// while it works.
#include "ui/toolkit/access/access_bridge.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <glib.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "ui/toolkit/access/access_tree.hpp"

// Seams for tests only, defined by no part of the program: one called right
// before the bridge's thread is started (it may throw as a failed start
// does), one called on that thread when it ends (only a bridge that failed
// to start ends).
extern "C" void vorlix_test_before_bridge_thread() __attribute__((weak));
extern "C" void vorlix_test_bridge_thread_ending() __attribute__((weak));

namespace ui::toolkit {

bool accessibility_bus_named() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    if (const char* off = std::getenv("NO_AT_BRIDGE"); off != nullptr && std::strcmp(off, "1") == 0) return false;
    return set("AT_SPI_BUS_ADDRESS") || set("DBUS_SESSION_BUS_ADDRESS");
}

namespace {

// What an accessible object stands for. A group is a named part of the
// page holding its own widgets and texts; a notice is a page's message for
// a screen reader (see a11y::Role).
enum class Kind : std::uint8_t { App, Frame, Dialog, Group, Notice, Widget };

// A group is a panel: a named container inside the window, as a toolkit's
// framed box is, so that a focus entering it is heard with its name and
// texts and the window stays the window a screen reader reviews. A notice
// is a notification, the object a screen reader speaks whole when it
// starts showing.
constexpr AtkRole GROUP_ROLE = ATK_ROLE_PANEL;
constexpr AtkRole NOTICE_ROLE = ATK_ROLE_NOTIFICATION;

// How much lower than the window's threads the bridge's runs.
constexpr int BRIDGE_NICENESS = 10;

// Entry kinds beside the record's roles, for following entries from one
// frame to the next.
constexpr std::uint8_t DIALOG_ENTRY = 0xF0;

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

struct VxAccessibleClass {
    AtkObjectClass parent_class;
};

BusObject* obj_of(gpointer p) { return reinterpret_cast<VxAccessible*>(p)->obj; }

// ---- The bridge's state, on its thread. ----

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
};

// The bridge thread's state: made and read only on that thread.
State* g_bridge_state = nullptr;

double now_seconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

// A node's rectangle on the screen, in pixels: the window's place plus the
// node's points at the window's scale, outward to whole pixels.
void widget_extents(const a11y::Node& n, int& x, int& y, int& w, int& h) {
    const AccessFrame& f = g_bridge_state->shown;
    const auto x0 = static_cast<int>(std::floor(n.rect.x0 * f.scale));
    const auto y0 = static_cast<int>(std::floor(n.rect.y0 * f.scale));
    const auto x1 = static_cast<int>(std::ceil(n.rect.x1 * f.scale));
    const auto y1 = static_cast<int>(std::ceil(n.rect.y1 * f.scale));
    x = f.x + x0;
    y = f.y + y0;
    w = std::max(x1 - x0, 0);
    h = std::max(y1 - y0, 0);
}

void screen_extents(const BusObject& o, int& x, int& y, int& w, int& h) {
    x = y = w = h = 0;
    if (o.defunct || g_bridge_state == nullptr) return;
    switch (o.kind) {
        case Kind::App:
            return;
        case Kind::Frame:
            x = g_bridge_state->shown.x;
            y = g_bridge_state->shown.y;
            w = g_bridge_state->shown.width;
            h = g_bridge_state->shown.height;
            return;
        case Kind::Widget:
        case Kind::Group:
            widget_extents(o.node, x, y, w, h);
            return;
        case Kind::Notice:
            return;
        case Kind::Dialog: {
            // The modal's widgets together: its own frame is not recorded.
            bool any = false;
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            for (AtkObject* c : o.children) {
                int cx = 0, cy = 0, cw = 0, ch = 0;
                widget_extents(obj_of(c)->node, cx, cy, cw, ch);
                x0 = any ? std::min(x0, cx) : cx;
                y0 = any ? std::min(y0, cy) : cy;
                x1 = any ? std::max(x1, cx + cw) : cx + cw;
                y1 = any ? std::max(y1, cy + ch) : cy + ch;
                any = true;
            }
            x = x0;
            y = y0;
            w = x1 - x0;
            h = y1 - y0;
            return;
        }
    }
}

bool has_action(const BusObject& o) {
    return o.kind == Kind::Widget && (o.node.role == a11y::Role::Button || o.node.role == a11y::Role::CheckBox);
}

// ---- AtkObject ----

gpointer g_parent_class = nullptr;

const gchar* vx_get_name(AtkObject* a) { return obj_of(a)->name.c_str(); }
const gchar* vx_get_description(AtkObject* a) { return obj_of(a)->description.c_str(); }
gint vx_get_n_children(AtkObject* a) { return static_cast<gint>(obj_of(a)->children.size()); }

AtkObject* vx_ref_child(AtkObject* a, gint i) {
    const BusObject* o = obj_of(a);
    if (i < 0 || static_cast<std::size_t>(i) >= o->children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(o->children[static_cast<std::size_t>(i)]));
}

gint vx_get_index_in_parent(AtkObject* a) { return obj_of(a)->index; }

AtkStateSet* vx_ref_state_set(AtkObject* a) {
    AtkStateSet* set = atk_state_set_new();
    const BusObject* o = obj_of(a);
    if (o->defunct) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    if (o->kind == Kind::App) return set;
    // Visible: drawn; showing: on the screen, not scrolled out of its area.
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    const bool showing = o->kind == Kind::Notice ? o->showing : (o->kind != Kind::Widget || !o->node.hidden);
    if (showing) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    if (o->kind == Kind::Group || o->kind == Kind::Notice) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
        return set;
    }
    if (o->kind == Kind::Frame || o->kind == Kind::Dialog) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
        if (o->kind == Kind::Frame) atk_state_set_add_state(set, ATK_STATE_RESIZABLE);
        if (o->kind == Kind::Dialog) atk_state_set_add_state(set, ATK_STATE_MODAL);
        if (g_bridge_state != nullptr && g_bridge_state->shown.active) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
        if (o->focused) {
            atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
            atk_state_set_add_state(set, ATK_STATE_FOCUSED);
        }
        return set;
    }
    const a11y::Node& n = o->node;
    if (n.enabled) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    if (n.role == a11y::Role::CheckBox || n.toggled) atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
    if (n.toggled.value_or(false)) atk_state_set_add_state(set, ATK_STATE_CHECKED);
    if (n.mixed) atk_state_set_add_state(set, ATK_STATE_INDETERMINATE);
    if (n.focusable && n.id != 0 && n.role != a11y::Role::Label) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (o->focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    return set;
}

void vx_finalize(GObject* g) {
    BusObject* o = obj_of(g);
    for (AtkObject* c : o->children) g_object_unref(c);
    delete o;
    G_OBJECT_CLASS(g_parent_class)->finalize(g);
}

void vx_class_init(gpointer klass, gpointer) {
    g_parent_class = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = vx_finalize;
    AtkObjectClass* k = ATK_OBJECT_CLASS(klass);
    k->get_name = vx_get_name;
    k->get_description = vx_get_description;
    k->get_n_children = vx_get_n_children;
    k->ref_child = vx_ref_child;
    k->get_index_in_parent = vx_get_index_in_parent;
    k->ref_state_set = vx_ref_state_set;
}

void vx_instance_init(GTypeInstance* instance, gpointer) { reinterpret_cast<VxAccessible*>(instance)->obj = new BusObject; }

// ---- AtkComponent ----

void vx_get_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    int sx = 0, sy = 0, sw = 0, sh = 0;
    const BusObject* o = obj_of(c);
    screen_extents(*o, sx, sy, sw, sh);
    if (coords == ATK_XY_WINDOW && g_bridge_state != nullptr) {
        sx -= g_bridge_state->shown.x;
        sy -= g_bridge_state->shown.y;
    } else if (coords == ATK_XY_PARENT) {
        AtkObject* parent = atk_object_get_parent(ATK_OBJECT(c));
        if (parent != nullptr && g_type_is_a(G_OBJECT_TYPE(parent), G_OBJECT_TYPE(c)) && !o->defunct) {
            int px = 0, py = 0, pw = 0, ph = 0;
            screen_extents(*obj_of(parent), px, py, pw, ph);
            sx -= px;
            sy -= py;
        }
    }
    if (x != nullptr) *x = sx;
    if (y != nullptr) *y = sy;
    if (w != nullptr) *w = sw;
    if (h != nullptr) *h = sh;
}

AtkObject* vx_ref_accessible_at_point(AtkComponent* c, gint x, gint y, AtkCoordType coords) {
    for (AtkObject* child : obj_of(c)->children) {
        if (atk_component_contains(ATK_COMPONENT(child), x, y, coords)) return ATK_OBJECT(g_object_ref(child));
    }
    return nullptr;
}

AtkLayer vx_get_layer(AtkComponent* c) { return obj_of(c)->kind == Kind::Dialog ? ATK_LAYER_POPUP : ATK_LAYER_WIDGET; }

void vx_component_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkComponentIface*>(iface);
    i->get_extents = vx_get_extents;
    i->ref_accessible_at_point = vx_ref_accessible_at_point;
    i->get_layer = vx_get_layer;
}

// ---- AtkAction ----

bool deliver_click(const BusObject& o);

gboolean vx_do_action(AtkAction* a, gint i) {
    const BusObject* o = obj_of(a);
    if (i != 0 || o->defunct || !has_action(*o) || !o->node.enabled) return FALSE;
    return deliver_click(*o) ? TRUE : FALSE;
}

gint vx_get_n_actions(AtkAction* a) { return has_action(*obj_of(a)) ? 1 : 0; }

const gchar* vx_action_name(AtkAction* a, gint i) { return i == 0 && has_action(*obj_of(a)) ? "click" : nullptr; }

void vx_action_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkActionIface*>(iface);
    i->do_action = vx_do_action;
    i->get_n_actions = vx_get_n_actions;
    i->get_name = vx_action_name;
    i->get_localized_name = vx_action_name;
}

GType vx_type() {
    static const GType type = [] {
        const GType t = g_type_register_static_simple(ATK_TYPE_OBJECT, "VorlixAccessible", sizeof(VxAccessibleClass),
                                                      vx_class_init, sizeof(VxAccessible), vx_instance_init,
                                                      static_cast<GTypeFlags>(0));
        const GInterfaceInfo component{vx_component_init, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
        const GInterfaceInfo action{vx_action_init, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_ACTION, &action);
        return t;
    }();
    return type;
}

// The window and the modal: AtkWindow, whose activation a screen reader
// follows to know which window it is in.
GType vx_window_type() {
    static const GType type = [] {
        const GType t = g_type_register_static_simple(vx_type(), "VorlixAccessibleWindow", sizeof(VxAccessibleClass),
                                                      nullptr, sizeof(VxAccessible), nullptr, static_cast<GTypeFlags>(0));
        const GInterfaceInfo window{nullptr, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_WINDOW, &window);
        return t;
    }();
    return type;
}

AtkObject* make_object(Kind kind, AtkRole role, AtkObject* parent) {
    auto* a = ATK_OBJECT(g_object_new(kind == Kind::Frame || kind == Kind::Dialog ? vx_window_type() : vx_type(), nullptr));
    BusObject* o = obj_of(a);
    o->kind = kind;
    o->self = a;
    a->role = role;
    if (parent != nullptr) atk_object_set_parent(a, parent);
    return a;
}

AtkRole role_of(a11y::Role r) {
    switch (r) {
        case a11y::Role::Button:
            return ATK_ROLE_PUSH_BUTTON;
        case a11y::Role::CheckBox:
            return ATK_ROLE_CHECK_BOX;
        case a11y::Role::Label:
            return ATK_ROLE_LABEL;
        case a11y::Role::Group:
            return GROUP_ROLE;
        case a11y::Role::Notice:
            return NOTICE_ROLE;
    }
    return ATK_ROLE_LABEL;
}

void notify_state(AtkObject* a, AtkStateType state, bool value) {
    atk_object_notify_state_change(a, state, value ? TRUE : FALSE);
}

void make_defunct(AtkObject* a) {
    BusObject* o = obj_of(a);
    if (o->defunct) return;
    if (g_bridge_state != nullptr && g_bridge_state->parting == a) return;
    // The children go with it; each holds its parent until it is freed.
    for (AtkObject* c : o->children) {
        make_defunct(c);
        g_object_unref(c);
    }
    o->children.clear();
    o->defunct = true;
    if (g_bridge_state != nullptr && g_bridge_state->focus == a) g_bridge_state->focus = nullptr;
    notify_state(a, ATK_STATE_DEFUNCT, true);
}

// ---- Following the published record ----

// One entry of a published list: a widget or text, or a modal holding its own.
struct WantedEntry {
    Kind kind = Kind::Widget;
    const a11y::Node* node = nullptr;         // a widget's; a dialog's first
    std::vector<const a11y::Node*> inner;     // a dialog's widgets
};

access::EntryKey key_of_want(const WantedEntry& w) {
    if (w.kind == Kind::Dialog) return {w.node->root, w.node->root, DIALOG_ENTRY, w.node->root, {}};
    return {w.node->root, w.node->window, static_cast<std::uint8_t>(w.node->role), w.node->id, w.node->label};
}

access::EntryKey key_of_obj(const BusObject& o) {
    if (o.kind == Kind::Dialog) return {o.node.root, o.node.root, DIALOG_ENTRY, o.node.root, {}};
    return {o.node.root, o.node.window, static_cast<std::uint8_t>(o.node.role), o.node.id, o.node.label};
}

void arm_timer();

// A notice is spoken when it starts showing: shown again, it is spoken
// again, with what it says then.
void show_notice(BusObject& o) {
    if (o.showing) notify_state(o.self, ATK_STATE_SHOWING, false);
    o.showing = true;
    notify_state(o.self, ATK_STATE_SHOWING, true);
}

// Announces the object's latest name (a notice: the latest notice).
void announce(BusObject& o) {
    if (o.kind == Kind::Notice) {
        show_notice(o);
    } else {
        g_object_notify(G_OBJECT(o.self), "accessible-name");
    }
}

// A change to announce: at once, or when its pacer says.
void paced(BusObject& o, double now) {
    if (o.pacer.changed(now)) {
        announce(o);
    } else {
        arm_timer();
    }
}

void set_name(BusObject& o, std::string name, double now) {
    if (o.name == name) return;
    o.name = std::move(name);
    if (o.kind == Kind::Notice) {
        // The name first, as any name; the notice itself only when it
        // repeats (a page's first notice was its whole announcement).
        g_object_notify(G_OBJECT(o.self), "accessible-name");
        if (o.node.repeats) paced(o, now);
        return;
    }
    paced(o, now);
}

void set_description(BusObject& o, std::string description, double now) {
    if (o.description == description) return;
    o.description = std::move(description);
    g_object_notify(G_OBJECT(o.self), "accessible-description");
    if (o.kind == Kind::Notice && o.node.repeats) paced(o, now);
}

void sync_children(BusObject& parent, const std::vector<WantedEntry>& wants, double now);

std::string dialog_name(const std::vector<const a11y::Node*>& inner) {
    for (const a11y::Node* n : inner) {
        if (n->role == a11y::Role::Label && !n->label.empty()) return access::bus_text(n->label);
    }
    return {};
}

void fill(BusObject& o, const WantedEntry& w, double now, bool fresh) {
    if (fresh && g_bridge_state != nullptr) o.page = g_bridge_state->shown.page;
    if (w.kind == Kind::Group) {
        o.node = *w.node;
        std::vector<WantedEntry> inner;
        for (const a11y::Node* n : w.inner) inner.push_back(WantedEntry{Kind::Widget, n, {}});
        sync_children(o, inner, now);
        if (fresh) {
            o.name = access::bus_text(o.node.label);
        } else {
            set_name(o, access::bus_text(o.node.label), now);
        }
        return;
    }
    if (w.kind == Kind::Dialog) {
        o.node = a11y::Node{};
        o.node.root = w.node->root;
        std::vector<WantedEntry> inner;
        for (const a11y::Node* n : w.inner) inner.push_back(WantedEntry{Kind::Widget, n, {}});
        sync_children(o, inner, now);
        set_name(o, dialog_name(w.inner), now);
        return;
    }
    const a11y::Node before = o.node;
    o.node = *w.node;
    if (fresh) {
        o.name = access::bus_text(o.node.label);
        o.description = access::bus_text(o.node.value);
        return;
    }
    set_name(o, access::bus_text(o.node.label), now);
    set_description(o, access::bus_text(o.node.value), now);
    if (before.enabled != o.node.enabled) {
        notify_state(o.self, ATK_STATE_ENABLED, o.node.enabled);
        notify_state(o.self, ATK_STATE_SENSITIVE, o.node.enabled);
    }
    if (before.toggled.value_or(false) != o.node.toggled.value_or(false)) {
        notify_state(o.self, ATK_STATE_CHECKED, o.node.toggled.value_or(false));
    }
    if (before.mixed != o.node.mixed) notify_state(o.self, ATK_STATE_INDETERMINATE, o.node.mixed);
    if (before.hidden != o.node.hidden) notify_state(o.self, ATK_STATE_SHOWING, !o.node.hidden);
}

void reindex(BusObject& parent) {
    for (std::size_t i = 0; i < parent.children.size(); ++i) obj_of(parent.children[i])->index = static_cast<int>(i);
}

// Turns the parent's children into the wanted ones: what went is removed
// and made defunct (last first), what stays is brought up to date, what
// came is added (first first), each with its event.
void sync_children(BusObject& parent, const std::vector<WantedEntry>& wants, double now) {
    std::vector<access::EntryKey> before;
    before.reserve(parent.children.size());
    for (AtkObject* c : parent.children) before.push_back(key_of_obj(*obj_of(c)));
    std::vector<access::EntryKey> after;
    after.reserve(wants.size());
    for (const WantedEntry& w : wants) after.push_back(key_of_want(w));
    const auto follows = access::follow(before, after);

    std::vector<bool> kept(before.size(), false);
    for (const auto& f : follows) {
        if (f) kept[*f] = true;
    }
    std::vector<AtkObject*> old = parent.children;
    for (std::size_t i = old.size(); i-- > 0;) {
        if (kept[i]) continue;
        AtkObject* gone = old[i];
        parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(i));
        reindex(parent);
        g_signal_emit_by_name(parent.self, "children-changed::remove", static_cast<guint>(i), gone);
        make_defunct(gone);
        g_object_unref(gone);
    }
    for (std::size_t j = 0; j < wants.size(); ++j) {
        const WantedEntry& w = wants[j];
        if (follows[j]) {
            fill(*obj_of(old[*follows[j]]), w, now, false);
            continue;
        }
        const AtkRole role = w.kind == Kind::Dialog ? ATK_ROLE_DIALOG : role_of(w.node->role);
        AtkObject* made = make_object(w.kind, role, parent.self);
        BusObject& o = *obj_of(made);
        if (w.kind == Kind::Notice) o.pacer = access::AnnouncePacer(access::AnnouncePacer::NOTICE_INTERVAL);
        fill(o, w, now, true);
        parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(j), made);
        reindex(parent);
        g_signal_emit_by_name(parent.self, "children-changed::add", static_cast<guint>(j), made);
        if (w.kind == Kind::Notice && g_bridge_state != nullptr) {
            g_bridge_state->fresh_notices.push_back(ATK_OBJECT(g_object_ref(made)));
        }
    }
}

// The frame's entries: widgets and texts in the order drawn, each group
// holding the nodes recorded in it, and each modal as one dialog where its
// first widget was drawn, holding its own.
std::vector<WantedEntry> wants_of(const AccessFrame& f) {
    std::vector<WantedEntry> out;
    for (const a11y::Node& n : f.nodes) {
        if (!n.modal) {
            if (n.role == a11y::Role::Group) {
                out.push_back(WantedEntry{Kind::Group, &n, {}});
                continue;
            }
            if (n.role == a11y::Role::Notice) {
                out.push_back(WantedEntry{Kind::Notice, &n, {}});
                continue;
            }
            if (n.group != 0) {
                auto group = std::find_if(out.rbegin(), out.rend(), [&](const WantedEntry& w) {
                    return w.kind == Kind::Group && w.node->id == n.group;
                });
                if (group != out.rend()) {
                    group->inner.push_back(&n);
                    continue;
                }
            }
            out.push_back(WantedEntry{Kind::Widget, &n, {}});
            continue;
        }
        auto dialog = std::find_if(out.begin(), out.end(),
                                   [&](const WantedEntry& w) { return w.kind == Kind::Dialog && w.node->root == n.root; });
        if (dialog == out.end()) {
            out.push_back(WantedEntry{Kind::Dialog, &n, {}});
            dialog = out.end() - 1;
        }
        dialog->inner.push_back(&n);
    }
    return out;
}

AtkObject* find_widget(AtkObject* a, std::uint32_t id) {
    const BusObject* o = obj_of(a);
    if (o->kind == Kind::Widget && o->node.id == id && o->node.focusable && o->node.role != a11y::Role::Label) return a;
    for (AtkObject* c : o->children) {
        if (AtkObject* found = find_widget(c, id)) return found;
    }
    return nullptr;
}

// Lets the widget of the page before go for good.
void release_parting(State& s) {
    if (AtkObject* parting = std::exchange(s.parting, nullptr)) {
        if (s.focus == parting) s.focus = nullptr;
        make_defunct(parting);
        g_object_unref(parting);
    }
}

void remove_frame(State& s) {
    release_parting(s);
    if (s.frame == nullptr) return;
    BusObject& app = *obj_of(s.app);
    AtkObject* frame = s.frame;
    s.frame = nullptr;
    app.children.clear();
    g_signal_emit_by_name(s.app, "children-changed::remove", 0U, frame);
    make_defunct(frame);
    g_object_unref(frame);
    s.focus = nullptr;
}

// Brings the objects to the frame (none: the window has gone).
void show(State& s, const std::optional<AccessFrame>& next) {
    if (!next) {
        remove_frame(s);
        return;
    }
    const double now = now_seconds();
    // A new page is a new set of widgets: what a screen reader held of the
    // last one is gone, and a click on it presses nothing.
    if (s.frame != nullptr && next->page != s.shown.page) {
        release_parting(s);
        if (s.focus != nullptr && s.focus != s.frame) s.parting = ATK_OBJECT(g_object_ref(s.focus));
        BusObject& frame = *obj_of(s.frame);
        sync_children(frame, {}, now);
    }
    const bool was_active = s.shown.active;
    s.shown = *next;
    if (s.frame == nullptr) {
        s.frame = make_object(Kind::Frame, ATK_ROLE_FRAME, s.app);
        BusObject& frame = *obj_of(s.frame);
        frame.name = access::bus_text(next->title);
        frame.index = 0;
        BusObject& app = *obj_of(s.app);
        app.children.push_back(ATK_OBJECT(g_object_ref(s.frame)));
        g_signal_emit_by_name(s.app, "children-changed::add", 0U, s.frame);
        g_object_unref(s.frame);
    }
    BusObject& frame = *obj_of(s.frame);
    set_name(frame, access::bus_text(next->title), now);
    sync_children(frame, wants_of(s.shown), now);
    if (was_active != s.shown.active) {
        notify_state(s.frame, ATK_STATE_ACTIVE, s.shown.active);
        g_signal_emit_by_name(s.frame, s.shown.active ? "activate" : "deactivate");
    }
    AtkObject* focus = s.shown.focus != 0 ? find_widget(s.frame, s.shown.focus) : nullptr;
    // While no widget holds the keyboard focus, the active window holds it
    // itself, as a toolkit's window does. A screen reader follows the focus
    // from a widget that went with its page to the window, not to nothing:
    // from a focus on nothing it would hear the next page's container (the
    // confirmation's heading and texts) as no change of place.
    if (focus == nullptr && s.shown.active) focus = s.frame;
    if (focus != s.focus) {
        if (s.focus != nullptr) {
            obj_of(s.focus)->focused = false;
            notify_state(s.focus, ATK_STATE_FOCUSED, false);
        }
        s.focus = focus;
        if (focus != nullptr) {
            obj_of(focus)->focused = true;
            notify_state(focus, ATK_STATE_FOCUSED, true);
        }
    }
    // A page's notice after the focus: a screen reader speaks each as it
    // comes, the later over the earlier, and the notice is what the page says.
    for (AtkObject* a : std::exchange(s.fresh_notices, {})) {
        BusObject& o = *obj_of(a);
        if (!o.defunct) {
            o.pacer.announced(now);
            show_notice(o);
        }
        g_object_unref(a);
    }
}

// Announces the held-back names that are due; again later for the rest.
void announce_due(AtkObject* a, double now, std::optional<double>& next) {
    BusObject& o = *obj_of(a);
    if (const auto due = o.pacer.due()) {
        if (*due <= now) {
            o.pacer.announced(now);
            announce(o);
        } else {
            next = next ? std::min(*next, *due) : *due;
        }
    }
    for (AtkObject* c : o.children) announce_due(c, now, next);
}

gboolean on_timer(gpointer) {
    State& s = *g_bridge_state;
    s.timer_armed = false;
    std::optional<double> next;
    if (s.frame != nullptr) announce_due(s.frame, now_seconds(), next);
    if (next) arm_timer();
    return G_SOURCE_REMOVE;
}

void arm_timer() {
    State& s = *g_bridge_state;
    if (s.timer_armed) return;
    s.timer_armed = true;
    GSource* t = g_timeout_source_new(static_cast<guint>(access::AnnouncePacer::INTERVAL * 1000.0 / 4.0));
    g_source_set_callback(t, on_timer, nullptr, nullptr);
    g_source_attach(t, s.context);
    g_source_unref(t);
}

// The bridge's messages are its own business: a desktop without a working
// accessibility bus opens the window as any other does, without a word.
void quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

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
    // Keys handed over and not yet offered, each with the ticket of its
    // verdict (0: none is waited for), and the verdicts not yet taken.
    std::deque<std::pair<KeyOffer, std::uint64_t>> keys;
    bool keys_scheduled = false;
    std::vector<KeyVerdict> verdicts;
    std::uint64_t next_ticket = 1;
    std::size_t key_listeners = 0;
    // Since when the listeners have held the key they were offered.
    std::optional<std::chrono::steady_clock::time_point> offering_since;

    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    // Only a bridge whose thread never started goes: a started one lives
    // as long as the process.
    ~Shared() {
        if (context != nullptr) g_main_context_unref(context);
    }
};

namespace {

// What the frame loop and the bridge's thread share; the bridge's GLib
// callbacks reach it here.
AccessBridge::Shared* g_bridge_shared = nullptr;

gboolean apply_pending(gpointer) {
    AccessBridge::Shared& sh = *g_bridge_shared;
    std::optional<AccessFrame> next;
    {
        std::lock_guard lock(sh.mu);
        sh.scheduled = false;
        if (!sh.pending_set) return G_SOURCE_REMOVE;
        sh.pending_set = false;
        next = std::move(sh.pending);
        sh.pending.reset();
    }
    show(*g_bridge_state, next);
    return G_SOURCE_REMOVE;
}

bool deliver_click(const BusObject& o) {
    AccessBridge::Shared& sh = *g_bridge_shared;
    // Behind a modal nothing can be pressed.
    if (!o.node.modal && g_bridge_state->frame != nullptr) {
        for (AtkObject* c : obj_of(g_bridge_state->frame)->children) {
            if (obj_of(c)->kind == Kind::Dialog) return false;
        }
    }
    std::function<void()> wake;
    {
        std::lock_guard lock(sh.mu);
        if (!sh.attached) return false;
        sh.click = a11y::Click{o.node.id, o.page, o.node.root};
        wake = sh.wake;
    }
    if (wake) wake();
    return true;
}

// ---- ATK's key event listeners ----

// A listener that has held a key this long holds up the keys after it: they
// are still offered, in order, but the window no longer waits for them.
constexpr std::chrono::milliseconds STUCK_AFTER = KEY_VERDICT_WITHIN;

struct KeyListener {
    guint id = 0;
    AtkKeySnoopFunc func = nullptr;
    gpointer data = nullptr;
};

// Only the bridge's thread touches them.
std::vector<KeyListener> g_key_listeners;
guint g_last_listener_id = 0;

void count_key_listeners() {
    std::lock_guard lock(g_bridge_shared->mu);
    g_bridge_shared->key_listeners = g_key_listeners.size();
}

guint util_add_key_listener(AtkKeySnoopFunc func, gpointer data) {
    g_key_listeners.push_back(KeyListener{++g_last_listener_id, func, data});
    count_key_listeners();
    return g_last_listener_id;
}

void util_remove_key_listener(guint id) {
    std::erase_if(g_key_listeners, [id](const KeyListener& l) { return l.id == id; });
    count_key_listeners();
}

// Whether any listener consumed the key. Each is told of it, as a toolkit
// tells them, even after one consumed it.
bool offer_to_listeners(const KeyOffer& key) {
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
    const std::vector<KeyListener> listeners = g_key_listeners;
    bool consumed = false;
    for (const KeyListener& l : listeners) {
        const bool still = std::any_of(g_key_listeners.begin(), g_key_listeners.end(),
                                       [&](const KeyListener& now) { return now.id == l.id; });
        if (still && l.func(&event, l.data) != 0) consumed = true;
    }
    return consumed;
}

gboolean deliver_keys(gpointer) {
    AccessBridge::Shared& sh = *g_bridge_shared;
    for (;;) {
        std::pair<KeyOffer, std::uint64_t> next;
        {
            std::lock_guard lock(sh.mu);
            if (sh.keys.empty()) {
                sh.keys_scheduled = false;
                return G_SOURCE_REMOVE;
            }
            next = std::move(sh.keys.front());
            sh.keys.pop_front();
            sh.offering_since = std::chrono::steady_clock::now();
        }
        const bool consumed = offer_to_listeners(next.first);
        std::function<void()> wake;
        {
            std::lock_guard lock(sh.mu);
            sh.offering_since.reset();
            if (next.second != 0 && sh.attached) {
                sh.verdicts.push_back(KeyVerdict{next.second, consumed});
                wake = sh.wake;
            }
        }
        if (wake) wake();
    }
}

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
        g_bridge_shared = shared.get();
        try {
            if (vorlix_test_before_bridge_thread) vorlix_test_before_bridge_thread();
            std::thread(bridge_thread, shared.get()).detach();
        } catch (const std::system_error&) {
            g_bridge_shared = nullptr;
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

namespace {
void hand_over(AccessBridge::Shared& sh, std::optional<AccessFrame> frame) {
    std::lock_guard lock(sh.mu);
    if (sh.failed) return;
    sh.pending = std::move(frame);
    sh.pending_set = true;
    if (sh.scheduled) return;
    sh.scheduled = true;
    GSource* idle = g_idle_source_new();
    g_source_set_callback(idle, apply_pending, nullptr, nullptr);
    g_source_attach(idle, sh.context);
    g_source_unref(idle);
}
}  // namespace

void AccessBridge::detach() {
    {
        std::lock_guard lock(shared_->mu);
        shared_->attached = false;
        shared_->wake = nullptr;
        shared_->click.reset();
        shared_->verdicts.clear();
    }
    sent_.reset();
    hand_over(*shared_, std::nullopt);
}

void AccessBridge::publish(const AccessFrame& frame) {
    if (sent_ && *sent_ == frame) return;
    sent_ = frame;
    hand_over(*shared_, frame);
}

std::optional<a11y::Click> AccessBridge::take_click() {
    std::lock_guard lock(shared_->mu);
    return std::exchange(shared_->click, std::nullopt);
}

std::uint64_t AccessBridge::offer_key(KeyOffer key, bool wait) {
    Shared& sh = *shared_;
    std::lock_guard lock(sh.mu);
    if (sh.failed || !sh.attached || sh.key_listeners == 0) return 0;
    if (sh.offering_since && std::chrono::steady_clock::now() - *sh.offering_since >= STUCK_AFTER) wait = false;
    const std::uint64_t ticket = wait ? sh.next_ticket++ : 0;
    sh.keys.emplace_back(std::move(key), ticket);
    if (!sh.keys_scheduled) {
        sh.keys_scheduled = true;
        // Before the frames' idle work: a key waits for its verdict.
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, deliver_keys, nullptr, nullptr);
        g_source_attach(source, sh.context);
        g_source_unref(source);
    }
    return ticket;
}

std::vector<KeyVerdict> AccessBridge::take_key_verdicts() {
    std::lock_guard lock(shared_->mu);
    return std::exchange(shared_->verdicts, {});
}

}  // namespace ui::toolkit
