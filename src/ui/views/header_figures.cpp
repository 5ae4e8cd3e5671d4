/*
 * Derives the header's disk figures from a volume reading and the current phase, then turns them
 * into the bar's two fractions. disk_figures clamps free to total and the freed amount to used, so
 * used never underflows and the segments never exceed the bar. disk_bar returns an empty bar when
 * the total is zero.
 */
#include "ui/views/header_figures.hpp"

#include <algorithm>

namespace ui::views {

namespace {

std::uint64_t pending_of(const app::Phase& phase) {
    if (const auto* r = phase.as<app::Phase::Review>()) return r->selected_bytes;
    if (const auto* c = phase.as<app::Phase::Confirming>()) return c->summary.total_bytes;
    if (const auto* c = phase.as<app::Phase::Cleaning>()) {
        // While cleaning, only the part not yet shown as freed is still pending. This is clamped
        // at 0 if shown_bytes has passed the total.
        return c->summary.total_bytes > c->shown_bytes ? c->summary.total_bytes - c->shown_bytes : 0;
    }
    return 0;
}

float fraction(std::uint64_t part, std::uint64_t whole) {
    // `whole` must be non-zero; disk_bar returns early on a zero total before calling this.
    return static_cast<float>(static_cast<double>(part) / static_cast<double>(whole));
}

}  // namespace

DiskFigures disk_figures(const engine::VolumeSpace& volume, const app::Phase& phase) {
    DiskFigures f;
    f.total = volume.total_bytes;
    f.free = std::min(volume.available_bytes, volume.total_bytes);
    f.used = f.total - f.free;
    f.pending = pending_of(phase);
    f.freeing = std::min(f.used, f.pending);
    return f;
}

DiskBar disk_bar(const DiskFigures& figures, float bar_width) {
    if (figures.total == 0) return {};
    const float width = std::max(bar_width, 40.0f);
    // Example: width 300, freeing 1 of 1000 bytes gives 0.001, which is raised to 3/300 = 0.01.
    // The kept part shrinks by the same share, down to no less than 0.
    const float share = figures.freeing == 0 ? 0.0f : std::max(fraction(figures.freeing, figures.total), 3.0f / width);
    return DiskBar{std::max(fraction(figures.used, figures.total) - share, 0.0f), share};
}

}  // namespace ui::views
