#include "ui/views/meter_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace ui::views {

float meter_radius(float height) { return std::floor(std::min(height * 0.5f, 6.0f)); }

std::vector<MeterPiece> meter_pieces(float left, float width, std::span<const float> fractions) {
    std::vector<MeterPiece> out;
    const float edge = left + width;
    float start = left;
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        const float f = std::isfinite(fractions[i]) ? std::clamp(fractions[i], 0.0f, 1.0f) : 0.0f;
        const float end = std::min(start + f * width, edge);
        if (end > start) out.push_back(MeterPiece{i, MeterSpan{start, end}});
        start = end;
    }
    return out;
}

namespace {

// Steps along each corner's quarter circle: enough that a step's chord
// stays within a twentieth of a point of the arc at the 6-point radius.
constexpr int ARC_STEPS = 8;
constexpr float HALF_PI = 1.57079632679489661923f;

// Where the segment from a to b crosses the vertical line at x.
MeterPoint crossing(const MeterPoint& a, const MeterPoint& b, float x) {
    const float t = (x - a.x) / (b.x - a.x);
    return MeterPoint{x, a.y + (b.y - a.y) * t};
}

// One side of the cut: keeps the points on the inner side of the vertical
// line at x (right of it when `keep_right`), with the crossings added.
std::vector<MeterPoint> keep_side(std::span<const MeterPoint> poly, float x, bool keep_right) {
    std::vector<MeterPoint> out;
    const auto inside = [&](const MeterPoint& p) { return keep_right ? p.x >= x : p.x <= x; };
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const MeterPoint& a = poly[i];
        const MeterPoint& b = poly[(i + 1) % poly.size()];
        if (inside(a)) out.push_back(a);
        if (inside(a) != inside(b)) out.push_back(crossing(a, b, x));
    }
    return out;
}

// Drops points that repeat the one before (a side of no length, a cut
// through a corner point), which would give the filling no direction.
void drop_repeats(std::vector<MeterPoint>& poly) {
    poly.erase(std::unique(poly.begin(), poly.end()), poly.end());
    while (poly.size() > 1 && poly.front() == poly.back()) poly.pop_back();
}

}  // namespace

std::vector<MeterPoint> meter_outline(const MeterBox& box, float radius) {
    const float r = std::clamp(radius, 0.0f, std::min(box.right - box.left, box.bottom - box.top) * 0.5f);
    if (r <= 0) return {{box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
    // Corner centres clockwise from the top left, each with the angle its
    // arc starts at (screen y grows downwards, so clockwise on the screen
    // is growing angle).
    struct Corner {
        float cx, cy, start;
    };
    const Corner corners[] = {
        {box.left + r, box.top + r, 2.0f * HALF_PI},
        {box.right - r, box.top + r, 3.0f * HALF_PI},
        {box.right - r, box.bottom - r, 0.0f},
        {box.left + r, box.bottom - r, HALF_PI},
    };
    std::vector<MeterPoint> out;
    out.reserve(4 * (ARC_STEPS + 1));
    for (const Corner& c : corners) {
        for (int i = 0; i <= ARC_STEPS; ++i) {
            const float a = c.start + HALF_PI * static_cast<float>(i) / ARC_STEPS;
            out.push_back(MeterPoint{c.cx + r * std::cos(a), c.cy + r * std::sin(a)});
        }
    }
    drop_repeats(out);
    return out;
}

std::vector<MeterPoint> cut_to_span(std::span<const MeterPoint> convex, MeterSpan span) {
    if (convex.empty() || !(span.right > span.left)) return {};
    const std::vector<MeterPoint> left_cut = keep_side(convex, span.left, true);
    if (left_cut.empty()) return {};
    std::vector<MeterPoint> out = keep_side(left_cut, span.right, false);
    drop_repeats(out);
    if (out.size() < 3) return {};
    return out;
}

}  // namespace ui::views
