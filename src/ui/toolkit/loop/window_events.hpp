// The window's GLFW callbacks: what they saw since the last frame, kept
// for the loop and ImGui instead of questions to the server, and the text
// of GLFW's last error.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

#include "ui/toolkit/loop/input_queue.hpp"

struct GLFWwindow;

namespace ui::toolkit::loop {

// What the window's callbacks saw since the last frame.
struct Events {
    bool any = false;
    // The pointer moved and nothing else came (`any` stays false for it).
    bool moved = false;
    // The window's contents were lost (uncovered, mapped again).
    bool exposed = false;
    // Where the window is on the root window, as its moves report it: asking
    // each frame would cost a round trip to the server.
    bool placed = false;
    int x = 0;
    int y = 0;
    bool button_released = false;
    bool close_requested = false;
    bool scale_changed = false;
    // What ImGui's platform backend would ask the server for every frame,
    // as the events report it: each question is a round trip on X, and
    // these values change only by an event. Asked once when the window
    // opens, and again where an event says that one changed without
    // reporting the new value.
    int width = 0;
    int height = 0;
    int fb_width = 0;
    int fb_height = 0;
    // The pointer and the focus as the latest events leave them (the frames
    // take them in their order, from the queue).
    WindowPointer pointer;
    // Everything ImGui reads of the user, in the order it came.
    InputQueue input;
    // Where every key is offered first, to a screen reader's listeners; none
    // without an accessibility bus.
    access::AccessBridge* bridge = nullptr;
};

// The events of a window whose user pointer is its Events.
Events& events_of(GLFWwindow* w);

// Sets the window's callbacks, which fill the Events its user pointer
// points to.
void install_callbacks(GLFWwindow* w);

// Asked once, when the window opens: from then on the events report them.
void ask_window_state(GLFWwindow* w, Events& e);

// GLFW reports errors through a callback (on_glfw_error, set with
// glfwSetErrorCallback); the last text is the reason shown when the window
// cannot be opened, or `fallback` when none came since forget_glfw_error.
void on_glfw_error(int code, const char* description);
std::string last_glfw_error(std::string_view fallback);
void forget_glfw_error();

}  // namespace ui::toolkit::loop
