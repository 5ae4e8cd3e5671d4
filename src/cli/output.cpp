/*
 * Writes reports to standard output under the stream's lock: a StdoutPieces holds flockfile from
 * construction until destruction, skips writes after the first failure and flushes once in
 * finish(); write_stdout is one such write plus finish.
 */
#include "cli/output.hpp"

#include <cstdio>

namespace cli {

StdoutPieces::StdoutPieces() { ::flockfile(stdout); }

StdoutPieces::~StdoutPieces() { ::funlockfile(stdout); }

bool StdoutPieces::write(std::string_view bytes) {
    if (ok_) ok_ = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    return ok_;
}

bool StdoutPieces::finish() {
    const bool flushed = std::fflush(stdout) == 0;  // flush what did get through, whatever happened
    return flushed && ok_;
}

bool write_stdout(std::string_view bytes) {
    StdoutPieces out;
    out.write(bytes);
    return out.finish();
}

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace cli
