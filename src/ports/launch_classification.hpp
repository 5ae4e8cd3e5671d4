// The classification of a launch from its facts, beside the records it is
// made from: the services that gather the facts (platform) and the state
// machine (app, as app::classify_launch) both read it.
#pragma once

#include <string_view>
#include <vector>

#include "ports/launch.hpp"

namespace ports {

// Pure; no system calls. NotBundle (no path) unless the path is absolute,
// non-empty, has an identifier beside it and its last component is a normal
// name with the extension "app" (case-sensitive); Translocated (no path)
// when any component is "AppTranslocation"; otherwise the path is kept and
// the kind is Bundle with the facts' signing when the parent is launchd
// (pid 1), FromTerminal when it is not.
LaunchInfo classify_launch(const LaunchFacts& facts);

// The path's components between "/" separators, without empty parts and
// without ".". A ".." stays, as a component of its own.
std::vector<std::string_view> path_components(std::string_view path);

}  // namespace ports
