// Where a meter bar's segments end, how round its corners are, and the
// shape a segment fills: its strip of the bar cut to the rounded outline,
// so that no fill reaches past the corners.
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

struct MeterPoint {
    float x = 0;
    float y = 0;

    bool operator==(const MeterPoint&) const = default;
};

// The bar's rectangle.
struct MeterBox {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// The bar's outline, its corners rounded by `radius` (cut to half the
// shorter side), as a convex polygon in clockwise order on the screen. Each
// corner's arc is made of straight steps whose ends lie on the arc.
std::vector<MeterPoint> meter_outline(const MeterBox& box, float radius);

// The part of a convex polygon between the span's left and right, again a
// convex polygon in the same order; empty when nothing is left.
std::vector<MeterPoint> cut_to_span(std::span<const MeterPoint> convex, MeterSpan span);

}  // namespace ui::views
