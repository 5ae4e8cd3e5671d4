/*
 * Finds and presses the window's widgets the way a screen reader would, and compares snapshots of
 * a test home. find searches the whole tree of a freshly found application on each try, running
 * the client loop for 50 ms between tries, so widgets that appear later are still seen. The
 * pressing helpers act either through the AT-SPI action or through XTest pointer clicks at the
 * extents the bus reports. contents, differing and removed_from reduce snapshot_tree's entries to
 * kind, mode and data per path and compare them.
 */
#include "support/bus_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/tree_snapshot.hpp"
#include "support/x_keys.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace testutil::bus {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Ref find(AtspiRole role, const std::function<bool(const std::string&)>& named, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (Ref app = find_app()) {
            Ref found;
            walk(app.get(), [&](AtspiAccessible* a) {
                if (!found && atspi_accessible_get_role(a, nullptr) == role && named(name_of(a))) {
                    // walk only lends the pointer for the visit, so a reference is taken before
                    // the Ref keeps it; the !found check keeps the first match in walk order.
                    found.reset(ATSPI_ACCESSIBLE(g_object_ref(a)));
                }
            });
            if (found) return found;
        }
        listen_for(50ms);
    }
    return {};
}

Ref find(AtspiRole role, const std::string& name, std::chrono::seconds limit) {
    return find(role, [&](const std::string& n) { return n == name; }, limit);
}

bool wait_enabled(AtspiRole role, const std::string& name, std::chrono::seconds limit) {
    return wait_for([&] {
        // Each poll runs a fresh find of at most 1 s, since the object may be replaced as the tree
        // changes between polls.
        Ref now = find(role, name, 1s);
        return now && has_state(now.get(), ATSPI_STATE_ENABLED);
    }, limit);
}

void press_by_action(AtspiAccessible* a) {
    AtspiAction* action = atspi_accessible_get_action_iface(a);
    ASSERT_NE(action, nullptr);
    // The first action must be named "click" before it is performed; any GError is reported, then
    // freed.
    EXPECT_EQ(take_string(atspi_action_get_action_name(action, 0, nullptr)), "click");
    GError* error = nullptr;
    atspi_action_do_action(action, 0, &error);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    g_object_unref(action);
}

Press press_by_pointer(XDisplay* d) {
    return [d](AtspiAccessible* a) {
        AtspiComponent* component = atspi_accessible_get_component_iface(a);
        ASSERT_NE(component, nullptr);
        AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
        ASSERT_NE(r, nullptr);
        // The centre uses integer division: x 100 and width 51 give 125.
        const int x = r->x + r->width / 2;
        const int y = r->y + r->height / 2;
        g_free(r);
        g_object_unref(component);
        move_pointer(d, x, y);
        // The pauses let the window take in the pointer's move before the press, and the press
        // before the release.
        std::this_thread::sleep_for(100ms);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(50ms);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        // The window keeps the focus it took when it opened, which arms
        // the confirmation.
    };
}

// The window takes the focus itself when it opens, so the pointer moving
// away is not enough: the focus goes to the root, then back to the window
// under the pointer.
void hold_focus(bool in_window) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    if (in_window) {
        // Puts the pointer near the top-left corner of the screen, then focuses the top-level
        // child of the root under it; the assertion fails when there is none.
        move_pointer(d, 2, 2);
        Window at_root = 0;
        Window child = 0;
        int rx = 0;
        int ry = 0;
        int wx = 0;
        int wy = 0;
        unsigned int mask = 0;
        XQueryPointer(d, root, &at_root, &child, &rx, &ry, &wx, &wy, &mask);
        ASSERT_NE(child, 0U) << "no window under the pointer";
        XSetInputFocus(d, child, RevertToPointerRoot, CurrentTime);
    } else {
        // Puts the pointer on the bottom-right pixel of the screen and gives the focus to the
        // root.
        move_pointer(d, DisplayWidth(d, screen) - 1, DisplayHeight(d, screen) - 1);
        XSetInputFocus(d, root, RevertToPointerRoot, CurrentTime);
    }
    XSync(d, False);
    // XSync makes the server apply the requests on this connection before it closes.
    XCloseDisplay(d);
}

Contents contents(const std::string& home) {
    Contents out;
    // Only kind, mode and data of each snapshot entry are kept, keyed by its path.
    for (const auto& [path, e] : snapshot_tree(home)) out[path] = {e.kind, e.mode, e.data};
    return out;
}

std::vector<std::string> differing(const Contents& a, const Contents& b) {
    std::vector<std::string> out;
    for (const auto& [path, entry] : a) {
        const auto it = b.find(path);
        if (it == b.end() || it->second != entry) out.push_back(path);
    }
    // The second loop adds only the paths that b alone holds, so a path in both that differs is
    // listed once.
    for (const auto& [path, entry] : b) {
        if (!a.contains(path)) out.push_back(path);
    }
    return out;
}

std::vector<std::string> removed_from(const Contents& before, const Contents& after) {
    std::vector<std::string> gone;
    for (const auto& [path, entry] : before) {
        const auto it = after.find(path);
        if (it == after.end()) {
            gone.push_back(path);
        } else {
            EXPECT_EQ(it->second, entry) << path << " changed";
        }
    }
    // With 10 entries before and 3 gone, `after` must hold exactly 7; any more means something was
    // added.
    EXPECT_EQ(after.size(), before.size() - gone.size()) << "something was added";
    return gone;
}

}  // namespace testutil::bus
