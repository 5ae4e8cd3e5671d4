// An image a test owns, lent to the self test's code as the frame loop lends
// its frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/selftest/result_files.hpp"

namespace testutil {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;  // 0x__RRGGBB, rows top to bottom

    ui::selftest::Image view() const { return ui::selftest::Image{width, height, pixels}; }
};

// The little-endian 32-bit number at byte `at` of a file's bytes.
inline std::uint32_t u32_at(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace testutil
