// The clean authority: who asks for a clean, the mode it gets on a home,
// and the variable that forces every clean into a dry run.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/home_kind.hpp"

namespace engine {

class Home;

// Who asks for a clean.
enum class Origin : std::uint8_t {
    App,       // the window, also in the demo
    Cli,       // the command line's dry run, which may never delete
    SelfTest,  // both self tests, which need a test home
};

// What a clean does. Only Delete deletes.
enum class CleanMode : std::uint8_t {
    DryRun,        // a dry run was asked for
    ForcedDryRun,  // a dry run because VORLIX_DRY_RUN forces it
    Delete,
};

// Why a request for an authority is refused.
enum class AuthorityError : std::uint8_t { CliDeleteNotAllowed, SelfTestRequiresFixture };

struct AuthorityForge;

// Binds a clean to one home, says who asked, and fixes the mode. Only
// resolve makes one, so every authority a clean is handed went through the
// rule; the clean checks the rule once more against its home.
class Authority {
public:
    // Reads VORLIX_DRY_RUN from the environment on every call.
    static std::expected<Authority, AuthorityError> resolve(const Home& home, Origin origin, bool dry_run_requested);
    // The same with the variable's raw value given (absent: not set).
    static std::expected<Authority, AuthorityError> resolve(const Home& home, Origin origin, bool dry_run_requested,
                                                            std::optional<std::string_view> env_value);
    // The rule itself: the mode an origin gets on a home of this kind, with
    // the forced flag, or the refusal.
    static std::expected<CleanMode, AuthorityError> decide(HomeKind home_kind, Origin origin, bool dry_run_requested,
                                                           bool forced);

    std::uint64_t home_dev() const { return home_dev_; }
    std::uint64_t home_ino() const { return home_ino_; }
    Origin origin() const { return origin_; }
    CleanMode mode() const { return mode_; }
    bool deletes() const { return mode_ == CleanMode::Delete; }
    bool operator==(const Authority&) const = default;

private:
    // Tests that prove a clean refuses what resolve would never grant define
    // AuthorityForge; nothing in the program does.
    friend struct AuthorityForge;
    Authority(std::uint64_t home_dev, std::uint64_t home_ino, Origin origin, CleanMode mode)
        : home_dev_(home_dev), home_ino_(home_ino), origin_(origin), mode_(mode) {}

    std::uint64_t home_dev_ = 0;
    std::uint64_t home_ino_ = 0;
    Origin origin_ = Origin::App;
    CleanMode mode_ = CleanMode::DryRun;
};

// Variant names: "App", "DryRun", "CliDeleteNotAllowed", ...
std::string_view origin_name(Origin o);
std::string_view clean_mode_name(CleanMode m);
std::string_view authority_error_name(AuthorityError e);
// The debug form of an authority error: its variant name.
std::string debug_text(AuthorityError e);

namespace clean {

// The name of the environment variable that forces every clean into a dry run.
inline constexpr const char* DRY_RUN_ENV = "VORLIX_DRY_RUN";

// Whether the raw value of VORLIX_DRY_RUN (absent when unset) forces a dry
// run: anything but empty, "0", "no", "off" or "false" (ASCII letters in any
// case, Unicode white space trimmed from both ends) does, and so do bytes
// that are not valid UTF-8.
bool env_value_forces_dry_run(std::optional<std::string_view> value);

// The raw value of VORLIX_DRY_RUN in this process, absent when unset.
std::optional<std::string> dry_run_env_value();

}  // namespace clean

}  // namespace engine
