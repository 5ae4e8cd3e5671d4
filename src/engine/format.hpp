// Text for people: sizes, ages, home-relative paths and untrusted names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/utf8.hpp"

namespace engine::format {

// The sanitiser and the UTF-8 check every layer shares (engine/base), named
// here with the rest of the engine's text for people.
using base::is_valid_utf8;
using base::push_sanitized;

// Raw name bytes decoded as UTF-8 (invalid sequences become U+FFFD), sanitized.
std::string display_name(std::string_view name);

// "~" followed by "/"+component for each non-empty component, each shown as display_name.
std::string display_rel(std::string_view rel);

// 1000-based size text with one decimal ("999 B", "1.0 KB", "18.4 EB").
std::string bytes(std::uint64_t n);

// Korean age text of `then` relative to `now` (Unix seconds).
std::string age(std::int64_t now, std::int64_t then);

// "{description} (os error {errno})", the one form in which an
// operating-system error is shown.
std::string os_error_text(int err);

}  // namespace engine::format
