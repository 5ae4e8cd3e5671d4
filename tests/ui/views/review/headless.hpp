// Frames for the review's drawing tests: the toolkit's headless context
// (a built font atlas, no window) with the body drawn inside a
// window that covers the display. The pointer is moved and pressed through
// io across frames.
#pragma once

#include <functional>

#include <imgui.h>

#include "ui/toolkit/headless.hpp"

namespace reviewtest {

class Headless {
public:
    explicit Headless(ImVec2 display = ImVec2(960, 640)) : ui_(display.x, display.y) {}

    ui::toolkit::Headless& toolkit() { return ui_; }

    // One frame with `body` drawn inside a window that covers the display.
    void frame(const std::function<void()>& body) {
        ui_.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("root", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
            body();
            ImGui::End();
        });
    }

    void pointer(ImVec2 pos, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        io.MouseDown[0] = down;
    }

    // Moves there, presses and releases over three frames: the toolkit
    // sees the hover first, as a real pointer would give it.
    void click(ImVec2 pos, const std::function<void()>& body) {
        pointer(pos, false);
        frame(body);
        pointer(pos, true);
        frame(body);
        pointer(pos, false);
        frame(body);
    }

private:
    ui::toolkit::Headless ui_;
};

}  // namespace reviewtest
