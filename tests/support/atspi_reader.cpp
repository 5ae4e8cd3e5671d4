/*
 * Helpers that read the desktop's accessibility tree over AT-SPI, querying the bus anew on every
 * call. Strings and state sets the library returns are freed here, and object references are held
 * in AtspiRef so they are released when it goes. find_app locates the application on the desktop,
 * walk visits its objects depth first, and wait_for polls a condition while listen_for dispatches
 * pending main-context events between tries.
 */
#include "support/atspi_reader.hpp"

#include <thread>

namespace testutil {

using Clock = std::chrono::steady_clock;

std::string take_string(gchar* s) {
    // A null answer, as from a failed query, becomes the empty string; g_free accepts null.
    std::string out = s != nullptr ? s : "";
    g_free(s);
    return out;
}

std::string name_of(AtspiAccessible* a) { return take_string(atspi_accessible_get_name(a, nullptr)); }

bool has_state(AtspiAccessible* a, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(a);
    const bool has = set != nullptr && atspi_state_set_contains(set, state);
    if (set != nullptr) g_object_unref(set);
    return has;
}

void listen_for(std::chrono::milliseconds time) {
    const auto end = Clock::now() + time;
    do {
        // Dispatches every ready event without blocking, then sleeps 10 ms; the do-while makes at
        // least one pass even for a zero time.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < end);
}

AtspiRef find_app() {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiRef found;
    const gint n = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < n && !found; ++i) {
        AtspiRef app(atspi_accessible_get_child_at_index(desktop, i, nullptr));
        // The application must already hold a child, so one registered before its frame appears is
        // passed over and found on a later call.
        if (app && name_of(app.get()) == "Vorlix" && atspi_accessible_get_child_count(app.get(), nullptr) > 0) {
            found = std::move(app);
        }
    }
    g_object_unref(desktop);
    return found;
}

void walk(AtspiAccessible* a, const std::function<void(AtspiAccessible*)>& visit) {
    visit(a);
    const gint n = atspi_accessible_get_child_count(a, nullptr);
    for (gint i = 0; i < n; ++i) {
        AtspiRef child(atspi_accessible_get_child_at_index(a, i, nullptr));
        if (child) walk(child.get(), visit);
    }
}

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        listen_for(std::chrono::milliseconds(50));
    }
    // One last check after the deadline, so a condition that came true during the final wait still
    // counts.
    return done();
}

}  // namespace testutil
