// The accessible objects the bridge publishes: their GObject types and
// what they answer as AtkObject, AtkComponent, AtkAction and AtkWindow, from
// the bridge's own data of each. Only the bridge's thread calls them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ui/toolkit/access/bridge_internal.hpp"

namespace ui::toolkit::access::bridge {

namespace {

// A group is a panel: a named container inside the window, as a toolkit's
// framed box is, so that a focus entering it is heard with its name and
// texts and the window stays the window a screen reader reviews. A notice
// is a notification, the object a screen reader speaks whole when it
// starts showing.
constexpr AtkRole GROUP_ROLE = ATK_ROLE_PANEL;
constexpr AtkRole NOTICE_ROLE = ATK_ROLE_NOTIFICATION;

struct VxAccessibleClass {
    AtkObjectClass parent_class;
};

// A node's rectangle on the screen, in pixels: the window's place plus the
// node's points at the window's scale, outward to whole pixels.
void widget_extents(const a11y::Node& n, int& x, int& y, int& w, int& h) {
    // The rectangle is widened outward to whole pixels. With rect x0 = 10.3 and x1 = 20.1 at scale
    // 2, x0 = floor(20.6) = 20 and x1 = ceil(40.2) = 41, so w = 21; with the window at x = 100 the
    // result is x = 120. A reversed rectangle gives w = 0, not a negative width.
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

// Zeroing first means the app, a notice, a defunct object, or a bridge with no state all report an
// empty rectangle at the origin.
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
            // The result is the union of the children's rectangles. With children at (10,10,20×5)
            // and (5,30,10×10), x0 = 5, y0 = 10, x1 = 30 and y1 = 40, so the dialog is 25×30 at
            // (5,10). With no children every value stays 0.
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

// Only enabled or disabled buttons and check boxes carry the single "click" action; groups,
// labels, notices and windows have none.
bool has_action(const BusObject& o) {
    return o.kind == Kind::Widget && (o.node.role == a11y::Role::Button || o.node.role == a11y::Role::CheckBox);
}

// ---- AtkObject ----

gpointer g_parent_class = nullptr;

const gchar* vx_get_name(AtkObject* a) { return obj_of(a)->name.c_str(); }
const gchar* vx_get_description(AtkObject* a) { return obj_of(a)->description.c_str(); }
gint vx_get_n_children(AtkObject* a) { return static_cast<gint>(obj_of(a)->children.size()); }

// The returned child carries a new reference that the caller owns. An out-of-range index gives
// null.
AtkObject* vx_ref_child(AtkObject* a, gint i) {
    const BusObject* o = obj_of(a);
    if (i < 0 || static_cast<std::size_t>(i) >= o->children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(o->children[static_cast<std::size_t>(i)]));
}

// The index stays -1 until reindex in bridge_record or show sets it after each insertion or
// removal.
gint vx_get_index_in_parent(AtkObject* a) { return obj_of(a)->index; }

// The checks run in order. A defunct object reports DEFUNCT alone, and the app reports nothing. A
// notice shows only once show_notice has set o->showing, so it starts hidden. A widget shows
// unless node.hidden is set, and groups, frames and dialogs always show.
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
    // The conditions match find_widget's test, apart from the nonzero id, which a published focus
    // id always has. So the object told FOCUSED is one that says it is FOCUSABLE.
    if (n.focusable && n.id != 0 && n.role != a11y::Role::Label) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (o->focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    return set;
}

// This drops the one reference held for each child, then frees the BusObject made in
// vx_instance_init, and only then chains up. make_defunct clears children first, so a defunct
// object releases nothing twice here.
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

// Each instance owns its own BusObject from here until vx_finalize deletes it. Instances of the
// window subtype get one too, because GType runs the ancestors' instance init.
void vx_instance_init(GTypeInstance* instance, gpointer) { reinterpret_cast<VxAccessible*>(instance)->obj = new BusObject; }

// ---- AtkComponent ----

void vx_get_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    int sx = 0, sy = 0, sw = 0, sh = 0;
    const BusObject* o = obj_of(c);
    screen_extents(*o, sx, sy, sw, sh);
    // Window coordinates subtract the shown frame's screen position. Parent coordinates subtract
    // the parent's rectangle only when the parent is one of these objects and this one is live;
    // otherwise the values stay in screen coordinates.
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

// This takes the first direct child whose own extents contain the point, in child order, without
// descending further. The caller owns the reference it gets back.
AtkObject* vx_ref_accessible_at_point(AtkComponent* c, gint x, gint y, AtkCoordType coords) {
    for (AtkObject* child : obj_of(c)->children) {
        if (atk_component_contains(ATK_COMPONENT(child), x, y, coords)) return ATK_OBJECT(g_object_ref(child));
    }
    return nullptr;
}

// Dialogs report the popup layer so that a modal is placed above the window's widgets.
AtkLayer vx_get_layer(AtkComponent* c) { return obj_of(c)->kind == Kind::Dialog ? ATK_LAYER_POPUP : ATK_LAYER_WIDGET; }

void vx_component_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkComponentIface*>(iface);
    i->get_extents = vx_get_extents;
    i->ref_accessible_at_point = vx_ref_accessible_at_point;
    i->get_layer = vx_get_layer;
}

// ---- AtkAction ----

gboolean vx_do_action(AtkAction* a, gint i) {
    const BusObject* o = obj_of(a);
    // TRUE only means deliver_click recorded the click for the frame loop. It is not a sign that
    // anything was pressed. A dialog behind which the object sits, or a detached window, gives
    // FALSE.
    if (i != 0 || o->defunct || !has_action(*o) || !o->node.enabled) return FALSE;
    return deliver_click(*o) ? TRUE : FALSE;
}

gint vx_get_n_actions(AtkAction* a) { return has_action(*obj_of(a)) ? 1 : 0; }

// The same unlocalized name doubles as the localized one.
const gchar* vx_action_name(AtkAction* a, gint i) { return i == 0 && has_action(*obj_of(a)) ? "click" : nullptr; }

void vx_action_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkActionIface*>(iface);
    i->do_action = vx_do_action;
    i->get_n_actions = vx_get_n_actions;
    i->get_name = vx_action_name;
    i->get_localized_name = vx_action_name;
}

// The function-local static registers the type exactly once, even if several threads call it, and
// attaches the component and action interfaces to every object.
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
    // There is no class or instance init here. GType copies the parent's filled-in class and runs
    // vx_instance_init for these instances too, so windows answer exactly like other objects.
    static const GType type = [] {
        const GType t = g_type_register_static_simple(vx_type(), "VorlixAccessibleWindow", sizeof(VxAccessibleClass),
                                                      nullptr, sizeof(VxAccessible), nullptr, static_cast<GTypeFlags>(0));
        // No interface init is given. Being an AtkWindow is what matters, and bridge_record emits
        // its activate and deactivate signals by name.
        const GInterfaceInfo window{nullptr, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_WINDOW, &window);
        return t;
    }();
    return type;
}

}  // namespace

