// A headless ImGui context for the review's drawing tests: a built font
// atlas and a display size, no window and no GL. The pointer is moved and
// pressed through io across frames.
#pragma once

#include <functional>

#include <imgui.h>

namespace reviewtest {

class Headless {
public:
    explicit Headless(ImVec2 display = ImVec2(960, 640)) {
        ctx_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    }
    ~Headless() { ImGui::DestroyContext(ctx_); }
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    // One frame with `body` drawn inside a window that covers the display.
    void frame(const std::function<void()>& body) {
        ImGui::SetCurrentContext(ctx_);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("root", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
        ImGui::Render();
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
    ImGuiContext* ctx_ = nullptr;
};

}  // namespace reviewtest
