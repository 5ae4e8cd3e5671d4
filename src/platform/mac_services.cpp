/*
 * Carries the services through four injected ports. The opener runs every reveal, pane and
 * new-instance request. The launch-facts port decides whether there is a bundle. The panel shows
 * and hides the helper, and the application answers main-thread and termination questions. The
 * helper and a relaunch both go through launched_bundle first, which classifies freshly gathered
 * facts.
 */
#include "platform/mac_services.hpp"

namespace platform {
namespace {

// The process's opener behind the port.
class SystemOpener final : public Opener {
public:
    ports::IoResult run_open(std::string_view first, std::optional<std::string_view> second) override {
        return platform::run_open(first, second);
    }
};

std::unexpected<ports::IoError> other(std::string_view text) {
    return std::unexpected(ports::IoError::other(std::string(text)));
}

// The bundle a helper or a relaunch is for: only a launchd-started bundle
// with a known path.
std::expected<std::string, ports::IoError> launched_bundle(const LaunchFactsPort& port) {
    auto info = platform::launch_info(port);
    // A launch that is not a bundle, or a bundle without a known path, is refused as unsupported
    // before any panel or opener is touched.
    if (!info.kind.is_bundle() || !info.bundle) {
        return std::unexpected(ports::IoError::unsupported(std::string(ONLY_FROM_BUNDLE)));
    }
    return std::move(*info.bundle);
}

}  // namespace

std::unique_ptr<MacServices> MacServices::system(std::unique_ptr<HelperPanel> panel) {
    return std::make_unique<MacServices>(Ports{std::make_unique<SystemOpener>(),
                                               std::make_unique<ProcLaunchFactsPort>(), std::move(panel),
                                               std::make_unique<RunnerApplication>()});
}

ports::IoResult MacServices::reveal_in_finder(std::string_view path) {
    // An empty or relative path is refused as invalid input without running the opener.
    if (path.empty() || path.front() != '/') {
        return std::unexpected(ports::IoError::invalid_input(std::string(NEEDS_ABSOLUTE_PATH)));
    }
    return p_.opener->run_open(REVEAL_FLAG, path);
}

ports::IoResult MacServices::open_privacy_settings() { return p_.opener->run_open(FULL_DISK_ACCESS_PANE, std::nullopt); }

ports::IoResult MacServices::open_files_and_folders_settings() {
    return p_.opener->run_open(FILES_AND_FOLDERS_PANE, std::nullopt);
}

ports::LaunchInfo MacServices::launch_info() { return platform::launch_info(*p_.launch); }

ports::IoResult MacServices::show_permission_helper(const ports::HelperTexts& texts) {
    const auto bundle = launched_bundle(*p_.launch);
    if (!bundle) return std::unexpected(bundle.error());
    // The panel's own failure text becomes an other error.
    if (auto shown = p_.panel->show(*bundle, texts); !shown) return other(shown.error());
    return {};
}

void MacServices::hide_permission_helper() {
    // Off the main thread the call does nothing and reports no error.
    if (p_.application->on_main_thread()) p_.panel->hide();
}

ports::IoResult MacServices::relaunch() {
    const auto bundle = launched_bundle(*p_.launch);
    if (!bundle) return std::unexpected(bundle.error());
    if (auto started = p_.opener->run_open(NEW_INSTANCE_FLAG, *bundle); !started) return started;
    // The new instance runs already; only asking this one to end is left.
    if (!p_.application->on_main_thread()) return other(OFF_MAIN_THREAD);
    // This is reached only after the new instance has started; a failure here leaves that instance
    // running beside this one.
    if (!p_.application->request_terminate()) return other(NO_APPLICATION);
    return {};
}

}  // namespace platform
