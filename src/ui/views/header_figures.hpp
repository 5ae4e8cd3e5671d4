// The header's disk figures: free and used space, what the selection, the
// plan or the running clean frees, and the bar's two segments.
#pragma once

#include <cstdint>
#include <optional>

#include "app/state.hpp"
#include "engine/report.hpp"

namespace ui::views {

struct DiskFigures {
    std::uint64_t total = 0;
    std::uint64_t free = 0;     // available, never above the total
    std::uint64_t used = 0;     // total - free
    std::uint64_t pending = 0;  // what the phase is about to free
    std::uint64_t freeing = 0;  // pending, never above used

    bool operator==(const DiskFigures&) const = default;
};

DiskFigures disk_figures(const engine::VolumeSpace& volume, const app::Phase& phase);

// Fractions of the bar: used space that stays, then used space that the
// phase frees. A non-zero freeing amount is at least 3 points wide.
struct DiskBar {
    float kept = 0;
    float freeing = 0;

    bool operator==(const DiskBar&) const = default;
};

DiskBar disk_bar(const DiskFigures& figures, float bar_width);

}  // namespace ui::views
