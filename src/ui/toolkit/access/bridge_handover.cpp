// The hand-over between the frame loop and the bridge's thread of frames
// and clicks: a frame handed over is shown at the thread's next idle turn
// (only the latest), and a click asked for on the bus waits for the next
// frame to take it.
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "ui/toolkit/access/bridge_internal.hpp"

namespace ui::toolkit::access::bridge {

namespace {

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

}  // namespace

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

}  // namespace ui::toolkit::access::bridge

namespace ui::toolkit::access {

void AccessBridge::publish(const AccessFrame& frame) {
    if (sent_ && *sent_ == frame) return;
    sent_ = frame;
    bridge::hand_over(*shared_, frame);
}

std::optional<a11y::Click> AccessBridge::take_click() {
    std::lock_guard lock(shared_->mu);
    return std::exchange(shared_->click, std::nullopt);
}

}  // namespace ui::toolkit::access
