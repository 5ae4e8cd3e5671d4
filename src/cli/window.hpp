// The window commands: the backend for an opened home, the run
// configuration, the window run and its exit status; the start-up failure
// window; and the temporary test homes of --demo and --ui-self-test.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/parse.hpp"
#include "engine/home.hpp"
#include "engine/running_apps.hpp"
#include "platform/termination_signals.hpp"
#include "fixture/fixture.hpp"
#include "fixture/temp_dir.hpp"
#include "ports/backend.hpp"
#include "ports/quit_hook.hpp"
#include "ports/services.hpp"
#include "ui/vorlix_app.hpp"
#include "ui/run.hpp"
#include "ui/sudden_end.hpp"

namespace cli {

inline constexpr std::string_view TEST_HOME_TITLE = "Vorlix — 시험용 홈";
inline constexpr std::string_view LIVE_TITLE = "Vorlix";
inline constexpr std::string_view DEMO_PREFIX = "vorlix-demo-";
inline constexpr std::string_view UITEST_PREFIX = "vorlix-uitest-";
inline constexpr std::string_view RUNNING_BUNDLE = "com.example.running";

ui::ThemeChoice ui_theme(ThemeChoice choice);

// What the launch calls outside itself; tests script them.
struct WindowPorts {
    std::function<std::expected<ui::RunOutcome, std::string>(std::shared_ptr<ports::Backend>,
                                                             std::unique_ptr<ports::Services>, ui::RunConfig)>
        run;
    std::function<std::expected<void, std::string>(std::string_view title, ui::ThemeChoice, std::string message)>
        run_fatal;
    std::function<void()> clear_quit_hook;
    // The services of a window on a real or a --home test home.
    std::function<std::unique_ptr<ports::Services>()> services;
};
WindowPorts system_window_ports();

// Installs the quit guard with the hook; its result unchanged.
std::expected<void, std::string> quit_guard_installer(ports::QuitHook hook);

// Runs the window on the home and returns the exit status.
int launch_window(engine::Home home, std::unique_ptr<engine::RunningApps> source, engine::Origin origin,
                  std::unique_ptr<ports::Services> services, std::string_view title, ThemeChoice theme,
                  std::optional<ui::SelfTestSetup> self_test, const WindowPorts& ports);

// The start-up failure window; reports a window that cannot open. The
// caller's status stays 2.
void show_fatal_window(ThemeChoice theme, std::string_view message, const WindowPorts& ports);

// A temporary test home, held together until the window has closed.
// Members are released in reverse order: the registration with an ending
// of the process, the home, the descriptor, then the directory (removed).
struct TempFixture {
    fixture::TempDir dir;
    fixture::Fixture fixture;
    engine::Home home;
    ui::sudden_end::Leftover leftover;
};
// `stop` is asked between the steps; once it answers true the making ends
// with INTERRUPTED and the partly made home is removed.
std::expected<TempFixture, std::string> make_temp_fixture(std::string_view prefix,
                                                          const std::function<bool()>& stop = {});
inline constexpr std::string_view INTERRUPTED = "시험용 홈을 만드는 중에 종료 신호를 받았습니다";

// A seam for tests only (the program never sets it): called once the
// temporary directory exists and before the test home is built in it, with
// the directory and the stop check of the making.
using TempDirMadeHook = std::function<void(const std::filesystem::path& dir, const std::function<bool()>& stop)>;
void set_temp_dir_made_hook(TempDirMadeHook hook);

// The termination signals for as long as a temporary test home exists: one
// that comes while it is made ends the making (the part made is removed);
// one that comes after it, before the window is open, is left for the
// window, which then closes at once; one that comes after the window has
// closed asked for what is happening anyway. The command-line self test
// asks between its steps.
class TempHomeSignals {
public:
    TempHomeSignals();
    // Whether a signal has come since this watch began. Any thread.
    bool received() const { return state_->load(); }
    // The last signal that came; 0 before any. Any thread.
    int signal() const { return watch_.received_signal(); }
    std::function<bool()> stop_check() const {
        return [s = state_] { return s->load(); };
    }

private:
    std::shared_ptr<std::atomic<bool>> state_ = std::make_shared<std::atomic<bool>>(false);
    platform::TerminationSignals watch_;
};

// The window commands; each returns the exit status.
int run_window_command(const command::Window& command, const WindowPorts& ports);
int run_demo(const command::Demo& command, const WindowPorts& ports);

}  // namespace cli
