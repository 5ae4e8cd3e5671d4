// Start-up and command dispatch: validate the catalog, read and parse the
// arguments, open the home the command needs, run the command and turn its
// result into the exit status.
#include "cli/run_main.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/dry_run_cmd.hpp"
#include "cli/output.hpp"
#include "cli/parse.hpp"
#include "cli/running_apps_cmd.hpp"
#include "cli/scan_cmd.hpp"
#include "cli/self_test.hpp"
#include "cli/startup.hpp"
#include "cli/ui_self_test.hpp"
#include "cli/window.hpp"
#include "engine/format.hpp"
#include "engine/home.hpp"
#include "platform/running_apps.hpp"

namespace cli {

namespace {

constexpr std::string_view CATALOG_FAILED = "카탈로그 검증에 실패했습니다.";

// After a window run, workers that were detached may still be running.
// Once the window has closed and any temporary home is gone, the process
// ends here, so that no worker ever runs under static destructors.
[[noreturn]] void end_after_window(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// Opens the home of a --scan or --dry-run command (the test home named by
// --home, else the user's own) and runs `runner` with it and the
// running-applications source its kind calls for: the live list for the
// user's own home, an empty one for a test home. A home that cannot be
// opened ends the command with 2.
template <class Runner>
int with_home(const std::optional<std::string>& dir, Runner&& runner) {
    auto home = dir ? engine::Home::fixture(*dir) : engine::Home::live_from_passwd();
    if (!home) {
        print_home_error(home.error());
        return 2;
    }
    if (home->kind() == engine::HomeKind::Fixture) {
        const EmptyApps apps;
        return runner(*home, apps);
    }
    const platform::MacRunningApps apps;
    return runner(*home, apps);
}

int dispatch(const cli::Command& command) {
    return std::visit(
        [](const auto& c) -> int {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cli::command::Help>) {
                return write_stdout(cli::USAGE) ? 0 : 2;
            } else if constexpr (std::is_same_v<T, cli::command::Version>) {
                return write_stdout("vorlix 0.1.1\n") ? 0 : 2;
            } else if constexpr (std::is_same_v<T, cli::command::Window>) {
                end_after_window(run_window_command(c, system_window_ports()));
            } else if constexpr (std::is_same_v<T, cli::command::Demo>) {
                end_after_window(run_demo(c, system_window_ports()));
            } else if constexpr (std::is_same_v<T, cli::command::UiSelfTest>) {
                end_after_window(run_ui_self_test(c, system_window_ports()));
            } else if constexpr (std::is_same_v<T, cli::command::Scan>) {
                return with_home(c.home, [&](const engine::Home& home, const engine::RunningApps& apps) {
                    return run_scan(home, apps, c.json);
                });
            } else if constexpr (std::is_same_v<T, cli::command::DryRun>) {
                return with_home(c.home, [&](const engine::Home& home, const engine::RunningApps& apps) {
                    return run_dry_run(home, apps, c.selection, c.json);
                });
            } else if constexpr (std::is_same_v<T, cli::command::SelfTest>) {
                return run_self_test();
            } else {
                static_assert(std::is_same_v<T, cli::command::RunningApps>);
                platform::MacRunningApps apps;
                return run_running_apps(apps);
            }
        },
        command);
}

}  // namespace

int run_main(int argc, const char* const* argv, std::span<const engine::CategorySpec> table) {
    // 1. Catalog validation: remember the outcome, still read the arguments.
    bool catalog_ok = true;
    if (auto valid = engine::catalog::validate_table(table); !valid) {
        catalog_ok = false;
        std::string text = "vorlix: ";
        text += CATALOG_FAILED;
        text += " 아무것도 실행하지 않습니다.\n";
        for (const auto& message : valid.error()) {
            text += "  ";
            text += message;
            text += "\n";
        }
        write_stderr(text);
    }

    // 2. Arguments: every one must be UTF-8.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!engine::format::is_valid_utf8(arg)) {
            std::string text = "vorlix: UTF-8 이 아닌 인자는 받지 않습니다.\n\n";
            text += cli::USAGE;
            text += "\n";
            write_stderr(text);
            return 2;
        }
        args.emplace_back(arg);
    }

    // 3. Parsing.
    auto command = cli::parse(args);
    if (!command) {
        std::string text = "vorlix: ";
        text += command.error();
        text += "\n\n";
        text += cli::USAGE;
        text += "\n";
        write_stderr(text);
        return 2;
    }

    // 4. An invalid catalog refuses every command; the plain window command
    // on the user's own home first says so in a window.
    if (!catalog_ok) {
        if (const auto* w = std::get_if<cli::command::Window>(&*command); w != nullptr && !w->home) {
            show_fatal_window(w->theme, CATALOG_FAILED, system_window_ports());
            end_after_window(2);
        }
        return 2;
    }

    // 5. Dispatch.
    return dispatch(*command);
}

}  // namespace cli
