// Whether the caller runs on the process's main thread, the only thread on
// which the window, the quit guard and the helper panel act.
#pragma once

#include <string_view>

namespace platform {

// The refusal of an operation that only the main thread may do.
inline constexpr std::string_view OFF_MAIN_THREAD = "주 스레드에서 불러야 합니다";

// True on the thread that started the process (its thread id equals the
// process id).
bool on_main_thread();

}  // namespace platform
