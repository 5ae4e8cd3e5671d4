// An image a test owns, lent to the self test's code as the frame loop lends
// its frames.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/selftest/result_files.hpp"

namespace testutil {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;  // 0x__RRGGBB, rows top to bottom

    ui::selftest::Image view() const { return ui::selftest::Image{width, height, pixels}; }
};

}  // namespace testutil
