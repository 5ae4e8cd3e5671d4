// Text for people: sizes, ages, home-relative paths and untrusted names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::format {

// Appends `text` (UTF-8) to `out`, replacing C0 and C1 controls, DEL and the
// bidirectional embedding, override and isolate characters with "?".
// Bytes that are not UTF-8 are never copied: each maximal invalid
// subsequence becomes U+FFFD, as in display_name.
void push_sanitized(std::string_view text, std::string& out);

// Raw name bytes decoded as UTF-8 (invalid sequences become U+FFFD), sanitized.
std::string display_name(std::string_view name);

// "~" followed by "/"+component for each non-empty component, each shown as display_name.
std::string display_rel(std::string_view rel);

// 1000-based size text with one decimal ("999 B", "1.0 KB", "18.4 EB").
std::string bytes(std::uint64_t n);

// Korean age text of `then` relative to `now` (Unix seconds).
std::string age(std::int64_t now, std::int64_t then);

// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// "{description} (os error {errno})", the one form in which an
// operating-system error is shown.
std::string os_error_text(int err);

}  // namespace engine::format
