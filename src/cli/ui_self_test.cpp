#include "cli/ui_self_test.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "platform/running_apps.hpp"
#include "ui/selftest/driver.hpp"
#include "ui/selftest/result_files.hpp"

namespace cli {

namespace {

// The whole run, every wait included, must end within this.
constexpr std::chrono::seconds TIME_LIMIT{30};

}  // namespace

int run_ui_self_test(const command::UiSelfTest& command, const WindowPorts& ports) {
    ui::selftest::OutDir out_dir;
    if (command.out) out_dir = std::filesystem::path(*command.out);

    const TempHomeSignals signals;
    auto temp = make_temp_fixture(UITEST_PREFIX, signals.stop_check());
    // Asked to end before the window opened: the test has not run.
    if (signals.received() && temp) temp = std::unexpected(std::string(INTERRUPTED));
    if (!temp) {
        (void)ui::selftest::report_setup_failure(out_dir, temp.error());
        return 1;
    }
    int status = 1;
    {
        // Released at the end of the scope: the home, the descriptor, then
        // the directory with everything in it.
        TempFixture held = std::move(*temp);

        ui::selftest::SelfTestConfig config;
        config.fixture = held.fixture;
        config.out_dir = out_dir;
        config.time_limit = TIME_LIMIT;
        config.apps_probe = std::make_unique<platform::MacRunningApps>();

        // The launch information is asked once, of the real services; the
        // window itself gets services that do nothing.
        auto services = std::make_unique<ports::SelfTestServices>(ports.services()->launch_info());
        auto source = std::make_unique<engine::FixedApps>(engine::FixedApps::bundle_ids({std::string(RUNNING_BUNDLE)}));
        status = launch_window(std::move(held.home), std::move(source), engine::Origin::SelfTest, std::move(services),
                               TEST_HOME_TITLE, command.theme, ui::selftest::self_test_setup(std::move(config)),
                               ports);
    }
    return status;
}

}  // namespace cli
