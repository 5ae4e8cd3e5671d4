// Writing a whole command-line report to standard output.
#pragma once

#include <string_view>

namespace cli {

// Writes all of `bytes` to standard output and flushes it, holding the
// stream's lock throughout so that the report is not interleaved with other
// output. True only when both the write and the flush succeeded; the error
// itself is dropped.
bool write_stdout(std::string_view bytes);

// Writes a message to standard error and flushes it; a failure is ignored.
void write_stderr(std::string_view text);

}  // namespace cli