AtkObject* make_object(Kind kind, AtkRole role, AtkObject* parent) {
    // Frames and dialogs get the window type. The caller receives the single reference that
    // g_object_new returns.
    auto* a = ATK_OBJECT(g_object_new(kind == Kind::Frame || kind == Kind::Dialog ? vx_window_type() : vx_type(), nullptr));
    BusObject* o = obj_of(a);
    o->kind = kind;
    o->self = a;
    a->role = role;
    // Setting the parent does not add the object to the parent's children; the caller inserts it
    // and emits children-changed.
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
    // This covers values outside the enum's listed cases, which the switch does not catch.
    return ATK_ROLE_LABEL;
}

void notify_state(AtkObject* a, AtkStateType state, bool value) {
    atk_object_notify_state_change(a, state, value ? TRUE : FALSE);
}

// Because of the early return, a second call is harmless. The parting widget is skipped so it
// keeps answering until release_parting clears s.parting and then calls this again.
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
    // Forgetting the focus here stops show from later clearing FOCUSED on an object that is
    // already defunct.
    if (g_bridge_state != nullptr && g_bridge_state->focus == a) g_bridge_state->focus = nullptr;
    notify_state(a, ATK_STATE_DEFUNCT, true);
}

}  // namespace ui::toolkit::access::bridge
