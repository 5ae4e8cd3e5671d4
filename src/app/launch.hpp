// The state machine's name for the launch classification, which lives with
// its records in ports so that the services gathering the facts need not
// reach up into the state machine.
#pragma once

#include "ports/launch_classification.hpp"

namespace app {

using ports::classify_launch;
using ports::path_components;

}  // namespace app
