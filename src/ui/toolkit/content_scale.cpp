// The content scale's rule, the mapping of a frame's input into points, and
// the anti-aliasing fade in pixels.
#include "ui/toolkit/content_scale.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/toolkit/context.hpp"

namespace ui::toolkit {

namespace {

bool readable(float v) { return std::isfinite(v) && v > 0.0F; }

// ImGui's own tolerances, meant for a screen whose pixel is a point.
const ImGuiStyle& imgui_defaults() {
    static const ImGuiStyle defaults;
    return defaults;
}

}  // namespace

float content_scale(float x, float y) {
    float s = 0.0F;
    if (readable(x)) s = x;
    if (readable(y)) s = std::max(s, y);
    if (s == 0.0F) return 1.0F;
    return std::clamp(s, MIN_CONTENT_SCALE, MAX_CONTENT_SCALE);
}

int to_pixels(float points, float scale) {
    // A product a rounding error above a whole number stays that number.
    return static_cast<int>(std::ceil(static_cast<double>(points) * static_cast<double>(scale) - 1e-3));
}

int frame_pixels(float points, float scale) { return static_cast<int>(std::lround(points * scale)); }

int rescaled(int pixels, float from, float to) { return to_pixels(static_cast<float>(pixels) / from, to); }

void input_to_points(ImGuiIO& io, float scale) {
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    if (scale == 1.0F) return;
    io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
    // The backend marks a pointer outside the window with -FLT_MAX.
    if (ImGui::IsMousePosValid(&io.MousePos)) {
        io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
    }
}

void scale_tessellation(ImGuiStyle& style, float scale) {
    style.CurveTessellationTol = imgui_defaults().CurveTessellationTol / scale;
    style.CircleTessellationMaxError = imgui_defaults().CircleTessellationMaxError / scale;
}

void scale_fringe() {
    const Context* ctx = current();
    if (ctx == nullptr) return;
    ImGui::GetWindowDrawList()->_FringeScale = 1.0F / ctx->pixel_scale();
}

}  // namespace ui::toolkit
