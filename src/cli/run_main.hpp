// The program's start-up, callable with any catalog table so that a broken
// table can be tried.
#pragma once

#include <span>

#include "engine/catalog.hpp"

namespace cli {

// Validates `table`, parses the arguments (argv[0] is the program name),
// dispatches the command and returns the exit status (0, 1 or 2).
int run_main(int argc, const char* const* argv, std::span<const engine::CategorySpec> table);

}  // namespace cli
