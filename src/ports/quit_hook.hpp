// The window's answer to "may the application quit now?", handed to the
// quit guard. Kept free of window types so that the platform layer can hold
// it: the window's hook carries its own message sender and busy flag.
#pragma once

#include <functional>

namespace ports {

// Owned callable; true means quitting must be refused now. It runs on the
// main thread while the guard holds its hook lock, so it must never install
// or clear the guard itself.
using QuitHook = std::move_only_function<bool()>;

}  // namespace ports
