// Following the published record: the objects brought to each frame the
// bridge is handed, with the events a screen reader follows (children
// that came and went, names, states, the focus, a page's notices), and the
// paced announcements of names that change often, on a timer. Only the
// bridge's thread calls them.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/toolkit/access/bridge_internal.hpp"

namespace ui::toolkit::access::bridge {

namespace {

// Entry kinds beside the record's roles, for following entries from one
// frame to the next.
constexpr std::uint8_t DIALOG_ENTRY = 0xF0;

double now_seconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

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

}  // namespace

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

namespace {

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

}  // namespace

}  // namespace ui::toolkit::access::bridge
