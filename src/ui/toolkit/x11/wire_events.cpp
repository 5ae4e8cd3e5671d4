// The converters of wire events a display and type, and their watchers.
#include "ui/toolkit/x11/wire_events.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // the converter of wire events to XEvents
// Xlibint.h's own, which would take the place of std::min and std::max.
#undef min
#undef max

namespace ui::toolkit::x11::wire_events {

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

struct Entry {
    Watcher watcher = nullptr;
    void* context = nullptr;
    bool operator==(const Entry&) const = default;
};

// One display's converter for one event type.
struct Chain {
    Display* display = nullptr;
    int type = 0;
    WireToEvent before = nullptr;
    // Whether this converter is the display's for the type (or lies under
    // one that chains to it).
    bool installed = false;
    // Set between the converter's going in and Xlib's return of the one it
    // replaced: not yet known to a converter that runs meanwhile.
    bool installing = false;
    std::vector<Entry> watchers;
};

// One lock order: Xlib's lock of the display first, then this one. The
// converter takes it inside Xlib, where the display is locked, so nothing
// calls Xlib while holding it.
std::mutex g_mutex;
// Told when a converter that went in learns the one it replaced.
std::condition_variable g_installed;
std::vector<Chain>& chains() {
    static std::vector<Chain> all;
    return all;
}

std::vector<Chain>::iterator chain_at(Display* d, int type) {
    auto& all = chains();
    return std::find_if(all.begin(), all.end(), [d, type](const Chain& c) { return c.display == d && c.type == type; });
}

Chain* chain_of(Display* d, int type) {
    const auto it = chain_at(d, type);
    return it != chains().end() ? &*it : nullptr;
}

// Runs inside Xlib with the display locked.
Bool convert(Display* d, XEvent* re, xEvent* event) {
    const int type = event->u.u.type & 0x7F;
    WireToEvent before = nullptr;
    {
        // A thread already waiting for events converts them whatever
        // XLockDisplay another holds, even in the moment after this
        // converter went in and before the one it replaced is known. That
        // one is noted with no Xlib call in between, under this lock alone.
        std::unique_lock lock(g_mutex);
        g_installed.wait(lock, [d, type] {
            const Chain* c = chain_of(d, type);
            return c == nullptr || !c->installing;
        });
        if (const Chain* c = chain_of(d, type)) before = c->before;
    }
    if (before == nullptr || before(d, re, event) == False) return False;
    std::lock_guard lock(g_mutex);
    const Chain* c = chain_of(d, type);
    if (c == nullptr) return True;
    bool keep = true;
    for (const Entry& e : c->watchers) keep = e.watcher(e.context, re) && keep;
    return keep ? True : False;
}

}  // namespace

void watch(void* display, int type, Watcher watcher, void* context) {
    auto* d = static_cast<Display*>(display);
    // The other threads' calls wait, their watches and unwatches too, while
    // the converter changes.
    XLockDisplay(d);
    bool put_in = false;
    {
        std::lock_guard lock(g_mutex);
        Chain* c = chain_of(d, type);
        if (c == nullptr) c = &chains().emplace_back(Chain{d, type, nullptr, false, false, {}});
        if (!c->installed) {
            c->installed = true;
            c->installing = true;
            put_in = true;
        }
        c->watchers.push_back(Entry{watcher, context});
    }
    if (put_in) {
        const WireToEvent before = XESetWireToEvent(d, type, convert);
        // Before the next Xlib call: a converter waiting for it holds the
        // display's lock.
        {
            std::lock_guard lock(g_mutex);
            Chain* c = chain_of(d, type);
            c->before = before;
            c->installing = false;
        }
        g_installed.notify_all();
    }
    XUnlockDisplay(d);
}

void unwatch(void* display, int type, Watcher watcher, void* context) {
    auto* d = static_cast<Display*>(display);
    XLockDisplay(d);
    bool take_out = false;
    WireToEvent before = nullptr;
    {
        std::lock_guard lock(g_mutex);
        if (Chain* c = chain_of(d, type)) {
            std::erase(c->watchers, Entry{watcher, context});
            take_out = c->watchers.empty() && c->installed;
            before = c->before;
        }
    }
    // Once the one before is back, Xlib calls this converter no more: a
    // call runs under the display's lock, which the change takes too.
    bool stays = false;
    if (take_out) {
        const WireToEvent above = XESetWireToEvent(d, type, before);
        if (above != convert) {
            // Another converter was set over this one and calls it: it
            // stays, and this one passes every event through.
            (void)XESetWireToEvent(d, type, above);
            stays = true;
        }
    }
    {
        std::lock_guard lock(g_mutex);
        if (const auto it = chain_at(d, type); it != chains().end()) {
            if (take_out) it->installed = stays;
            if (it->watchers.empty() && !it->installed) chains().erase(it);
        }
    }
    XUnlockDisplay(d);
}

}  // namespace ui::toolkit::x11::wire_events
