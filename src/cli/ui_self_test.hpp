// --ui-self-test: the window on a throw-away test home, driven by the
// window self test through a real deletion.
#pragma once

#include "cli/parse.hpp"
#include "cli/window.hpp"

namespace cli {

// Makes the temporary test home, runs the self test's window on it and
// removes the home again; returns the exit status. A test home that cannot
// be made is the self test's result (status 1).
int run_ui_self_test(const command::UiSelfTest& command, const WindowPorts& ports);

}  // namespace cli
