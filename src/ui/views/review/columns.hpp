// Column widths for the review's tables. The toolkit's stretch columns know
// no minimum width, so every column is fixed and the widths that share the
// rest of the table are computed here each frame.
#pragma once

#include <span>
#include <vector>

namespace ui::views {

struct ColumnRule {
    float width = 0.0f;  // the exact width of a fixed column; the minimum of a sharing one
    bool shares_rest = false;
};

// The widths of the columns for `content_width`: the width left for the
// columns' contents once the table's own padding and spacing are taken off.
// The sharing columns split what the fixed ones leave equally, each never
// below its minimum; widths are whole points, so their sum never exceeds
// the content width unless the minimums do.
std::vector<float> column_widths(float content_width, std::span<const ColumnRule> rules);

}  // namespace ui::views
