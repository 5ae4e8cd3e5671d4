// The current headless frame drawn as the runner draws it: the atlas's
// coverage, the background, a canvas of the window's size in pixels.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "ui/toolkit/content_scale.hpp"
#include "ui/toolkit/raster/draw_lists.hpp"

namespace rastertest {

inline ui::toolkit::raster::AlphaTexture atlas() {
    const ImFontAtlas* a = ImGui::GetIO().Fonts;
    return ui::toolkit::raster::AlphaTexture{a->TexPixelsAlpha8, a->TexWidth, a->TexHeight};
}

// Behind the frame (any colour would do; the window's is the usual one).
inline std::uint32_t background() { return ui::toolkit::raster::rgb_of(ImGui::GetColorU32(ImGuiCol_WindowBg)); }

// A canvas at window pixel (left, top).
inline ui::toolkit::raster::Canvas canvas_for(int w, int h, int left = 0, int top = 0) {
    ui::toolkit::raster::Canvas c;
    c.resize(w, h);
    c.left = left;
    c.top = top;
    return c;
}

// The window's size in pixels, as the framebuffer of the frame.
inline int window_width() {
    const ImGuiIO& io = ImGui::GetIO();
    return ui::toolkit::frame_pixels(io.DisplaySize.x, io.DisplayFramebufferScale.x);
}
inline int window_height() {
    const ImGuiIO& io = ImGui::GetIO();
    return ui::toolkit::frame_pixels(io.DisplaySize.y, io.DisplayFramebufferScale.y);
}

// The whole frame over the background, by one path.
inline ui::toolkit::raster::Canvas draw_whole(ui::toolkit::raster::RasterPath path) {
    ui::toolkit::raster::Canvas c = canvas_for(window_width(), window_height());
    c.clear(background());
    ui::toolkit::raster::rasterise(*ImGui::GetDrawData(), atlas(), c,
                                   ui::toolkit::raster::PixelRect{0, 0, c.width, c.height}, path);
    return c;
}

}  // namespace rastertest
