// The classification of a launch from its facts.
#pragma once

#include "ports/launch.hpp"

namespace app {

// Pure; no system calls. NotBundle (no path) unless the path is absolute,
// non-empty, has an identifier beside it and its last component is a normal
// name with the extension "app" (case-sensitive); Translocated (no path)
// when any component is "AppTranslocation"; otherwise the path is kept and
// the kind is Bundle with the facts' signing when the parent is launchd
// (pid 1), FromTerminal when it is not.
ports::LaunchInfo classify_launch(const ports::LaunchFacts& facts);

}  // namespace app
