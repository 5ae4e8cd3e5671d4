// The screens from the window toolkit's monitors: each monitor's frame and
// work area (the area without panels and docks), converted from the
// toolkit's top-left coordinates to global bottom-left ones with the
// primary monitor's frame at the origin.
#pragma once

#include <vector>

#include "platform_panel/geometry.hpp"

namespace platform_panel {

// One monitor in the toolkit's coordinates (y growing downwards).
struct MonitorArea {
    int x = 0, y = 0, width = 0, height = 0;
    int work_x = 0, work_y = 0, work_width = 0, work_height = 0;
};

// The first monitor is the primary one. Empty for no monitors.
std::vector<Screen> screens_from_monitors(const std::vector<MonitorArea>& monitors);

// Reads the monitors on the main thread. When the toolkit is not running
// yet it is started for the reading and stopped again; when it cannot
// start (no display) there are no screens.
class GlfwScreens final : public ScreenSource {
public:
    std::vector<Screen> screens() override;
};

}  // namespace platform_panel
