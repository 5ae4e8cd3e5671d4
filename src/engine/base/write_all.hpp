// Writing a whole buffer to a descriptor, past stdio.
#pragma once

#include <expected>
#include <string_view>

namespace engine::base {

// Writes every byte, repeating a write a signal interrupted. A write that
// takes nothing would loop for ever: it counts as an I/O error (EIO). The
// error is the errno of the write that failed.
std::expected<void, int> write_all(int fd, std::string_view bytes);

}  // namespace engine::base
