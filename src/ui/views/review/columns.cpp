// Sharing the table's width between fixed columns.
#include "ui/views/review/columns.hpp"

#include <algorithm>
#include <cmath>

namespace ui::views {

std::vector<float> column_widths(float content_width, std::span<const ColumnRule> rules) {
    float fixed = 0.0f;
    int sharing = 0;
    for (const auto& r : rules) {
        if (r.shares_rest) {
            ++sharing;
        } else {
            fixed += r.width;
        }
    }
    // A non-finite content width leaves nothing to share, so every sharing column falls back to
    // its minimum width.
    const float rest = std::isfinite(content_width) ? content_width - fixed : 0.0f;
    // Each sharing column gets the leftover width, split equally and floored. For example, 400
    // wide with fixed 26 and 86 leaves 288, so two sharing columns get 144 each.
    const float share = sharing > 0 ? std::floor(std::max(rest, 0.0f) / static_cast<float>(sharing)) : 0.0f;
    std::vector<float> out;
    out.reserve(rules.size());
    // A sharing column never goes below its minimum, even if the total then exceeds the content
    // width.
    for (const auto& r : rules) out.push_back(r.shares_rest ? std::max(share, r.width) : r.width);
    return out;
}

}  // namespace ui::views
