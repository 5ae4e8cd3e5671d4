#include "cli/output.hpp"

#include <cstdio>

namespace cli {

bool write_stdout(std::string_view bytes) {
    ::flockfile(stdout);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    ok = std::fflush(stdout) == 0 && ok;  // flush what did get through, whatever happened
    ::funlockfile(stdout);
    return ok;
}

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace cli
