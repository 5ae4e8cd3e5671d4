// Untrusted text (UTF-8 from names, arguments, a server's strings) made
// safe to print, and checked for being UTF-8 at all.
#pragma once

#include <string>
#include <string_view>

namespace engine::base {

// Appends `text` (UTF-8) to `out`, replacing C0 and C1 controls, DEL and the
// bidirectional embedding, override and isolate characters with "?".
// Bytes that are not UTF-8 are never copied: each maximal invalid
// subsequence becomes U+FFFD.
void push_sanitized(std::string_view text, std::string& out);

// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace engine::base
