// ASCII case-insensitive comparison, the one fold the engine matches names
// with.
#include "engine/ascii.hpp"

namespace engine {
namespace {

constexpr unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

bool ascii_ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
    return prefix.size() <= text.size() && ascii_ieq(text.substr(0, prefix.size()), prefix);
}

}  // namespace engine
