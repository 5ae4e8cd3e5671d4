// MacServices stands in on Linux for the macOS services the window uses:
// Finder's reveal, System Settings' two privacy panes (Full Disk Access;
// Files and Folders), the permission-helper panel, relaunching the
// application bundle, and the launch information from the bundle and its
// code signature. Linux has no Finder and no System Settings, and this
// build is never an application bundle, so here a reveal asks the file
// manager over D-Bus (/usr/bin/gdbus, FileManager1.ShowItems) and else
// opens the item's folder with /usr/bin/xdg-open; the two panes, the
// helper panel and relaunching are refused; the launch information is
// what launch_facts gathers (never a bundle).
//
// Every request goes through the opener's run_open; the launch information
// is gathered afresh before the helper and before a relaunch. No state of
// its own; main thread only.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/relaunch_port.hpp"
#include "platform/launch_facts.hpp"
#include "platform/main_thread.hpp"
#include "platform/opener.hpp"
#include "ports/services.hpp"

namespace platform {

// The permission-helper panel as the services see it; its failure is the
// panel's own text.
class HelperPanel {
public:
    virtual ~HelperPanel() = default;
    virtual std::expected<void, std::string> show(std::string_view bundle_path, const ports::HelperTexts& texts) = 0;
    virtual void hide() = 0;
};

inline constexpr std::string_view NEEDS_ABSOLUTE_PATH = "Finder 에서 보려면 절대 경로가 필요합니다";
inline constexpr std::string_view ONLY_FROM_BUNDLE = "Finder 에서 연 Vorlix 앱에서만 할 수 있습니다";

class MacServices final : public ports::Services {
public:
    struct Ports {
        std::unique_ptr<Opener> opener;
        std::unique_ptr<LaunchFactsPort> launch;
        std::unique_ptr<HelperPanel> panel;
        std::unique_ptr<Application> application;
    };
    explicit MacServices(Ports ports) : p_(std::move(ports)) {}

    // The system's ports: the Linux opener, this process's launch facts, the
    // given panel and the window runner as the application.
    static std::unique_ptr<MacServices> system(std::unique_ptr<HelperPanel> panel);

    ports::IoResult reveal_in_finder(std::string_view path) override;
    ports::IoResult open_privacy_settings() override;
    ports::IoResult open_files_and_folders_settings() override;
    ports::LaunchInfo launch_info() override;
    ports::IoResult show_permission_helper(const ports::HelperTexts& texts) override;
    void hide_permission_helper() override;
    ports::IoResult relaunch() override;

private:
    Ports p_;
};

}  // namespace platform
