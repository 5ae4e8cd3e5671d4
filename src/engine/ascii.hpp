// ASCII case-insensitive comparison: wherever the engine matches names and
// paths (pick rules, the deny list, the application guard, the overlap of a
// test home with the live home) only A to Z fold to a to z and every other
// byte compares exactly; there is no Unicode folding.
#pragma once

#include <string_view>

namespace engine {

// ASCII case-insensitive equality: only A-Z fold, every other byte exact.
bool ascii_ieq(std::string_view a, std::string_view b);
// ASCII case-insensitive prefix test.
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

}  // namespace engine
