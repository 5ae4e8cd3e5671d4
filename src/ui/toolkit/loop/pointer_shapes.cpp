// The standard shapes GLFW makes, set as ImGui's cursor changes.
#include "ui/toolkit/loop/pointer_shapes.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace ui::toolkit::loop {

// Only the slots `make()` filled hold shapes; the null ones are skipped, including all of them
// when `make()` never ran.
PointerShapes::~PointerShapes() {
    for (GLFWcursor* c : shapes_) {
        if (c != nullptr) glfwDestroyCursor(c);
    }
}

// Only these five of ImGui's shapes get a GLFW shape; the other slots stay null, and `follow()`
// shows the arrow for them.
void PointerShapes::make() {
    shapes_[ImGuiMouseCursor_Arrow] = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
    shapes_[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
    shapes_[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
    shapes_[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
    shapes_[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
}

void PointerShapes::follow(GLFWwindow* w) {
    const ImGuiIO& io = ImGui::GetIO();
    if ((io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) != 0) return;
    // While ImGui draws the pointer itself, the system pointer is hidden, so that only one pointer
    // shows.
    const ImGuiMouseCursor next = io.MouseDrawCursor ? ImGuiMouseCursor_None : ImGui::GetMouseCursor();
    // An unchanged shape sends nothing to the server; because `shown_` starts at the count, the
    // first call always sets a shape.
    if (next == shown_) return;
    shown_ = next;
    if (next == ImGuiMouseCursor_None || next < 0 || next >= ImGuiMouseCursor_COUNT) {
        glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
        return;
    }
    GLFWcursor* shape = shapes_[next] != nullptr ? shapes_[next] : shapes_[ImGuiMouseCursor_Arrow];
    glfwSetCursor(w, shape);
    // A pointer hidden on an earlier frame stays hidden unless the mode is set back to normal
    // here.
    glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
}

}  // namespace ui::toolkit::loop
