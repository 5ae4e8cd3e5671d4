// A window without a window: an ImGui context with a built font atlas, for
// driving real frames in tests and for measuring outside the runner. Each instance owns its ImGui context and toolkit context and
// makes both current while it lives.
#pragma once

#include <functional>

#include <imgui.h>

#include "ui/toolkit/context.hpp"

namespace ui::toolkit {

class Headless {
public:
    // The display size of the frames, in points.
    explicit Headless(float width = 960.0F, float height = 640.0F);
    ~Headless();
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    Context& context() { return ctx_; }
    ImGuiContext* imgui() { return imgui_; }

    void set_display_size(float width, float height);
    // Rebuilds the atlas when the font definitions changed or a frame noted
    // glyphs it lacked (as the runner does before a frame).
    void prepare_fonts();
    // One frame: NewFrame, `draw`, Render. Input events queued on ImGui's IO
    // before the call are seen by this frame. `dt` is the frame's duration.
    void frame(const std::function<void()>& draw, float dt = 1.0F / 60.0F);

private:
    ImGuiContext* imgui_ = nullptr;
    ImGuiContext* previous_imgui_ = nullptr;
    Context* previous_ctx_ = nullptr;
    Context ctx_;
};

}  // namespace ui::toolkit
