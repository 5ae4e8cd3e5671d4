// Frames without a window: the atlas is built in memory and nothing is drawn.
#include "ui/toolkit/headless.hpp"

namespace ui::toolkit {

// Keeps the ImGui context and toolkit context current before it, so the destructor can make both
// current again.
Headless::Headless(float width, float height) : previous_imgui_(ImGui::GetCurrentContext()), previous_ctx_(current()) {
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    set_current(&ctx_);
    ImGuiIO& io = ImGui::GetIO();
    // Null file names keep ImGui from reading or writing an ini or log file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    set_display_size(width, height);
}

Headless::~Headless() {
    set_current(previous_ctx_);
    ImGui::DestroyContext(imgui_);
    ImGui::SetCurrentContext(previous_imgui_);
}

void Headless::set_display_size(float width, float height) { ImGui::GetIO().DisplaySize = ImVec2(width, height); }

void Headless::prepare_fonts() {
    // Nothing to rebuild when the definitions are unchanged, no glyphs are pending and the atlas
    // is built.
    if (!ctx_.fonts_dirty() && !ctx_.glyphs_pending() && ImGui::GetIO().Fonts->IsBuilt()) return;
    ctx_.build_fonts();
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // Asking for the texture data makes ImGui rasterise the atlas; the pixels go nowhere.
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
}

void Headless::frame(const std::function<void()>& draw, float dt) {
    prepare_fonts();
    ImGuiIO& io = ImGui::GetIO();
    // A zero or negative dt becomes a sixtieth of a second.
    io.DeltaTime = dt > 0.0F ? dt : 1.0F / 60.0F;
    ImGuiStyle& style = ImGui::GetStyle();
    // Copied every frame, so a change to the context's style shows in the next frame.
    to_imgui(ctx_.style(), style);
    ImGui::NewFrame();
    if (draw) draw();
    ImGui::Render();
}

}  // namespace ui::toolkit
