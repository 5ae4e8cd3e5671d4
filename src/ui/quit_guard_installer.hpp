// How the window installs the quit guard with its hook, and what it prints
// when it cannot.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "ports/quit_hook.hpp"

namespace ui {

// Installs the quit guard with the window's hook; the error is its text.
using QuitGuardInstaller = std::move_only_function<std::expected<void, std::string>(ports::QuitHook)>;

inline constexpr std::string_view QUIT_GUARD_FAILED =
    "vorlix: 앱 종료(Cmd+Q)를 가로채지 못합니다. 정리 중에 종료하면 결과 없이 끝납니다: {}";

}  // namespace ui
