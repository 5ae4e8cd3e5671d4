// Where a meter bar's segments end and how round its corners are.
#pragma once

#include <span>
#include <vector>

namespace ui::views {

// A segment's horizontal extent, in the bar's coordinates.
struct MeterSpan {
    float left = 0;
    float right = 0;

    bool operator==(const MeterSpan&) const = default;
};

// The corner radius: half the height, at most 6, cut to whole points.
float meter_radius(float height);

// Segment after segment from the bar's left edge, each fraction clamped to
// 0..1 (not finite: 0) and never past the right edge. Only segments with a
// positive width are returned, with their index in `fractions`.
struct MeterPiece {
    std::size_t index = 0;
    MeterSpan span;

    bool operator==(const MeterPiece&) const = default;
};
std::vector<MeterPiece> meter_pieces(float left, float width, std::span<const float> fractions);

}  // namespace ui::views
