// A client of the accessibility bus (AT-SPI), as a screen reader is one,
// over the reader's view of support/atspi_reader: finding the window's
// widgets by role and name, pressing them by their action or by the
// pointer at the place the bus gives; and the test homes' contents to
// compare after a clean.
#pragma once

#include <atspi/atspi.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "support/atspi_reader.hpp"
#include "support/x_client.hpp"

namespace testutil::bus {

using Ref = AtspiRef;
using testutil::find_app;
using testutil::has_state;
using testutil::listen_for;
using testutil::name_of;
using testutil::take_string;
using testutil::wait_for;
using testutil::walk;

// The first object of the role whose name passes, waiting for it.
Ref find(AtspiRole role, const std::function<bool(const std::string&)>& named,
         std::chrono::seconds limit = std::chrono::seconds(30));
Ref find(AtspiRole role, const std::string& name, std::chrono::seconds limit = std::chrono::seconds(30));
// Waits for the button of that name to be enabled (an armed confirmation).
bool wait_enabled(AtspiRole role, const std::string& name, std::chrono::seconds limit = std::chrono::seconds(30));

// How a test presses a widget it found on the bus.
using Press = std::function<void(AtspiAccessible*)>;
// Its first action, which must be "click".
void press_by_action(AtspiAccessible* a);
// A pointer click at the centre of the place the bus gives, in screen pixels.
Press press_by_pointer(XDisplay* d);

// Takes the keyboard focus from the window, or gives it back: only a
// focused window arms its confirmation.
void hold_focus(bool in_window);

// What a test home holds, by path below it: kind, mode and content.
using Contents = std::map<std::string, std::tuple<char, unsigned, std::string>>;
Contents contents(const std::string& home);
// The paths whose entries differ between two contents.
std::vector<std::string> differing(const Contents& a, const Contents& b);
// The paths of `before` that `after` lacks; every path both hold must be
// unchanged and nothing added (checked as failures of the running test).
std::vector<std::string> removed_from(const Contents& before, const Contents& after);

}  // namespace testutil::bus
