// The last frame's drawing as pixels: ImGui's draw data of the current
// context rasterised on the processor, as the window draws it.
#pragma once

#include <imgui.h>

#include "ui/toolkit/raster/draw_lists.hpp"

namespace viewtest {

// The last rendered frame over a white canvas of `width` × `height`.
inline ui::toolkit::raster::Canvas last_frame_pixels(int width, int height) {
    ui::toolkit::raster::Canvas canvas;
    canvas.resize(width, height);
    canvas.clear(0xFFFFFF);
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ui::toolkit::raster::rasterise(
        *ImGui::GetDrawData(),
        ui::toolkit::raster::AlphaTexture{atlas->TexPixelsAlpha8, atlas->TexWidth, atlas->TexHeight}, canvas);
    return canvas;
}

// How many pixels of two canvases of one size differ.
inline int differing(const ui::toolkit::raster::Canvas& a, const ui::toolkit::raster::Canvas& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i] ? 1 : 0;
    return n;
}

}  // namespace viewtest
