// How the program was started: the facts that decide what the permission
// guide can offer, and the classification made from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ports {

// The code-signature class of the running program.
enum class Signing : std::uint8_t {
    Team,   // signed with a team identifier, not ad hoc
    AdHoc,  // an ad hoc signature
    Other,  // no team identifier, or no signing information could be read
};

// How the program was launched.
struct LaunchKind {
    enum class Kind : std::uint8_t {
        Bundle,        // an application bundle started by launchd; carries the signing
        Unknown,       // not yet asked
        NotBundle,     // not running from a bundle with an identifier
        FromTerminal,  // a bundle whose parent process is not launchd
        Translocated,  // a bundle run from a translocated location
    };
    Kind kind = Kind::Unknown;
    Signing signing = Signing::Other;  // Bundle only

    static LaunchKind bundle(Signing s) { return LaunchKind{Kind::Bundle, s}; }
    static LaunchKind of(Kind k) { return LaunchKind{k, Signing::Other}; }
    bool is_bundle() const { return kind == Kind::Bundle; }

    bool operator==(const LaunchKind& o) const {
        return kind == o.kind && (kind != Kind::Bundle || signing == o.signing);
    }
};

// The classified launch.
struct LaunchInfo {
    std::optional<std::string> bundle;  // present only for Bundle and FromTerminal
    LaunchKind kind;

    bool operator==(const LaunchInfo&) const = default;
};

// What the classification is made from.
struct LaunchFacts {
    std::optional<std::string> bundle_path;  // the main bundle's path
    std::optional<std::string> bundle_id;    // absent when missing or empty
    std::int32_t parent_pid = 0;
    Signing signing = Signing::Other;

    bool operator==(const LaunchFacts&) const = default;
};

// "Team", "AdHoc", "Other".
std::string signing_name(Signing s);
// "Unknown", "NotBundle", "FromTerminal", "Translocated", or "Bundle(Team)"
// with the signing in parentheses and no blanks.
std::string launch_kind_text(const LaunchKind& k);

}  // namespace ports
