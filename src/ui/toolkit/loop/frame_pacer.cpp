// The frame pacer's decisions.
#include "ui/toolkit/loop/frame_pacer.hpp"

#include <utility>

namespace ui::toolkit::loop {

std::optional<double> FramePacer::wait_for(double now, std::optional<double> due) const {
    const double next = earliest_next(now, due);
    // Owed frames or an overdue repaint wait only out the interval: last frame 1.000, now 1.002,
    // MIN_INTERVAL 1/120 gives about 0.0063.
    if (pending_ > 0 || (due && *due <= now)) return std::max(0.0, next - now);
    // A future repaint waits until it is due, and never past the interval.
    if (due) return std::max(*due, next) - now;
    return std::nullopt;
}

bool FramePacer::should_draw(double now, std::optional<double> due) const {
    if (now < earliest_next(now, due)) return false;
    return pending_ > 0 || (due && *due <= now);
}

void FramePacer::drew(double now, bool changed) {
    last_ = now;
    if (pending_ > 0) --pending_;
    if (follow_ > 0) --follow_;
    // exchange also clears the unsettled flag for the next frame.
    if ((changed && follow_ > 0) || std::exchange(unsettled_, false)) pending_ = std::max(pending_, 1);
    if (pending_ == 0) pointer_only_ = false;
}

}  // namespace ui::toolkit::loop
