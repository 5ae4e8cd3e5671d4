// ImGui's platform side of a frame over the window's events.
#include "ui/toolkit/loop/platform_frame.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <imgui.h>

#include <algorithm>
#include <iterator>

namespace ui::toolkit::loop {

void new_platform_frame(GLFWwindow* w, const Events& e, double& last_time) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(e.width), static_cast<float>(e.height));
    // The framebuffer scale is updated only when both point sizes are positive, which avoids
    // dividing by zero; otherwise it keeps its last value. For example, a 1600x1200 framebuffer
    // over an 800x600 window gives a scale of 2.
    if (e.width > 0 && e.height > 0) {
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(e.fb_width) / static_cast<float>(e.width),
                                            static_cast<float>(e.fb_height) / static_cast<float>(e.height));
    }
    const double now = glfwGetTime();
    // Before the first frame `last_time` is 0, so that frame takes a nominal sixtieth of a second
    // rather than all the time since GLFW started.
    io.DeltaTime = last_time > 0.0 ? static_cast<float>(now - last_time) : 1.0F / 60.0F;
    last_time = now;
    // ImGui's request to move the pointer is carried out only while the events mark the pointer as
    // focused.
    if (io.WantSetMousePos && e.pointer.focused) glfwSetCursorPos(w, io.MousePos.x, io.MousePos.y);
    // No gamepad: the navigation inputs come from the keys alone, each frame anew.
    std::fill(std::begin(io.NavInputs), std::end(io.NavInputs), 0.0F);
}

bool any_modifier(GLFWwindow* w) {
    for (const int key : {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL,
                          GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT, GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER}) {
        // Returns at the first held key; the left and right keys are separate GLFW keys, so each
        // is asked for.
        if (glfwGetKey(w, key) == GLFW_PRESS) return true;
    }
    return false;
}

}  // namespace ui::toolkit::loop
