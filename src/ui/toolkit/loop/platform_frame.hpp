// What ImGui's GLFW backend does at the start of a frame, from the values
// the window's events keep instead of questions to the server.
#pragma once

#include "ui/toolkit/loop/window_events.hpp"

struct GLFWwindow;

namespace ui::toolkit::loop {

// Sets ImGui's display size, pixel scale and frame time for the frame about
// to be built (the pointer comes from the input queue); `last_time` is the
// time of the frame before (0 before the first), and becomes this one's.
void new_platform_frame(GLFWwindow* w, const Events& e, double& last_time);

// Whether a modifier key is held now.
bool any_modifier(GLFWwindow* w);

}  // namespace ui::toolkit::loop
