// Writing a whole command-line report to standard output.
#pragma once

#include <string_view>

namespace cli {

// Writes all of `bytes` to standard output and flushes it, holding the
// stream's lock throughout so that the report is not interleaved with other
// output. True only when both the write and the flush succeeded; the error
// itself is dropped.
bool write_stdout(std::string_view bytes);

// A report written to standard output in pieces as it is made (the JSON
// document of a large home would cost more memory than the home's scan):
// the stream's lock is held from the making of the writer until it goes,
// and the stream is flushed once, by finish().
class StdoutPieces {
public:
    StdoutPieces();
    ~StdoutPieces();
    StdoutPieces(const StdoutPieces&) = delete;
    StdoutPieces& operator=(const StdoutPieces&) = delete;

    // Writes all of `bytes`; after a write that failed nothing more is
    // written. False once any write failed.
    bool write(std::string_view bytes);
    // Flushes what did get through; true only when every write and the
    // flush succeeded. The error itself is dropped.
    bool finish();

private:
    bool ok_ = true;
};

// Writes a message to standard error and flushes it; a failure is ignored.
void write_stderr(std::string_view text);

}  // namespace cli
