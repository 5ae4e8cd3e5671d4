// A screen reader's view of the window over AT-SPI, for the tests that read
// and press it as one does: the window found on the desktop, its objects
// walked, and the client's loop run while waiting.
#pragma once

#include <atspi/atspi.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace testutil {

struct AtspiUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using AtspiRef = std::unique_ptr<AtspiAccessible, AtspiUnref>;

// The string, freed.
std::string take_string(gchar* s);
std::string name_of(AtspiAccessible* a);
bool has_state(AtspiAccessible* a, AtspiStateType state);

// Lets the events and calls that came be dispatched, for `time`.
void listen_for(std::chrono::milliseconds time);

// The window as a screen reader finds it: the application "Vorlix" on the
// desktop, holding a frame; every question asked of it anew, as its tree
// changes with each frame. The client library keeps nothing of what it
// reads while no cache mask is set (and its own main loop does not run):
// a mask set on one application, even ATSPI_CACHE_NONE, turns keeping on
// for every other, and what it reads in bulk of a window it meets can be
// older than the event it heard first and dropped (nothing kept to update)
// of the window's frame coming, so that the window stays without one.
// Never set one.
AtspiRef find_app();

// Every object below `a` (children gone while asked are passed over).
void walk(AtspiAccessible* a, const std::function<void(AtspiAccessible*)>& visit);

// Whether `done` came true within the limit, the client's loop running.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace testutil
