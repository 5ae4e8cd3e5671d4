// The atlas every harness shares, made for a scale other than 1 for the
// length of a test.
#pragma once

#include <imgui.h>

#include "ui/toolkit/context.hpp"
#include "ui/views/harness.hpp"

namespace viewtest {

// The shared atlas made for `scale`; made again at 1 when the test ends.
class AtScale {
public:
    explicit AtScale(float scale) { set(scale); }
    ~AtScale() { set(1.0F); }
    AtScale(const AtScale&) = delete;
    AtScale& operator=(const AtScale&) = delete;

private:
    static void set(float scale) {
        auto& shared = SharedFonts::get();
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(shared.owner);
        ui::toolkit::set_current(&shared.ctx);
        shared.ctx.set_pixel_scale(scale);
        if (shared.ctx.fonts_dirty()) {
            shared.ctx.build_fonts();
            unsigned char* pixels = nullptr;
            int w = 0;
            int h = 0;
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        }
        ImGui::SetCurrentContext(previous);
    }
};

}  // namespace viewtest
