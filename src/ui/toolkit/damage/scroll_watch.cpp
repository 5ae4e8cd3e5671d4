// The scroll of every window shown, compared with the last frame's.
#include "ui/toolkit/damage/scroll_watch.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace ui::toolkit::damage {

// Records the scroll and inner clip of each active, shown window, matches them by ID against the
// previous call's, and takes the move of the largest scrolled window whose clip stayed put.
int ScrollWatch::moved_rows(float pixel_scale) {
    now_.clear();
    // Returns before the swap, so the previous frame stays the one compared against.
    if (GImGui == nullptr) return 0;
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active || w->Hidden) continue;
        const ImRect& r = w->InnerClipRect;
        now_.push_back(Seen{w->ID, w->Scroll.y, ImVec4(r.Min.x, r.Min.y, r.Max.x, r.Max.y)});
    }
    float best_area = 0.0F;
    float best_move = 0.0F;
    for (const Seen& n : now_) {
        const auto was = std::find_if(last_.begin(), last_.end(), [&](const Seen& s) { return s.id == n.id; });
        if (was == last_.end() || was->scroll_y == n.scroll_y) continue;
        // A window that moved or changed its size shows its content elsewhere too.
        if (was->inner.x != n.inner.x || was->inner.y != n.inner.y || was->inner.z != n.inner.z ||
            was->inner.w != n.inner.w) {
            continue;
        }
        const float area = (n.inner.z - n.inner.x) * (n.inner.w - n.inner.y);
        if (area > best_area) {
            best_area = area;
            // Scrolling from 120 to 100 points at scale 2 gives 40: content moved down 40 rows.
            best_move = (was->scroll_y - n.scroll_y) * pixel_scale;
        }
    }
    last_.swap(now_);
    const float rows = std::round(best_move);
    // The area is in points, so it is scaled twice to compare with the pixel threshold.
    if (best_area * pixel_scale * pixel_scale < moved_from_pixels_ || rows == 0.0F || std::fabs(best_move - rows) > 1e-3F || std::fabs(rows) > 1e6F) return 0;
    return static_cast<int>(rows);
}

}  // namespace ui::toolkit::damage
