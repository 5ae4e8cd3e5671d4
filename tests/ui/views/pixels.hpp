// The last frame's drawing as pixels: ImGui's draw data of the current
// context rasterised on the processor, as the window draws it.
#pragma once

#include <imgui.h>

#include "ui/toolkit/raster.hpp"

namespace viewtest {

// The last rendered frame over a white canvas of `width` × `height`.
inline ui::toolkit::Canvas last_frame_pixels(int width, int height) {
    ui::toolkit::Canvas canvas;
    canvas.resize(width, height);
    canvas.clear(0xFFFFFF);
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ui::toolkit::rasterise(*ImGui::GetDrawData(),
                           ui::toolkit::AlphaTexture{atlas->TexPixelsAlpha8, atlas->TexWidth, atlas->TexHeight}, canvas);
    return canvas;
}

}  // namespace viewtest
