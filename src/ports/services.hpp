// The platform services the window asks for: Finder, the privacy panes of
// the system settings, the launch information, the permission helper and
// relaunch. Used on the main thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "ports/launch.hpp"

namespace ports {

// A failed service call: a kind and the Korean text the window shows.
struct IoError {
    enum class Kind : std::uint8_t { InvalidInput, Unsupported, Other, Os };
    Kind kind = Kind::Other;
    int err = 0;  // Os only: the errno
    std::string text;

    static IoError invalid_input(std::string text) { return IoError{Kind::InvalidInput, 0, std::move(text)}; }
    static IoError unsupported(std::string text) { return IoError{Kind::Unsupported, 0, std::move(text)}; }
    static IoError other(std::string text) { return IoError{Kind::Other, 0, std::move(text)}; }
    // The system's description of the errno as "{} (os error {})".
    static IoError os(int err);

    const std::string& display_text() const { return text; }
    bool operator==(const IoError&) const = default;
};

using IoResult = std::expected<void, IoError>;

// The three fixed texts of the permission-helper panel.
struct HelperTexts {
    std::string_view title;
    std::string_view message;
    std::string_view hint;

    bool operator==(const HelperTexts&) const = default;
};

class Services {
public:
    virtual ~Services() = default;
    virtual IoResult reveal_in_finder(std::string_view path) = 0;
    virtual IoResult open_privacy_settings() = 0;
    virtual IoResult open_files_and_folders_settings() = 0;
    virtual LaunchInfo launch_info() = 0;
    virtual IoResult show_permission_helper(const HelperTexts& texts) = 0;
    virtual void hide_permission_helper() = 0;
    virtual IoResult relaunch() = 0;
};

// The services of the window self test: every request succeeds without
// doing anything, and the launch information is the one given at
// construction.
class SelfTestServices final : public Services {
public:
    explicit SelfTestServices(LaunchInfo launch) : launch_(std::move(launch)) {}

    IoResult reveal_in_finder(std::string_view) override { return {}; }
    IoResult open_privacy_settings() override { return {}; }
    IoResult open_files_and_folders_settings() override { return {}; }
    LaunchInfo launch_info() override { return launch_; }
    IoResult show_permission_helper(const HelperTexts&) override { return {}; }
    void hide_permission_helper() override {}
    IoResult relaunch() override { return {}; }

private:
    LaunchInfo launch_;
};

}  // namespace ports
