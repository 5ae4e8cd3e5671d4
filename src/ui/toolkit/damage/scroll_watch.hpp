// Which way a frame's content moved: ImGui's windows scroll their content
// by whole points, so a frame after a wheel step shows most of the last
// one's pixels some rows away. The damage tracker checks the guess tile by
// tile; a wrong one costs only the check.
#pragma once

#include <imgui.h>

#include <vector>

namespace ui::toolkit::damage {

class ScrollWatch {
public:
    // A window of fewer pixels is drawn again rather than moved: looking
    // for the move (a second pass over the frame's shapes) and the server's
    // copy cost there about what drawing and sending those pixels would
    // (measured with a 1400 x 700 table; a 3400 x 1700 one gains).
    static constexpr float MIN_MOVED_PIXELS = 2.0e6F;

    explicit ScrollWatch(float moved_from_pixels = MIN_MOVED_PIXELS) : moved_from_pixels_(moved_from_pixels) {}

    // After ImGui::Render of a frame that is shown: the pixel rows the
    // content of the largest window that scrolled since the last frame
    // shown moved (down when positive), 0 when none did or the move is not
    // a whole number of pixels.
    int moved_rows(float pixel_scale);

private:
    struct Seen {
        ImGuiID id = 0;
        float scroll_y = 0;
        ImVec4 inner;
    };
    float moved_from_pixels_;
    std::vector<Seen> last_;
    std::vector<Seen> now_;
};

}  // namespace ui::toolkit::damage
