// The pointer's shape over the window, as ImGui asks for it.
#pragma once

#include <imgui.h>

struct GLFWwindow;
struct GLFWcursor;

namespace ui::toolkit::loop {

// The pointer's shape as ImGui asks for it, set when that changes: setting
// it is a request and a flush to the server.
class PointerShapes {
public:
    PointerShapes() = default;
    PointerShapes(const PointerShapes&) = delete;
    PointerShapes& operator=(const PointerShapes&) = delete;
    ~PointerShapes();

    // Makes the standard shapes (on the main thread, once GLFW is up).
    void make();

    // Sets the shape ImGui asks for after a frame, when it changed.
    void follow(GLFWwindow* w);

private:
    GLFWcursor* shapes_[ImGuiMouseCursor_COUNT] = {};
    // Before the first frame: none set yet, so the first sets it.
    ImGuiMouseCursor shown_ = ImGuiMouseCursor_COUNT;
};

}  // namespace ui::toolkit::loop
