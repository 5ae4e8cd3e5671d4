// The window commands and their exit statuses.
#include "cli/window.hpp"

#include <utility>

#include "cli/output.hpp"
#include "cli/startup.hpp"
#include "engine/authority.hpp"
#include "engine/format.hpp"
#include "platform/mac_services.hpp"
#include "platform/quit_guard.hpp"
#include "platform/running_apps.hpp"
#include "platform_panel/panel.hpp"

namespace cli {

namespace {

constexpr std::string_view WINDOW_FAILED = "vorlix: 창을 열지 못했습니다: ";
constexpr std::string_view SELF_TEST_FAILED = "vorlix: 창 자체 검사 실패: ";

TempDirMadeHook& temp_dir_made_hook() {
    static TempDirMadeHook hook;
    return hook;
}

// Why the window did not open, as the window system said it: GLFW's text
// holds what it was given, such as the DISPLAY value it could not open.
void write_window_failed(std::string_view reason) {
    std::string line(WINDOW_FAILED);
    engine::format::push_sanitized(reason, line);
    line += "\n";
    write_stderr(line);
}

std::unique_ptr<ports::Services> system_services() {
    return platform::MacServices::system(platform_panel::system_helper_panel());
}

}  // namespace

ui::ThemeChoice ui_theme(ThemeChoice choice) {
    switch (choice) {
        case ThemeChoice::Light: return ui::ThemeChoice::Light;
        case ThemeChoice::Dark: return ui::ThemeChoice::Dark;
        case ThemeChoice::System: break;
    }
    return ui::ThemeChoice::System;
}

WindowPorts system_window_ports() {
    WindowPorts p;
    p.run = [](std::shared_ptr<ports::Backend> backend, std::unique_ptr<ports::Services> services,
               ui::RunConfig config) { return ui::run(std::move(backend), std::move(services), std::move(config)); };
    p.run_fatal = [](std::string_view title, ui::ThemeChoice theme, std::string message) {
        return ui::run_fatal(title, theme, std::move(message));
    };
    p.clear_quit_hook = platform::clear_quit_hook;
    p.services = system_services;
    return p;
}

std::expected<void, std::string> quit_guard_installer(ports::QuitHook hook) {
    return platform::install_quit_guard(std::move(hook));
}

int launch_window(engine::Home home, std::unique_ptr<engine::RunningApps> source, engine::Origin origin,
                  std::unique_ptr<ports::Services> services, std::string_view title, ThemeChoice theme,
                  std::optional<ui::SelfTestSetup> self_test, const WindowPorts& ports) {
    // 1. The backend; a refusal opens no window.
    auto backend = ports::EngineBackend::create(std::move(home), std::move(source), origin);
    if (!backend) {
        std::string line = "vorlix: 이 홈에서는 시작할 수 없습니다: ";
        line += engine::authority_error_name(backend.error());
        line += "\n";
        self_test.reset();
        services.reset();
        write_stderr(line);
        return 2;
    }
    // 2. The run configuration.
    ui::RunConfig config;
    config.title = std::string(title);
    config.theme = ui_theme(theme);
    std::function<std::string(std::string_view)> self_test_report;
    if (self_test) self_test_report = self_test->report_sudden_end;
    config.self_test = std::move(self_test);
    config.quit_guard_installer = ui::QuitGuardInstaller(quit_guard_installer);
    // An ending without the window (the display went away) says so in the
    // run's own words: the self test as a failed one.
    const ui::sudden_end::ReportRegistration report([self_test_report](const ui::sudden_end::Ending& ending) {
        const std::string what = ui::sudden_end::describe(ending);
        if (self_test_report) {
            ui::sudden_end::write_stderr_now(std::string(SELF_TEST_FAILED) + self_test_report(what) + "\n");
        } else {
            ui::sudden_end::write_stderr_now("vorlix: " + what + "\n");
        }
        return 1;
    });
    // 3. The window, until it has closed.
    auto ran = ports.run(std::make_shared<ports::EngineBackend>(std::move(*backend)), std::move(services),
                         std::move(config));
    // 4. The hook goes at once, whatever the run returned.
    ports.clear_quit_hook();
    // A clean the window stopped on its way out (a finished self test) ends
    // the entry it is on before the process goes on to end.
    (void)ui::sudden_end::stop_cleans_and_wait(ui::sudden_end::CLEAN_WAIT);
    // 5. The status.
    if (!ran) {
        write_window_failed(ran.error());
        return 1;
    }
    switch (ran->kind()) {
        case ui::RunOutcome::Kind::Closed:
        case ui::RunOutcome::Kind::Passed: return 0;
        case ui::RunOutcome::Kind::Failed: write_stderr(std::string(SELF_TEST_FAILED) + ran->text() + "\n"); return 1;
        case ui::RunOutcome::Kind::TimedOut:
            write_stderr("vorlix: 창 자체 검사가 제한 시간 안에 끝나지 않았습니다.\n");
            return 2;
    }
    return 1;
}

void show_fatal_window(ThemeChoice theme, std::string_view message, const WindowPorts& ports) {
    // The status of this window stays 2 even when it ends without it.
    const ui::sudden_end::ReportRegistration report([](const ui::sudden_end::Ending& ending) {
        ui::sudden_end::write_stderr_now("vorlix: " + ui::sudden_end::describe(ending) + "\n");
        return 2;
    });
    auto shown = ports.run_fatal(LIVE_TITLE, ui_theme(theme), std::string(message));
    if (!shown) write_window_failed(shown.error());
}

void set_temp_dir_made_hook(TempDirMadeHook hook) { temp_dir_made_hook() = std::move(hook); }

std::expected<TempFixture, std::string> make_temp_fixture(std::string_view prefix, const std::function<bool()>& stop) {
    const auto stopped = [&stop] { return stop && stop(); };
    auto dir = fixture::TempDir::create(prefix);
    if (!dir) return std::unexpected("임시 디렉터리를 만들지 못했습니다: " + dir.error().text());
    // From here every way out removes the directory (the TempDir goes).
    ui::sudden_end::Leftover leftover(dir->path());
    if (const auto& hook = temp_dir_made_hook()) hook(dir->path(), stop);
    if (stopped()) return std::unexpected(std::string(INTERRUPTED));
    auto built = fixture::create(dir->path(), fixture::system_temp_dir());
    if (stopped()) return std::unexpected(std::string(INTERRUPTED));
    if (!built) return std::unexpected("시험용 홈을 만들지 못했습니다: " + built.error().text());
    auto home = engine::Home::fixture(built->home.native());
    if (!home) return std::unexpected("시험용 홈 검증에 실패했습니다: " + home_error_text(home.error()));
    return TempFixture{std::move(*dir), std::move(*built), std::move(*home), std::move(leftover)};
}

TempHomeSignals::TempHomeSignals()
    : watch_([s = state_] { s->store(true); }, /*leaves_pending=*/true) {}

int run_window_command(const command::Window& command, const WindowPorts& ports) {
    auto home = command.home ? engine::Home::fixture(*command.home) : engine::Home::live_from_passwd();
    if (!home) {
        print_home_error(home.error());
        // Only the user's own home failing shows the start-up failure window.
        if (!command.home) show_fatal_window(command.theme, "홈을 열 수 없습니다: " + home_error_text(home.error()), ports);
        return 2;
    }
    const bool test_home = home->kind() == engine::HomeKind::Fixture;
    std::unique_ptr<engine::RunningApps> source;
    if (test_home) {
        source = std::make_unique<EmptyApps>();
    } else {
        source = std::make_unique<platform::MacRunningApps>();
    }
    return launch_window(std::move(*home), std::move(source), engine::Origin::App, ports.services(),
                         test_home ? TEST_HOME_TITLE : LIVE_TITLE, command.theme, std::nullopt, ports);
}

int run_demo(const command::Demo& command, const WindowPorts& ports) {
    const TempHomeSignals signals;
    auto temp = make_temp_fixture(DEMO_PREFIX, signals.stop_check());
    // Asked to end before the window opened: it ends as a closed one does.
    if (signals.received()) return 0;
    if (!temp) {
        write_stderr("vorlix: " + temp.error() + "\n");
        return 2;
    }
    int status = 2;
    {
        // Released at the end of the scope: the descriptor, then the
        // directory with everything in it.
        TempFixture held = std::move(*temp);
        auto source =
            std::make_unique<engine::FixedApps>(engine::FixedApps::bundle_ids({std::string(RUNNING_BUNDLE)}));
        status = launch_window(std::move(held.home), std::move(source), engine::Origin::App, ports.services(),
                               TEST_HOME_TITLE, command.theme, std::nullopt, ports);
    }
    return status;
}

}  // namespace cli
