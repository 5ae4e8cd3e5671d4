/*
 * Turns the toolkit's monitors into Screen values. screens() reads each monitor's position, video
 * mode and work area, starting the toolkit only for the reading when it is not yet running.
 * screens_from_monitors then flips each rect from top-left into bottom-left coordinates, measuring
 * from the first monitor's bottom edge.
 */
#include "platform_panel/glfw_screens.hpp"

#include <GLFW/glfw3.h>

namespace platform_panel {

std::vector<Screen> screens_from_monitors(const std::vector<MonitorArea>& monitors) {
    std::vector<Screen> out;
    if (monitors.empty()) return out;
    const MonitorArea& primary = monitors.front();
    // The primary's bottom edge in toolkit coordinates is global y 0.
    const double bottom = static_cast<double>(primary.y) + primary.height;
    const auto convert = [&](int x, int y, int w, int h) {
        // With the primary at (0,0) and 1080 high, bottom is 1080. A monitor at y −900, 900 high,
        // gets global y 1080 − 0 = 1080, which places it directly above the primary.
        return Rect{static_cast<double>(x) - primary.x, bottom - (static_cast<double>(y) + h), static_cast<double>(w),
                    static_cast<double>(h)};
    };
    for (const auto& m : monitors) {
        out.push_back({convert(m.x, m.y, m.width, m.height),
                       convert(m.work_x, m.work_y, m.work_width, m.work_height)});
    }
    return out;
}

std::vector<Screen> GlfwScreens::screens() {
    // Clears any earlier error, so the check below sees only the error from glfwGetMonitors.
    glfwGetError(nullptr);
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    bool started_here = false;
    if (!monitors && glfwGetError(nullptr) == GLFW_NOT_INITIALIZED) {
        if (glfwInit() != GLFW_TRUE) return {};
        started_here = true;
        monitors = glfwGetMonitors(&count);
    }
    std::vector<MonitorArea> areas;
    for (int i = 0; monitors && i < count; ++i) {
        MonitorArea a;
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        // A monitor without a video mode is skipped.
        if (!mode) continue;
        glfwGetMonitorPos(monitors[i], &a.x, &a.y);
        a.width = mode->width;
        a.height = mode->height;
        glfwGetMonitorWorkarea(monitors[i], &a.work_x, &a.work_y, &a.work_width, &a.work_height);
        areas.push_back(a);
    }
    // Stops the toolkit only if this call started it.
    if (started_here) glfwTerminate();
    return screens_from_monitors(areas);
}

}  // namespace platform_panel
