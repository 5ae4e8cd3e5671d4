/*
 * Turns a clean request into an Authority: resolve gets the VORLIX_DRY_RUN value,
 * env_value_forces_dry_run turns it into the forced flag, and decide combines that flag with the
 * origin and the home's kind. On success the chosen mode is bound to the home's device and inode
 * numbers. The variable's text is decoded as strict UTF-8, and malformed bytes count as forcing a
 * dry run.
 */
#include <cstdlib>

#include "engine/ascii.hpp"
#include "engine/authority.hpp"
#include "engine/home.hpp"

namespace engine {

std::expected<CleanMode, AuthorityError> Authority::decide(HomeKind home_kind, Origin origin, bool dry_run_requested,
                                                           bool forced) {
    // App takes its mode from the flags alone, whatever kind of home it is on, and forced beats
    // the request: App with forced=true and dry_run_requested=false gets ForcedDryRun, not Delete.
    switch (origin) {
        case Origin::App:
            return forced ? CleanMode::ForcedDryRun : dry_run_requested ? CleanMode::DryRun : CleanMode::Delete;
        case Origin::Cli:
            // The command line never deletes; its dry run stays a plain dry run.
            if (!dry_run_requested) return std::unexpected(AuthorityError::CliDeleteNotAllowed);
            return CleanMode::DryRun;
        case Origin::SelfTest:
            // SelfTest uses App's rule only on a test home; a live home is refused before either
            // flag is looked at.
            if (home_kind != HomeKind::Fixture) return std::unexpected(AuthorityError::SelfTestRequiresFixture);
            return forced ? CleanMode::ForcedDryRun : dry_run_requested ? CleanMode::DryRun : CleanMode::Delete;
    }
    // Not a known origin: grant nothing that deletes.
    return std::unexpected(AuthorityError::CliDeleteNotAllowed);
}

std::expected<Authority, AuthorityError> Authority::resolve(const Home& home, Origin origin, bool dry_run_requested,
                                                            std::optional<std::string_view> env_value) {
    // The forced flag is worked out even for Cli, where decide ignores it; a refusal from decide
    // is passed on unchanged.
    const bool forced = clean::env_value_forces_dry_run(env_value);
    auto mode = decide(home.kind(), origin, dry_run_requested, forced);
    if (!mode) return std::unexpected(mode.error());
    // Only the home's device and inode numbers are kept, together with the origin and the mode; no
    // path is stored.
    return Authority(home.dev(), home.ino(), origin, *mode);
}

std::expected<Authority, AuthorityError> Authority::resolve(const Home& home, Origin origin, bool dry_run_requested) {
    const auto value = clean::dry_run_env_value();
    // The owned string from dry_run_env_value lives until this call returns, so the view made from
    // it stays valid while resolve reads it.
    return resolve(home, origin, dry_run_requested,
                   value ? std::optional<std::string_view>(*value) : std::optional<std::string_view>());
}

std::string_view origin_name(Origin o) {
    switch (o) {
        case Origin::App: return "App";
        case Origin::Cli: return "Cli";
        case Origin::SelfTest: return "SelfTest";
    }
    // Only a value cast from outside the enumeration reaches these fallbacks.
    return "App";
}

std::string_view clean_mode_name(CleanMode m) {
    switch (m) {
        case CleanMode::DryRun: return "DryRun";
        case CleanMode::ForcedDryRun: return "ForcedDryRun";
        case CleanMode::Delete: return "Delete";
    }
    return "DryRun";
}

std::string_view authority_error_name(AuthorityError e) {
    switch (e) {
        case AuthorityError::CliDeleteNotAllowed: return "CliDeleteNotAllowed";
        case AuthorityError::SelfTestRequiresFixture: return "SelfTestRequiresFixture";
    }
    return "CliDeleteNotAllowed";
}

std::string debug_text(AuthorityError e) { return std::string(authority_error_name(e)); }

namespace clean {

namespace {

// Decodes one UTF-8 sequence at `i`; false for anything that is not a
// well-formed scalar value (overlong forms, surrogates, values above
// U+10FFFF, truncated sequences).
bool decode(std::string_view s, std::size_t& i, char32_t& out) {
    // The caller's loop keeps i below s.size().
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        out = b0;
        ++i;
        return true;
    }
    std::size_t len;
    char32_t cp;
    char32_t min;
    // The lead byte gives the length and its payload bits, and min is the smallest value that
    // length may encode: C0 80 decodes to 0, which fails because 0 < 0x80 makes it overlong.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // A sequence cut off by the end of the value fails instead of reading past it.
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out = cp;
    i += len;
    return true;
}

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

bool env_value_forces_dry_run(std::optional<std::string_view> value) {
    if (!value) return false;
    const std::string_view s = *value;
    // Find the first and last characters that are not white space; every
    // sequence must decode, or the value forces a dry run.
    std::size_t begin = s.size();
    std::size_t end = 0;
    // The first character that is not white space fixes begin, and each such character moves end
    // past itself. For " Off\t", begin is 1 and end is 4, so the trimmed text is "Off".
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        char32_t c = 0;
        if (!decode(s, i, c)) return true;
        if (!is_white_space(c)) {
            if (begin == s.size()) begin = at;
            end = i;
        }
    }
    // An empty value, or one that is all white space, leaves begin at size and end at 0, so the
    // trimmed text is empty and matches the "" entry below.
    const std::string_view trimmed = begin < end ? s.substr(begin, end - begin) : std::string_view();
    // The comparison folds ASCII case only, so "OFF" and "No" leave deletion allowed, while "1",
    // "yes" or any other text forces a dry run.
    for (const std::string_view off : {"", "0", "no", "off", "false"}) {
        if (ascii_ieq(trimmed, off)) return false;
    }
    return true;
}

std::optional<std::string> dry_run_env_value() {
    const char* v = std::getenv(DRY_RUN_ENV);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

}  // namespace clean
}  // namespace engine
