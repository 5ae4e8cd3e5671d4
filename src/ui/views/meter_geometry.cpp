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

}  // namespace ui::views
