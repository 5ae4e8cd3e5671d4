// Opening the main window and the start-up failure window.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ports/backend.hpp"
#include "ports/services.hpp"
#include "ui/effects.hpp"
#include "ui/quit_guard_installer.hpp"
#include "ui/run_outcome.hpp"
#include "ui/self_test_setup.hpp"
#include "ui/theme_choice.hpp"
#include "ui/toolkit/loop/runner.hpp"

namespace ui {

struct RunConfig {
    std::string title;
    std::optional<SelfTestSetup> self_test;
    std::optional<QuitGuardInstaller> quit_guard_installer;
    ThemeChoice theme = ThemeChoice::System;
};

inline constexpr std::string_view APP_NAME = "Vorlix";
inline constexpr std::string_view CLOSED_BEFORE_END = "자체 검사가 끝나기 전에 창이 닫혔습니다";

// The given title, 960 x 640, at least 760 x 520.
toolkit::loop::WindowOptions window_options(std::string_view title);

// How the window asks for leave to quit and what it reports per frame;
// ui::run takes the system's (the quit guard), tests and measurements their own.
struct RunHooks {
    std::function<bool()> may_quit;
    std::function<void(std::uint64_t frame, toolkit::Context& ctx)> after_frame;
    WorkerEnv env;
    // The window's inner size in points in place of the default (for
    // measurements of larger windows).
    std::optional<std::pair<int, int>> size;
};
RunHooks system_hooks();

// Opens the main window and returns when it has closed. The error is the
// runner's text when the window cannot open.
std::expected<RunOutcome, std::string> run(std::shared_ptr<ports::Backend> backend,
                                           std::unique_ptr<ports::Services> services, RunConfig config);
std::expected<RunOutcome, std::string> run(std::shared_ptr<ports::Backend> backend,
                                           std::unique_ptr<ports::Services> services, RunConfig config,
                                           RunHooks hooks);

// The result of a finished run, from what its outcome slot holds.
RunOutcome outcome_of_run(bool had_self_test, std::optional<RunOutcome> slot);

// Opens the window that shows only the fatal screen with the message.
std::expected<void, std::string> run_fatal(std::string_view title, ThemeChoice theme, std::string message);

}  // namespace ui
