// The command line: parsed commands and the usage text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cli {

enum class ThemeChoice : std::uint8_t { System, Light, Dark };
enum class SelectionChoice : std::uint8_t { Default, All };

namespace command {
struct Window {
    ThemeChoice theme = ThemeChoice::System;
    std::optional<std::string> home;
    bool operator==(const Window&) const = default;
};
struct Demo {
    ThemeChoice theme = ThemeChoice::System;
    bool operator==(const Demo&) const = default;
};
struct UiSelfTest {
    ThemeChoice theme = ThemeChoice::System;
    std::optional<std::string> out;
    bool operator==(const UiSelfTest&) const = default;
};
struct Scan {
    bool json = false;
    std::optional<std::string> home;
    bool operator==(const Scan&) const = default;
};
struct DryRun {
    SelectionChoice selection = SelectionChoice::Default;
    bool json = false;
    std::optional<std::string> home;
    bool operator==(const DryRun&) const = default;
};
struct SelfTest {
    bool operator==(const SelfTest&) const = default;
};
struct RunningApps {
    bool operator==(const RunningApps&) const = default;
};
struct Help {
    bool operator==(const Help&) const = default;
};
struct Version {
    bool operator==(const Version&) const = default;
};
}  // namespace command

using Command = std::variant<command::Window, command::Demo, command::UiSelfTest, command::Scan,
                             command::DryRun, command::SelfTest, command::RunningApps, command::Help,
                             command::Version>;

// The usage text; ends with a newline.
extern const std::string_view USAGE;

// Parses the arguments (program name excluded, all valid UTF-8) into one
// command, or returns the Korean error message (without the "vorlix: " head).
std::expected<Command, std::string> parse(const std::vector<std::string>& args);

}  // namespace cli
